// Packing a folder and the safe rewrite of an archive.
#include "ox/archive.h"

#include "ox/console.h"
#include "ox/files.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string text = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw archive_exception_t(path, "cannot sync: " + text, 0);
  }
  ::close(fd);
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// libzip writes no file for an archive without entries: the end record of an empty one.
void write_empty_archive(const std::string& path) {
  static const char record[22] = {'P', 'K', 5, 6};
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw archive_exception_t(path, std::strerror(errno), 0);
  const bool ok = ::write(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record);
  const std::string text = std::strerror(errno);
  ::close(fd);
  if (!ok) throw archive_exception_t(path, text, 0);
}

// The new archive takes the old one's permissions, and its owner and group where the system lets
// this user give them (a group this user belongs to, any owner for root); a new archive stays as
// made. Done before the rename, so the archive is never readable by more than before.
void keep_mode_of(const std::string& old_path, const std::string& new_path) {
  struct stat old_stat {};
  if (::stat(old_path.c_str(), &old_stat) != 0) return;
  const int fd = ::open(new_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw archive_exception_t(new_path, std::strerror(errno), 0);
  if (::fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old_stat.st_gid);
  const bool changed = ::fchmod(fd, old_stat.st_mode & 0777) == 0;
  const std::string text = std::strerror(errno);
  ::close(fd);
  if (!changed) throw archive_exception_t(new_path, "cannot set its mode: " + text, 0);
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

}  // namespace

namespace archive_hooks {
void set_rewrite_fault(std::function<void(const std::string&)> fault) { rewrite_fault() = std::move(fault); }
}  // namespace archive_hooks

long long pack_directory(archive_t& archive, const std::string& folder_in, const std::string& prefix_in) {
  const std::string folder = with_separator(folder_in);
  const std::string prefix = prefix_in.empty() ? prefix_in : with_separator(prefix_in);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw archive_exception_t(folder_in, std::strerror(errno), 0);
  std::vector<std::string> files, folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode))
      files.push_back(name);
    else if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISLNK(st.st_mode))
      console << "skipping symbolic link " << folder << name << std::endl;
    else
      console << "skipping " << folder << name << ": not a regular file" << std::endl;
  }
  ::closedir(dir);
  // Name order, so that one folder always packs into the same archive.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  long long count = 0;
  for (const std::string& name : files) {
    archive.add_file(folder + name, prefix + name);
    ++count;
  }
  for (const std::string& name : folders) count += pack_directory(archive, folder + name + "/", prefix + name + "/");
  return count;
}

long long pack_folder(const std::string& folder, const std::string& archive_path) {
  archive_t archive;
  archive.open(archive_path, open_new);
  const long long count = pack_directory(archive, folder, std::string());
  archive.commit();
  if (count == 0) write_empty_archive(native(archive_path));
  return count;
}

void write_archive(const std::string& archive_path, const std::string& folder) {
  const std::string a = native(archive_path);
  const std::string t = a + ".tmp";
  const std::string b = a + ".bak";
  step("delete_tmp");
  delete_file(t);
  step("pack");
  const long long count = pack_folder(folder, t);
  keep_mode_of(a, t);
  sync_path(t, O_RDONLY);
  step("verify");
  verify(t, count);
  if (file_exists(a)) {
    step("delete_bak");
    delete_file(b);
    // B takes the old archive while A still holds it: a hard link, or a copy where the file
    // system has none.
    step("keep_bak");
    if (::link(a.c_str(), b.c_str()) != 0) copy_file(a, b, true);
  }
  step("rename");
  if (::rename(t.c_str(), a.c_str()) != 0) throw exception_t("failed to rename file " + t + " to " + a);
  sync_path(parent_of(a), O_RDONLY | O_DIRECTORY);
}

}  // namespace ox
