// Temporary project folders, their markers and the start-up clean-up.
#include "project/folders.h"

#include "project/save_record.h"

#include "ox/console.h"
#include "ox/crc32.h"
#include "ox/files.h"
#include "ox/wapi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace project {
namespace {

// The text after the last separator, with a trailing one dropped first: "/t/a.7/" gives "a.7". A
// path without any separator comes back whole.
std::string folder_name(const std::string& folder) {
  const std::string bare = ox::strip_trailing_backslash(folder);
  const std::size_t slash = bare.find_last_of("/\\");
  return slash == std::string::npos ? bare : bare.substr(slash + 1);
}

// The marker lies next to the folder, not in it: "/t/a.7/" has "/t/.a.7.project". Renaming or
// removing the folder therefore leaves the marker behind, and each function here that does so must
// deal with it too.
std::string marker_path(const std::string& folder) { return beside_folder(folder, ".project"); }

// Built on first use and empty until set; an empty function tests false, so the caller asks before
// it calls.
std::function<void(const std::string&)>& made_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::function<bool(const std::string&, const std::string&)>& move_fault() {
  static std::function<bool(const std::string&, const std::string&)> fault;
  return fault;
}

// Throws instead of returning null, so the callers use the result unchecked.
kiv::ref_t<kiv::application_if> application_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw ox::exception_t("no application");
  return application;
}

}  // namespace

// Example: "/t/a.7/" with ".save" gives "/t/.a.7.save". The parent keeps its slash; a bare name
// has no parent and gives a relative path. The patterns of the clean-up functions below expect
// this leading dot, so the two must change together.
std::string beside_folder(const std::string& folder, const std::string& suffix) {
  const std::string bare = ox::strip_trailing_backslash(folder);
  const std::size_t slash = bare.find_last_of("/\\");
  const std::string parent = slash == std::string::npos ? std::string() : bare.substr(0, slash + 1);
  return parent + "." + folder_name(folder) + suffix;
}

// The setting is appended to the data folder as it stands, with no separator put between; unset,
// the base is the data folder itself. The directory is created on each call, so callers can make
// folders in it at once.
std::string temp_project_base(kiv::application_if* application) {
  const std::string setting = application->get_personality()->get("temp_project_directory", "");
  const std::string base = path_add_backslash(application->data_folder + setting);
  ox::create_directories(base);
  return base;
}

// The checksum covers the whole archive path as given, so "/x/a.vpa" and "/y/a.vpa" share the name
// "a" but get different folders. The same path always yields the same folder, which is how another
// instance finds it in use. The number at the end is what the clean-up pattern looks for.
project_place_t project_folder_in(const std::string& base, const std::string& archive_path) {
  std::string name = archive_path.substr(archive_path.find_last_of("/\\") == std::string::npos
                                             ? 0
                                             : archive_path.find_last_of("/\\") + 1);
  name = name.substr(0, name.size() - path_extension(name).size());
  ox::crc32_t crc;
  crc.update(archive_path);
  return {name, path_add_backslash(base) + name + "." + std::to_string(crc.value()) + "/"};
}

project_place_t project_folder_for_archive(kiv::event_if* event, const std::string& archive_path) {
  return project_folder_in(temp_project_base(application_of(event).get()), archive_path);
}

// Making the folder is the test for a free number, so two instances cannot both get the same one:
// with untitled0 present, the next try is untitled1. Errors other than a taken name throw out of
// the loop.
project_place_t untitled_project_folder_in(const std::string& base, folder_use_t& use) {
  const std::string prefix = path_add_backslash(base);
  for (unsigned i = 0;; ++i) {
    const std::string name = "untitled" + std::to_string(i);
    if (make_project_folder(prefix + name + "/", use)) return {name, prefix + name + "/"};
  }
}

