// Packing a folder and the safe rewrite of an archive.
#include "ox/archive.h"
#include "ox/archive_tree_source.h"

#include "ox/console.h"
#include "ox/files.h"
#include "ox/wapi.h"
#include "plat/folder_names.h"
#include "plat/save_file.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ox {

namespace {

std::function<void(const std::string&)>& rewrite_fault() {
  static std::function<void(const std::string&)> fault;
  return fault;
}

void step(const char* name) {
  if (rewrite_fault()) rewrite_fault()(name);
}

std::string native(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string with_separator(std::string folder) {
  folder = native(std::move(folder));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void sync_path(const std::string& path, int flags) {
  const plat::unique_fd_t fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0)
    throw archive_exception_t(path, std::string("cannot sync: ") + std::strerror(errno), 0);
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The end record of an archive without entries, through the shared save: a planted link at the
// path is replaced, never written through.
void write_empty_archive(const std::string& path) {
  static const char record[22] = {'P', 'K', 5, 6};
  if (!plat::save_file(path, std::string_view(record, sizeof record)))
    throw archive_exception_t(path, wapi::last_error_text(), 0);
}

// Reopens the archive with libzip's consistency checks and counts its entries.
void verify(const std::string& path, long long expected) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw archive_exception_t(path, text, open_ro);
  }
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  zip_discard(zip);
  if (count != expected)
    throw archive_exception_t(path, "holds " + std::to_string(count) + " entries, not " + std::to_string(expected), 0);
}

std::string joined_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += part + "/";
  return path;
}

// One pack's walk by descriptor: each folder opened from its parent, each file handed to a source
// that opens it again from the packed folder when the archive is written. The walk goes no
// deeper than entry names may: a folder whose files would be past the bounds must be empty.
class tree_packer_t {
public:
  tree_packer_t(archive_t& archive, std::shared_ptr<const plat::unique_fd_t> root, std::string folder_in,
                std::string shown_root, std::string prefix)
      : archive_(archive), root_(std::move(root)), folder_in_(std::move(folder_in)),
        shown_root_(std::move(shown_root)), prefix_(std::move(prefix)) {
    for (std::size_t start = 0; start < prefix_.size();) {
      const std::size_t end = prefix_.find('/', start);
      if (end > start) ++prefix_parts_;
      start = end == std::string::npos ? prefix_.size() : end + 1;
    }
  }

  // Packs the folder open as fd, at the relative path below the root; returns the files added.
  long long pack(int fd, std::vector<std::string>& relative) {
    const std::string shown = shown_root_ + joined_path(relative);
    std::vector<std::pair<std::string, struct stat>> files;
    std::vector<std::string> folders;
    for (const std::string& name : names_in(fd, shown)) {
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode))
        files.emplace_back(name, st);
      else if (S_ISDIR(st.st_mode))
        folders.push_back(name);
      else if (S_ISLNK(st.st_mode))
        console << "skipping symbolic link " << shown << name << std::endl;
      else
        console << "skipping " << shown << name << ": not a regular file" << std::endl;
    }
    // Name order, so that one folder always packs into the same archive.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(folders.begin(), folders.end());
    long long count = 0;
    for (const auto& [name, st] : files) {
      std::vector<std::string> parts = relative;
      parts.push_back(name);
      const std::string entry = prefix_ + joined_path(relative) + name;
      check_name(entry, parts.size());
      archive_.add_source(tree_file_source(root_, std::move(parts), st, shown + name), entry, shown + name);
      ++count;
    }
    for (const std::string& name : folders) {
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) throw archive_exception_t(shown + name, std::strerror(errno), 0);
      const plat::unique_fd_t owner(child);
      relative.push_back(name);
      if (prefix_parts_ + relative.size() < archive_name_max_parts) {
        count += pack(child, relative);
      } else {
        // Any file in here would be too deep; name what is there.
        const std::vector<std::string> inside = names_in(child, shown + name);
        if (!inside.empty())
          check_name(prefix_ + joined_path(relative) + inside.front(), relative.size() + 1);
      }
      relative.pop_back();
    }
    return count;
  }

