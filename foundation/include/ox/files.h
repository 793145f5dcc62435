// The file-system layer: read-only attributes, deleting, copying, renaming and moving with the
// retry rules, legal file names, listings, folder trees, path splitting, the well-known folders
// and working-folder scopes. Paths are native; '\' and '/' are both accepted as separators, and
// folder paths composed here end with '/'.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace ox {

// Attributes, deletion, copying, renaming. Failures throw ox::exception_t with the texts below.
void make_file_read_only(const std::string& path);   // "Failed to make file read-only <path>"
void make_file_writeable(const std::string& path);   // "Failed to make file writeable <path>"
// A missing file is no error; a read-only file of this user is made writeable and deleted. A link
// is deleted as a link: what it names is never touched. A file that cannot be deleted (another
// user's in a folder with the sticky bit) stays, and the text names its owner.
void delete_file(const std::string& path);           // "failed to delete file <path>[: <why>]"
void create_directory_for_file(const std::string& path);
// Overwrites the target; with the retry flag a read-only target is made writeable first.
void copy_file(const std::string& source, const std::string& target, bool retry_when_read_only);
// With the replace flag an existing read-only target is deleted first. Always returns true.
bool rename_file(const std::string& source, const std::string& target, bool replace);
// Never throws: false and the system's text in error_text on failure.
bool move_file(const std::string& source, const std::string& target, std::string& error_text);
bool file_exists(const std::string& path);
bool path_exists(const std::string& path);

// Which file a path holds: a save that puts another file in its place, or writes into it, gives
// another stamp. The change time is the system's own: a writer may set the modification time back
// (touch -r), never the change time. Renaming, linking or a mode change moves the change time too,
// so a stamp is taken once a file is where it stays.
struct file_stamp_t {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, seconds = 0, nanoseconds = 0;  // size and modification time
  std::int64_t change_seconds = 0, change_nanoseconds = 0;
  bool operator==(const file_stamp_t&) const = default;
};
// The stamp of the file at the path; none when it cannot be read (missing, say).
std::optional<file_stamp_t> file_stamp(const std::string& path);
// The stamp of an open file: a file renamed into place after it was opened gives its stamp there.
std::optional<file_stamp_t> open_file_stamp(int fd);

// The file a save of the path writes: the path itself, or, where it is a symbolic link of this
// user's own, the file the link names (links of this user's in turn followed too). A link of
// anyone else's is the save's target as it stands: replaced, never followed.
std::string save_target(const std::string& path);

// A save's own files beside the file it saves: in a folder that others write to too (a shared
// folder with the sticky bit), a name another user left there is neither followed nor in the way.
// Their names are "<path>.<mark><suffix>": the mark is six random letters or digits and six more
// that check them against the saved file's name, so a name a person chose passes for a save's own
// only by a chance of one in 2^32. A file a killed save left is told by its name alone, from the
// moment it was made; no list of the names needs to be kept in step with them.
// A fresh empty file "<path>.<mark><suffix>", made exclusively (never an existing name, never
// through a link), readable by this user alone (0600) until keep_mode_of gives it the mode it is
// to have. Throws "cannot create a file beside <path>: <why>".
std::string create_own_file(const std::string& path, const std::string& suffix);
// A fresh empty folder "<path>.<mark><suffix>" likewise, 0700: whatever a save makes inside it
// (files whose names a library picks) is the save's own by the folder that holds it. Throws
// "cannot create a folder beside <path>: <why>".
std::string create_own_folder(const std::string& path, const std::string& suffix);
// Whether the file name (without its folder) is a save's own name for the file named
// `saved_name` (without its folder), with the suffix.
bool is_own_name(std::string_view name, std::string_view saved_name, std::string_view suffix);
// Gives the save's own file, before it takes the place of the file at `replaced`, that file's
// permissions, and its owner and group where the system lets this user give them (a group this
// user belongs to, any owner for root); with no file there (or a link, which lends nothing), the
// permissions a new file gets. Throws "<own>: cannot set its mode: <why>".
void keep_mode_of(const std::string& replaced, const std::string& own);
// A second name of this save's own, "<path>.<mark>.bak", for the file at the path as it is now: a
// hard link, or a copy made exclusively where the system refuses the link (another user's file,
// a file system without links). Throws "cannot keep <path>: <why>".
std::string keep_own_backup(const std::string& path);
// The same second name at a name of the caller's (in a folder of the save's own): made where no
// file was. Throws "cannot keep <path>: <why>".
void keep_second_name(const std::string& path, const std::string& name);
// Renames the own backup to `backup`, replacing an earlier one. When that cannot be (another
// user's file in the way in a folder with the sticky bit, a folder of that name), the own backup
// is deleted and the returned text says what is in the way, and whose; empty when in place.
std::string put_backup_in_place(const std::string& own, const std::string& backup);
// "user <name>" (or "user <uid>" without a name) owning the entry at the path itself, a link as a
// link; empty when there is none.
std::string owner_of(const std::string& path);