// The hold goes into the process-wide object, so it outlasts this call.
project_place_t untitled_project_folder(kiv::event_if* event) {
  return untitled_project_folder_in(temp_project_base(application_of(event).get()), current_folder_use());
}

// Tells a shared holder from an exclusive one: the exclusive try must fail and the shared one
// succeed. A folder nobody holds passes the first try, one held exclusively fails both; each gives
// false. The probe's own hold ends on return, so the answer can be out of date right after.
bool held_as_kept_design(const std::string& folder) {
  struct stat st {};
  const std::string bare = ox::strip_trailing_backslash(folder);
  if (::lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  folder_use_t probe;
  try {
    return !probe.take(folder) && probe.take(folder, true) && probe.held();
  } catch (const std::exception&) {
    return false;
  }
}

// The result may differ from the place asked for, so callers must go on with the returned path. On
// return the new folder is held through the caller's object.
std::string make_open_folder(const std::string& place, folder_use_t& use) {
  const std::string bare = ox::strip_trailing_backslash(place);
  if (!held_as_kept_design(place)) {
    move_aside(place);
    if (!make_project_folder(place, use))
      throw ox::exception_t("cannot make the project folder " + place +
                            " : another instance made or removed it meanwhile");
    return place;
  }
  ox::console << bare << " is a kept design open in a window of its own: the project opens in a folder beside it"
              << std::endl;
  for (unsigned i = 0;; ++i) {
    const std::string other = bare + ".old" + std::to_string(i) + "/";
    struct stat st {};
    // Names that exist in any form are skipped, even a link that leads nowhere. If one appears
    // after this test, make_project_folder returns false and the next number is tried.
    if (::lstat(ox::strip_trailing_backslash(other).c_str(), &st) == 0) continue;
    if (make_project_folder(other, use)) return other;
  }
}

// False means the name is taken or the new folder was lost to another instance before it could be
// held; other failures throw. After true the folder is held, marked and without a save record.
bool make_project_folder(const std::string& folder, folder_use_t& use) {
  const std::string bare = ox::strip_trailing_backslash(folder);
  if (::mkdir(bare.c_str(), 0700) != 0) {
    if (errno == EEXIST) return false;
    throw ox::exception_t("cannot create project folder " + bare + " : " + std::strerror(errno));
  }
  // Runs in the gap between making and holding the folder, where another process can still step
  // in.
  if (made_hook()) made_hook()(folder);
  // Held before it is marked: a clean-up takes only marked folders that nobody holds.
  if (!use.take(folder)) return false;
  // A record lies beside its folder and can outlive it; one left under this name would be read as
  // the new folder's.
  drop_save_record(folder);
  mark_project_folder(folder);
  return true;
}

// Gives up the earlier hold first, even when the new one then fails. It never waits: false means
// the folder is gone, is no real directory, was replaced or is held in a conflicting way.
bool folder_use_t::take(const std::string& folder, bool shared) {
  release();
  // With a trailing slash, open and lstat would follow a link at this path despite O_NOFOLLOW.
  const std::string bare = ox::strip_trailing_backslash(folder);
  plat::unique_fd_t fd(::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
    throw ox::exception_t("cannot open project folder " + bare + " : " + std::strerror(errno));
  }
  int locked = 0;
  while ((locked = ::flock(fd.get(), (shared ? LOCK_SH : LOCK_EX) | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EWOULDBLOCK) return false;
  // Any other refusal: the file system keeps no locks on folders; held without one.
  // The folder at the path still: a clean-up may have removed the one opened, and another folder
  // may have been made in its place since.
  struct stat held {}, named {};
  // Example: this opens inode 10, a clean-up removes it and another instance makes inode 11 at the
  // path. The lock is then on 10, which guards nothing, so the take fails.
  if (::fstat(fd.get(), &held) != 0 || ::lstat(bare.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return false;
  // Stored only after every check; on the earlier returns the local descriptor closes and its lock
  // goes with it.
  fd_ = std::move(fd);
  return true;
}

// One hold for the whole process: taking another folder through it lets go of the one before.
folder_use_t& current_folder_use() {
  static folder_use_t use;
  return use;
}

// Only the marker's existence counts, nothing is written to it. Marking twice is harmless, as an
// existing file is opened and left as it is.
void mark_project_folder(const std::string& folder) {
  const std::string path = marker_path(folder);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw ox::exception_t("cannot mark project folder " + folder + " : " + std::strerror(errno));
  ::close(fd);
}

// A link, or a file owned by another user, does not count as a marker.
bool is_marked_project_folder(const std::string& folder) {
  struct stat st {};
  return ::lstat(marker_path(folder).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void remove_project_folder(const std::string& folder) {
  // The record first: a kill after it leaves a marked folder that holds nothing to keep, which the
  // next clean-up takes; the marker last, once the folder is gone (a marker left without its
  // folder goes at a clean-up too: remove_stray_folder_files).
  drop_save_record(folder);
  // A folder already gone is no failure: its marker still has to go.
  if (ox::path_exists(folder)) ox::remove_directory_tree(folder, true);
  ox::delete_file(marker_path(folder));
}

// The new name gets its marker and record before the rename and the old name loses them after it,
// so a kill at any point leaves the folder marked under the name it has. On failure the new name's
// files are removed, the old ones stay and error_text tells why.
bool move_project_folder(const std::string& from, const std::string& to, std::string& error_text) {
  // A folder without a marker (none of this program's saves leaves one so) stays without.
  const bool marked = is_marked_project_folder(from);
  if (marked) mark_project_folder(to);
  copy_save_record(from, to);
  const bool faulted = move_fault() && move_fault()(from, to);
  if (faulted) error_text = "refused by the test";
  if (faulted || !ox::move_file(ox::strip_trailing_backslash(from), ox::strip_trailing_backslash(to), error_text)) {
    drop_save_record(to);
    if (marked) ox::delete_file(marker_path(to));
    return false;
  }
  drop_save_record(from);
  if (marked) ox::delete_file(marker_path(from));
  return true;
}

// Returns the new path without a trailing slash, or an empty string when nothing was there to
// move. Throws when another instance holds the folder.
std::string move_aside(const std::string& folder) {
  const std::string bare = ox::strip_trailing_backslash(folder);
  struct stat st {};
  if (::lstat(bare.c_str(), &st) != 0) return {};
  // Held while it moves: an instance that uses it keeps it, and no other start takes it meanwhile.
  folder_use_t use;
  // Something that is no directory is moved without a hold. The lock belongs to the directory, not
  // its name, so it stays valid through the rename.
  if (S_ISDIR(st.st_mode) && !use.take(folder)) {
    // The take also fails when the folder has just vanished; then nothing is left to move.
    if (::lstat(bare.c_str(), &st) != 0) return {};
    throw ox::exception_t("cannot move " + bare + " aside : another instance uses it");
  }
  for (unsigned i = 0;; ++i) {
    const std::string target = bare + ".old" + std::to_string(i);
    if (::lstat(target.c_str(), &st) == 0) continue;
    std::string error;
    if (!move_project_folder(folder, target, error))
      throw ox::exception_t("cannot move " + bare + " aside : " + error);
    if (holds_unsaved_work(target + "/"))
      ox::console << "moved project folder " << bare << " to " << target << ", kept: a save of its work did not finish"
                  << std::endl;
    else
      ox::console << "moved stale project folder " << bare << " to " << target << std::endl;
    return target;
  }
}

// Returns how many folders were discarded. A folder must pass every test: name, type, owner,
// marker, no project lock, no holder, and a verdict of settle. "untitled3", "a.12" and "a.12.old0"
// match the pattern; "a.12.bak" does not.
int clean_stale_project_folders(const std::string& base) {
  static const std::regex pattern(R"((untitled\d+|.+\.\d+)(\.old\d+)?)");
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  // A base that cannot be opened gives an empty loop and sets ec, which is thrown after it.
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (!std::regex_match(name, pattern)) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const std::string folder = entry.path().string() + "/";
    if (!is_marked_project_folder(folder) || project_lock_exists(folder)) continue;
    // Declared inside the loop: the hold covers judging and discarding this one folder and ends
    // with the pass.
    folder_use_t use;
    if (!use.take(folder)) continue;  // an instance uses it
    const judgement_t judged = judge_kept_folder(folder, "");
    if (judged.verdict != verdict_t::settle) continue;
    discard_kept_folder(folder, judged.read);
    ++removed;
  }
  if (ec) throw ox::exception_t("cannot list " + base + " : " + ec.message());
  remove_stale_record_files(base, "");
  remove_stray_folder_files(base, "");
  return removed;
}

// An empty name means every folder; otherwise only that folder and its set-aside copies. A base
// that cannot be listed is passed over silently.
void remove_stale_record_files(const std::string& base, const std::string& name) {
  // An earlier version wrote a record through a file of its own beside it: "..<folder>.save.~XXXXXX".
  static const std::regex pattern(R"(\.\.(.+)\.save\.~[A-Za-z0-9]{6})");
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string file = entry.path().filename().string();
    std::smatch match;
    if (!std::regex_match(file, match, pattern)) continue;
    const std::string folder = path_add_backslash(base) + match[1].str() + "/";
    // With name "a.7", "a.7" and "a.7.old1" go on while "a.70" is skipped.
    if (!name.empty() && match[1].str() != name && match[1].str().rfind(name + ".old", 0) != 0) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Its writer held the folder while it wrote: one that nobody holds writes it no more.
    folder_use_t use;
    try {
      // Without a folder there is nothing to hold, so the file goes at once.
      if (ox::path_exists(folder) && !use.take(folder)) continue;
    } catch (const std::exception&) {
      continue;
    }
    ::unlink(entry.path().c_str());
  }
}

// Removes markers and records whose folder no longer exists. A given name limits this to that
// folder and its set-aside copies; the caller must then hold that project's lock, as it is not
// tested here.
void remove_stray_folder_files(const std::string& base, const std::string& name) {
  static const std::regex pattern(R"(\.((untitled\d+|.+\.\d+)(\.old\d+)?)\.(project|save))");
  static const std::regex aside(R"((.+)\.old\d+)");
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string file = entry.path().filename().string();
    std::smatch match;
    if (!std::regex_match(file, match, pattern)) continue;
    const std::string folder_name = match[1].str();
    std::smatch set_aside;
    // ".a.7.old1.project" belongs to folder "a.7.old1", but the lock to ask about is that of
    // "a.7", from which it was moved.
    const std::string made =
        std::regex_match(folder_name, set_aside, aside) ? set_aside[1].str() : folder_name;
    if (!name.empty() && made != name) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Its folder is there, or is about to be: a move gives the new name its marker and record
    // first, under the lock of the archive whose folder that is (the caller's, for a name given).
    const std::string folder = path_add_backslash(base) + folder_name;
    // Only ENOENT proves the folder absent; after any other error the file stays.
    if (::lstat(folder.c_str(), &st) == 0 || errno != ENOENT ||
        (name.empty() && project_lock_exists(path_add_backslash(base) + made + "/")))
      continue;
    ::unlink(entry.path().c_str());
  }
}

namespace folder_hooks {
// Passing an empty function turns the hook off again.
void set_made(std::function<void(const std::string& folder)> hook) { made_hook() = std::move(hook); }
// When the function returns true, move_project_folder fails without trying the rename and takes
// its undo path.
void set_move_fault(std::function<bool(const std::string& from, const std::string& to)> fault) {
  move_fault() = std::move(fault);
}
}  // namespace folder_hooks

}  // namespace project