private:
  static std::vector<std::string> names_in(int fd, const std::string& shown) {
    std::optional<std::vector<std::string>> names = plat::folder_names(fd);
    if (!names) throw archive_exception_t(shown, std::strerror(errno), 0);
    return std::move(*names);
  }

  void check_name(const std::string& entry, std::size_t parts) const {
    const std::string problem = archive_name_problem(entry, prefix_parts_ + parts);
    if (!problem.empty()) throw archive_exception_t(folder_in_, problem, 0);
  }

  archive_t& archive_;
  std::shared_ptr<const plat::unique_fd_t> root_;
  std::string folder_in_;
  std::string shown_root_;  // the folder as given, ending with '/'
  std::string prefix_;
  std::size_t prefix_parts_ = 0;
};

// What a save of the archive named `base` makes beside it: its folder "<base>.<mark>.tmp/", by a
// name of the save's own (is_own_name), which holds the new archive "<base>", libzip's file as it
// writes that one (named by libzip) and the old archive's second name "<base>.bak", each the
// save's by the folder alone. Earlier saves made the new archive as the file "<base>.<mark>.tmp"
// and the second name as "<base>.<mark>.bak" beside it, each the save's own by its name too.
enum class leftover_t { none, folder, archive, other };

leftover_t leftover_kind(std::string_view name, std::string_view base, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return is_own_name(name, base, ".tmp") ? leftover_t::folder : leftover_t::none;
  if (!S_ISREG(st.st_mode)) return leftover_t::none;
  if (is_own_name(name, base, ".tmp")) return leftover_t::archive;
  if (is_own_name(name, base, ".bak")) return leftover_t::other;
  return leftover_t::none;
}

// A save holds its folder with an exclusive flock for as long as it runs, so that what another
// start takes for a killed save's leftovers is never a live one's.
plat::unique_fd_t hold_folder(const std::string& folder) {
  plat::unique_fd_t fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fd;
  int locked = 0;
  while ((locked = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  // Refused for another reason: the file system keeps no locks on folders; held without one.
  if (locked != 0 && errno == EWOULDBLOCK) fd.reset();
  return fd;
}

bool is_whole_archive(const std::string& path) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) return false;
  zip_discard(zip);
  return true;
}

void remove_directory_tree_quietly(const std::string& folder) {
  try {
    remove_directory_tree(folder, true);
  } catch (const std::exception& e) {
    console << e.what() << std::endl;
  }
}

// Removes a save's own file or folder (a folder ends with '/'), a folder only while no live save
// holds it; what cannot go stays for a later save or open.
void remove_leftover(const std::string& path) {
  if (path.empty() || path.back() != '/') {
    ::unlink(path.c_str());
    return;
  }
  const plat::unique_fd_t held = hold_folder(path);
  if (held) remove_directory_tree_quietly(path);
}

}  // namespace

namespace archive_hooks {
void set_rewrite_fault(std::function<void(const std::string&)> fault) { rewrite_fault() = std::move(fault); }
}  // namespace archive_hooks

long long pack_directory(archive_t& archive, const std::string& folder_in, const std::string& prefix_in) {
  const std::string folder = with_separator(folder_in);
  const std::string prefix = prefix_in.empty() ? prefix_in : with_separator(prefix_in);
  plat::unique_fd_t opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) throw archive_exception_t(folder_in, std::strerror(errno), 0);
  const auto root = std::make_shared<const plat::unique_fd_t>(std::move(opened));
  std::vector<std::string> relative;
  return tree_packer_t(archive, root, folder_in, folder, prefix).pack(root->get(), relative);
}

long long pack_folder(const std::string& folder, const std::string& archive_path) {
  long long count = 0;
  {
    archive_t archive;
    archive.open(archive_path, open_new);
    count = pack_directory(archive, folder, std::string());
    std::exception_ptr fault;
    if (rewrite_fault())
      archive.on_progress([&fault, started = false](double) mutable {
        if (started) return;
        started = true;
        try {
          step("write");
        } catch (...) {
          fault = std::current_exception();
        }
      });
    if (count > 0) archive.commit();
    if (fault) std::rethrow_exception(fault);
  }  // an archive without entries is discarded: libzip writes none
  if (count == 0) {
    step("empty_record");
    write_empty_archive(native(archive_path));
  }
  return count;
}