// File names. The illegal characters: " * / : < > ? \ | $; the reserved device names CLOCK$, AUX,
// CON, NUL, PRN, COM1..9, LPT1..9 (whole name, any case); names of dots only.
bool is_legal_file_name(const std::string& name, bool raise);
// Shows the reason in a message box owned by the window and returns false for an illegal or
// empty name.
bool check_file_name(const std::string& name, HWND owner);
// The message box check_file_name shows through; the GUI layer installs it. Without one the
// reason is only returned as false.
using message_box_fn_t = int (*)(HWND owner, const char* text, const char* caption, UINT type);
void set_file_name_message_box(message_box_fn_t show);

// Listings, sorted by name.
using path_list_t = std::list<std::string>;
void find_files(path_list_t& list, const std::string& pattern_path, const std::string& prefix);
void find_directories(path_list_t& list, const std::string& pattern_path, const std::string& prefix);

class file_list_t : public path_list_t {
public:
  file_list_t(const std::string& pattern, const std::string& folder, bool prefix_with_folder);
};

class directory_list_t : public path_list_t {
public:
  // Every entry ends with '/'.
  directory_list_t(const std::string& pattern, const std::string& folder, bool prefix_with_folder);
};

// Folders. Failures throw ox::wapi::exception_t.
void make_directory(const std::string& path);
void create_directories(const std::string& path);
// Removes everything below the folder (read-only files too) and, when asked, the folder itself.
// Symbolic links are removed as links, never followed. Works by descriptor, so a tree deeper than
// PATH_MAX goes too; a missing folder is no error.
void remove_directory_tree(const std::string& folder, bool remove_itself);

// Well-known folders, each ending with '/'.
std::string shell_folder(int csidl);
std::string local_app_data_folder();
std::string common_app_data_folder();
std::string common_documents_folder();
std::string module_folder();
std::string module_folder_name();
std::string module_parent_folder_name();
std::string product_data_folder();
// The user's own settings folder for files the program keeps beside itself on Windows (the
// program folder is not writable for users here): the roaming application data + "Corvale/Varnu/".
std::string user_config_folder();
std::string temp_path();  // throws "GetTempPath failed"
void ensure_data_file(const std::string& name, const std::string& source);

// Paths.
void split_path(const std::string& path, std::string& folder, std::string& name);
// Without one trailing separator ('\' or '/').
std::string strip_trailing_backslash(const std::string& path);

// Restores the working folder it found when it is destroyed.
class current_directory_t {
public:
  current_directory_t();
  ~current_directory_t();
  current_directory_t(const current_directory_t&) = delete;
  current_directory_t& operator=(const current_directory_t&) = delete;

private:
  std::string saved_;
};

// Also makes the program's folder the working folder while it lives.
class module_directory_t : public current_directory_t {
public:
  module_directory_t();
};

}  // namespace ox
