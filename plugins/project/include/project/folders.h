// Where open projects live on disk and how instances keep them apart: the temporary project base
// and its folders, the lock by which an instance holds the folder it uses, the named lock that
// marks a project open in some running instance, the count of running instances, the start of a
// further instance, and the path helpers of the plug-in.
//
// Paths are native; folders end with '/'. Names keep their case: two archive paths that differ
// only in case are two files, so they get two folders and two locks.
#pragma once

#include "kiv/kiv.h"
#include "plat/types.h"
#include "plat/unique_fd.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace project {

// ---- paths
// The shell's pretty form: a file name without lower-case letters is shown in lower case. The
// folder part is kept, since it names a real folder.
std::string path_make_pretty(const std::string& path);
// Appends '/' unless the path ends with '/' or '\'.
std::string path_add_backslash(const std::string& path);
// The pretty form without the extension (from the last '.' of the file name).
std::string path_without_extension(const std::string& path);
// A relative path is taken below base; "." and ".." parts are then resolved (never above '/').
std::string absolute_path(const std::string& base, const std::string& path);
// The file name's extension from its last '.', with the dot; empty when there is none.
std::string path_extension(const std::string& path);

// ---- folders in use
// An instance uses a project folder while it holds a lock on the folder itself (an flock on the
// folder's descriptor, exclusive; shared for a window on a kept design, which an open so tells from
// a project open elsewhere): the lock follows the folder through a rename and goes with the
// holder's last descriptor however it ends. So it is seen from every pid namespace, display and
// runtime folder, where neither a process count nor a named object of the runtime folder is.
// On a file system that keeps no locks on folders (a network one) nothing can be told: a folder
// is taken as free there, as it was before.
class folder_use_t {
public:
  folder_use_t() = default;
  folder_use_t(const folder_use_t&) = delete;
  folder_use_t& operator=(const folder_use_t&) = delete;

  // Gives up what it held, then holds the folder at the path: false when another holds it, or
  // when no folder is there or it was replaced meanwhile. Where folders keep no locks, true
  // without a lock. Throws ox::exception_t when the folder cannot be opened. Shared: as a window
  // on a kept design holds it (held_as_kept_design).
  bool take(const std::string& folder, bool shared = false);
  void release() { fd_.reset(); }
  void swap(folder_use_t& other) noexcept { std::swap(fd_, other.fd_); }
  bool held() const { return static_cast<bool>(fd_); }

private:
  plat::unique_fd_t fd_;
};

// The folder of the project open in this instance, held for as long as it is current.
folder_use_t& current_folder_use();

// ---- project folders
// The application's data folder + personality "temp_project_directory"; created when missing.
std::string temp_project_base(kiv::application_if* application);
struct project_place_t {
  std::string name;    // the archive's stem
  std::string folder;  // base + stem + "." + crc + "/"
};
// The checksum is the running CRC-32 of the archive path as written, with its NUL.
project_place_t project_folder_for_archive(kiv::event_if* event, const std::string& archive_path);
project_place_t project_folder_in(const std::string& base, const std::string& archive_path);
// Claims "untitled<N>" by creating it, N the first number whose creation succeeds, holds it in
// `use` (the first form: current_folder_use) and marks it.
project_place_t untitled_project_folder(kiv::event_if* event);
project_place_t untitled_project_folder_in(const std::string& base, folder_use_t& use);

