// The design document on disk: opening a file into the application's object database and saving
// the database back, in its binary token format, with the current file name, the modified flag and
// the version stamp. GUI thread only.
#pragma once

#include "plat/types.h"

#include <functional>
#include <string>

namespace app {

// The version name written into every saved document.
extern const char* current_version_name;
inline constexpr const char* prior_version_text = "a version of Varnu prior to 1.6.4";

// Merges the file's instances under the database root in one undoable operation "open". Never
// throws: a failure is one "File open failed" box owned by the window, and leaves the database,
// the current file and the undo history as they were; the environment's "unread_document" then
// names the file (empty after an open that read its file), for a plug-in that opened it.
void open_document(HWND owner, const std::string& file_name);
// Stamps the version, writes a file of the save's own beside the document ("<name>.<random>.tmp",
// made exclusively) and renames it over the document, the previous file becoming "<name>.bak"
// when keep_backup and nothing of another user's is in the way there (the console says whose).
// Never throws: a failure is one "File save failed" box; the document and the current file name
// are then unchanged, the file on disk is where it was and nothing of the save is left. True when
// saved.
bool save_document(HWND owner, const std::string& file_name, bool keep_backup = true);

// Test hook: called in save_document, once the save's own file is made, with the name of each
// step before it runs: "write" (the design into that file), "keep_mode" (the file takes the
// document's mode), "keep_bak" (the previous file's second name, when one is kept), "rename".
// Empty: nothing is called.
void set_save_step_hook(std::function<void(const std::string& step)> hook);

const std::string& get_current_file();
// Names the current file; what it was when this program last read or wrote it is then unknown.
void set_current_file(const std::string& file_name);
// The current file is no longer the one this program last opened or saved: another program or
// user wrote it, replaced it or removed it since. False while that is unknown.
bool current_file_changed_on_disk();
// The database's undo count differs from the one of the last successful open or save.
bool is_document_modified();
// The document as it stands counts as saved: start-up calls it once the undo history is cleared.
void mark_document_saved();
bool has_no_undo_steps();

// Asks "Save changes to <file>?" (Yes, No, Cancel) when the document has unsaved changes, owned
// by the window; Yes saves, asking for a name when it has none. True when the document may go:
// nothing unsaved, saved, or not to be saved; false on Cancel or a failed or cancelled save. The
// document of a current project (environment "path_project") is left to the project's own check.
// The host event "@EVT:document_can_close" for "can_close_functions".
bool ask_to_save_document(HWND owner);

// Opens the document named by the run's "/open" option, once per run: the option names the same
// file every time, and a second open would merge the document into itself.
void process_command_line();

// Whether the frame holds a document to work on: a current project (environment "path_project"),
// an open design file, or the fresh design of a run whose command line named no file. A run whose
// named file ("/open", or a bare word) did not open holds none: no page is made there, and there
// is nothing to save.
bool holds_document();

// The version record: the "device_argument" child "varnu_version" of the root's first "settings".
std::string get_document_version();
void set_document_version();

// Clears the "link" indicator of every mobile-display device after an open.
void reset_mobile_display_links();

}  // namespace app