save_leftovers_t save_leftovers(const std::string& archive_path) {
  const std::string a = save_target(native(archive_path));
  const std::string folder = parent_of(a);
  const std::string base = a.substr(a.find_last_of('/') + 1);
  save_leftovers_t left;
  const plat::unique_fd_t opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<std::vector<std::string>> names = opened ? plat::folder_names(opened.get()) : std::nullopt;
  if (!names) return left;
  std::int64_t newest = 0;
  for (const std::string& name : *names) {
    struct stat st {};
    if (::fstatat(opened.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
    const leftover_t kind = leftover_kind(name, base, st);
    if (kind == leftover_t::none) continue;
    std::string path = folder + "/" + name;
    // The new archive a save left: in its folder, or (an earlier save's) the file itself.
    std::string archive = path;
    if (kind == leftover_t::folder) {
      path += "/";
      archive = path + base;
      if (::fstatat(opened.get(), (name + "/" + base).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        archive.clear();
    }
    left.files.push_back(path);
    const std::int64_t written = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (kind == leftover_t::other || archive.empty() || st.st_size <= 0 || !is_whole_archive(archive)) continue;
    left.whole.push_back(path);
    if (left.newest_archive.empty() || written > newest) {
      left.newest_archive = archive;
      newest = written;
    }
  }
  std::sort(left.files.begin(), left.files.end());
  std::sort(left.whole.begin(), left.whole.end());
  return left;
}

void remove_save_leftovers(const std::string& archive_path, bool keep_whole) {
  const save_leftovers_t left = save_leftovers(archive_path);
  for (const std::string& file : left.files)
    if (!keep_whole || !std::binary_search(left.whole.begin(), left.whole.end(), file)) remove_leftover(file);
}

written_archive_t write_archive(const std::string& archive_path, const std::string& folder,
                                rewrite_changes_t* changes, const before_placing_t& before_placing,
                                const std::function<void()>& once_placed) {
  const std::string a = save_target(native(archive_path));
  // A folder of this save's own: whatever another left as "<A>.tmp" or "<A>.bak" is not in the way,
  // and libzip's file, named by libzip, is the save's by the folder that holds it.
  const std::string own = create_own_folder(a, ".tmp") + "/";
  const plat::unique_fd_t held = hold_folder(own);
  const std::string t = own + a.substr(a.find_last_of('/') + 1);
  std::string own_backup;
  plat::unique_fd_t old;  // for `changes`: the previous archive, whatever its names
  std::optional<file_stamp_t> linked;
  written_archive_t written;
  written.path = a;
  try {
    step("pack");
    const long long count = pack_folder(folder, t);
    keep_mode_of(a, t);
    sync_path(t, O_RDONLY);
    step("verify");
    verify(t, count);
    if (file_exists(a)) {
      // The old archive gets a second name while A still holds it; it becomes B only once the
      // new archive is in place, so a failed save takes nothing of what was there.
      step("keep_bak");
      if (changes) old.reset(::open(a.c_str(), O_PATH | O_CLOEXEC));
      if (old) changes->before = open_file_stamp(old.get());
      keep_second_name(a, t + ".bak");
      own_backup = t + ".bak";
      if (old) linked = open_file_stamp(old.get());
    }
    // Stamped once in place: the rename moves the change time.
    const plat::unique_fd_t placed(::open(t.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!placed) throw archive_exception_t(t, std::strerror(errno), 0);
    if (before_placing) {
      const std::optional<file_stamp_t> whole = open_file_stamp(placed.get());
      if (!whole) throw archive_exception_t(t, std::strerror(errno), 0);
      before_placing(*whole);
    }
    step("rename");
    if (::rename(t.c_str(), a.c_str()) != 0) {
      const int error = errno;
      std::string why = std::strerror(error);
      struct stat st {};
      if ((error == EPERM || error == EACCES) && ::lstat(a.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        why += ", it is a file of " + owner_of(a);
      throw exception_t("failed to rename file " + t + " to " + a + ": " + why);
    }
    const std::optional<file_stamp_t> stamp = open_file_stamp(placed.get());
    if (!stamp) throw archive_exception_t(a, std::strerror(errno), 0);
    written.stamp = *stamp;
  } catch (...) {
    if (!own_backup.empty()) {
      // The backup's name and its removal are this save's only changes to the archive: anything
      // else that changed it meanwhile leaves `after` empty.
      const bool untouched = linked && open_file_stamp(old.get()) == linked;
      ::unlink(own_backup.c_str());
      if (untouched) changes->after = open_file_stamp(old.get());
    }
    remove_directory_tree_quietly(own);
    throw;
  }
  if (once_placed) once_placed();
  step("placed");
  if (!own_backup.empty()) {
    written.note = put_backup_in_place(own_backup, a + ".bak");
    written.backup_kept = written.note.empty();
  }
  remove_directory_tree_quietly(own);
  remove_save_leftovers(a);
  sync_path(parent_of(a), O_RDONLY | O_DIRECTORY);
  return written;
}

}  // namespace ox