// A file that goes with a folder of the base: ".<folder name><suffix>" beside it.
std::string beside_folder(const std::string& folder, const std::string& suffix);
// Folders made by this program as temporary projects carry a marker beside them in the base
// (".<folder name>.project") for as long as they are there; the start-up clean-up deletes only
// those, and of those only the ones whose save record (project/save_record.h) keeps no unsaved
// work. Throws ox::exception_t when the marker cannot be made.
void mark_project_folder(const std::string& folder);
bool is_marked_project_folder(const std::string& folder);
// Removes a project folder, its record and its marker.
void remove_project_folder(const std::string& folder);
// Whether another instance holds the folder as a window on a kept design holds it (shared), and
// none holds it as its project's.
bool held_as_kept_design(const std::string& folder);
// The folder an open unpacks an archive into, made, held in `use` and marked: its place, with what
// lies there set aside (move_aside); where a window on a kept design holds the folder at its place
// (held_as_kept_design), the first free "<place>.old<N>" instead, which is the open project's for
// as long as it is open. Throws ox::exception_t where the folder cannot be made, or where another
// instance uses the folder at its place as its project's (move_aside).
std::string make_open_folder(const std::string& place, folder_use_t& use);
// Moves a project folder with its marker and its record: `to` gets both before the folder moves
// and `from` loses them once it has, so a kill at any moment leaves the folder marked and with its
// record under the name it has (a folder without a marker stays without). False, with the reason, when the folder did not move (`to` is
// then as it was).
bool move_project_folder(const std::string& from, const std::string& to, std::string& error_text);
// A folder in the way of an unpack that is not the current project's is renamed aside
// ("<folder>.old<N>", the first N free) with a console line, so stale files never reach a save. It
// takes its marker and its record along: a later clean-up takes it unless its record keeps work,
// and the opens name it while it does. Returns the new name, or empty when nothing was there. A
// folder that an instance uses is never moved: ox::exception_t.
std::string move_aside(const std::string& folder);
// Makes the folder (it must not exist), holds it in `use` and marks it; a record a killed move left
// under its name goes. False when something is there already, or the folder went before it was
// held (a clean-up took a stale one of that name).
bool make_project_folder(const std::string& folder, folder_use_t& use);
// Deletes the stale marked project folders of the base: marked, named "untitled<N>" or
// "<stem>.<crc>" (either with ".old<N>" when moved aside), owned by this user, neither used by an
// instance nor under a lock an instance holds, and settled (judge_kept_folder), with what their saves
// left beside the archives they wrote (discard_kept_folder). Each
// goes while this one holds it; so do the record files an earlier version left
// (remove_stale_record_files) and markers and records left without their folder
// (remove_stray_folder_files). Nothing else is touched. Returns the folders deleted.
int clean_stale_project_folders(const std::string& base);
// Removes the files an earlier version's record writes left in the base, of the folder of that
// name (and its ".old<N>"), or of any folder for an empty name, whose folder nobody holds.
void remove_stale_record_files(const std::string& base, const std::string& name);
// Removes the markers and records of this user's (regular files) whose folder is not there, as a
// kill while a folder was removed leaves them: of the folder of that name (and its ".old<N>"),
// whose archive's lock the caller holds, or, for an empty name, of any folder whose archive's
// lock nobody holds (a move gives its new name both before the folder comes there).
void remove_stray_folder_files(const std::string& base, const std::string& name);

// Test hooks. made: called by make_project_folder with the folder it made, before it holds it.
// move_fault: called by move_project_folder before it moves a folder; true fails the move.
namespace folder_hooks {
void set_made(std::function<void(const std::string& folder)> hook);
void set_move_fault(std::function<bool(const std::string& from, const std::string& to)> fault);
}  // namespace folder_hooks

// ---- single-open guard
// The folder with every '/', '\' and ':' made '_'; past MAX_PATH characters, a digest of the
// folder followed by the name's tail.
std::string project_lock_name(const std::string& folder);

class project_lock_t {
public:
  project_lock_t() = default;
  ~project_lock_t() { release(); }
  project_lock_t(const project_lock_t&) = delete;
  project_lock_t& operator=(const project_lock_t&) = delete;

  // Releases the current lock, then creates or opens the folder's; true when it existed already.
  // Throws ox::wapi::exception_t "CreateSemaphore Failed".
  bool acquire(const std::string& folder);
  // The same without the report; a failure leaves no handle.
  void reacquire(const std::string& folder);
  void release();
  void swap(project_lock_t& other) noexcept {
    std::swap(handle_, other.handle_);
    name_.swap(other.name_);
  }
  bool held() const { return handle_ != nullptr; }
  const std::string& name() const { return name_; }

private:
  HANDLE handle_ = nullptr;
  std::string name_;
};

// The lock of the project open in this instance.
project_lock_t& current_lock();

// True while some instance holds the folder's lock.
bool project_lock_exists(const std::string& folder);

// ---- instances
// Processes whose program's base name is the name, or the name + ".exe", ignoring case.
int count_processes_named(const std::string& name);
// Processes running this program, this one included.
int count_running_instances();
// Whether a frame of another instance on this desktop shows: a visible top-level window of the
// frame's class that belongs to another process.
bool another_instance_shows(HWND own_frame);
// " /personality=" + environment "personality".
std::string personality_argument(kiv::event_if* event);
// Starts an instance for the path (or none) through "@KIV:launch_instance". A hash word travels
// in a private file of the runtime folder ("/hash_file"), never on the command line.
void launch_new_instance(kiv::event_if* event, const std::string& path);
// The arguments launch_new_instance builds; the hash file, when one is needed, is written here.
std::string new_instance_arguments(kiv::event_if* event, const std::string& path);
// Reads and deletes a hash file written by new_instance_arguments; only files of the runtime
// folder are taken. Throws ox::exception_t for anything else.
std::string take_hash_file(const std::string& path);

}  // namespace project
