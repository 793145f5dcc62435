// The shared save: a temporary file beside the target renamed over it, or an in-place rewrite
// when the folder refuses new files.
#include "plat/save_file.h"

#include "plat/base.h"
#include "plat/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

constexpr std::size_t flush_size = std::size_t{1} << 16;
constexpr std::size_t max_temp_base = 200;  // keeps the temporary name within NAME_MAX

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t creation_mask() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  std::fclose(f);
  return mask;
}

bool write_all(int fd, const char* data, std::size_t size, off_t at, bool positioned) {
  while (size > 0) {
    const ssize_t n = positioned ? ::pwrite(fd, data, size, at) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// A missing target's folder: "path not found"; anything else maps as usual.
DWORD error_for(const std::string& path, int error) {
  if (error != ENOENT) return error_from_errno(error);
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat s;
  return ::stat(folder.c_str(), &s) == 0 && S_ISDIR(s.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

file_save_t::~file_save_t() { discard(); }

bool file_save_t::fail(int error) {
  const DWORD code = error_for(path_, error);
  discard();
  SetLastError(code);
  return false;
}

bool file_save_t::open(const std::string& path, unsigned flags) {
  discard();
  path_ = native_path(path.c_str());
  flags_ = flags;
  in_place_ = spoilt_ = false;
  if (path_.empty() || path_.back() == '/') {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // A link in the target's place is itself replaced: what it points at lends the new file no
  // mode, owner or read-only attribute, and is never written.
  struct stat target;
  const bool exists = ::lstat(path_.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  const bool link = exists && S_ISLNK(target.st_mode);
  if (exists) {
    if (flags_ & no_replace) {
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
    // The read-only attribute holds for root as well, who could otherwise write anything.
    if (!link && (S_ISDIR(target.st_mode) || (target.st_mode & S_IWUSR) == 0)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }

  const std::size_t slash = path_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  temp_ = folder + (folder == "/" ? "." : "/.") + base.substr(0, max_temp_base) + ".~XXXXXX";
  fd_.reset(::mkostemp(temp_.data(), O_CLOEXEC));
  if (!fd_) {
    const int error = errno;
    temp_.clear();
    if (!exists || !S_ISREG(target.st_mode) || (flags_ & no_replace)) return fail(error);
    // No new file may go beside the target: rewrite the target itself at commit.
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd_) return fail(errno == ELOOP ? EACCES : errno);
    in_place_ = true;
    return true;
  }
  if (exists && !link) {
    // Where the target belongs to someone else (saved by root, say), the new file keeps the owner
    // where the system allows it, or else the group.
    if ((target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
        ::fchown(fd_.get(), target.st_uid, target.st_gid) != 0 &&
        ::fchown(fd_.get(), static_cast<uid_t>(-1), target.st_gid) != 0) {
      // Neither is allowed: the new file is the saver's own.
    }
  }
  // The temporary file stays as mkostemp made it (0600) while it fills: whoever opens it then would
  // keep reading what is written, whatever its mode becomes. It takes its mode at the commit.
  kept_mode_ = exists && !link ? (target.st_mode & 07777) : new_file_mode();
  return true;
}

void file_save_t::set_mode(unsigned mode) { mode_ = static_cast<int>(mode & 07777); }

bool file_save_t::flush() {
  if (pending_.empty()) return true;
  if (!write_all(fd_.get(), pending_.data(), pending_.size(), 0, false)) return false;
  pending_.clear();
  return true;
}

bool file_save_t::write(const void* data, std::size_t size) {
  if (!fd_ || spoilt_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  pending_.append(static_cast<const char*>(data), size);
  // In place, nothing reaches the target before the whole content is known.
  if (!in_place_ && pending_.size() >= flush_size && !flush()) {
    spoilt_ = true;
    SetLastError(error_from_errno(errno));
    return false;
  }
  return true;
}

bool file_save_t::commit() {
  if (!fd_ || spoilt_) {
    discard();
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (in_place_) {
    const off_t size = static_cast<off_t>(pending_.size());
    struct stat now;
    // Reserving the space first means a full disk fails before any byte of the target changes.
    if (size > 0 && ::fstat(fd_.get(), &now) == 0 && now.st_size < size) {
      const int error = ::posix_fallocate(fd_.get(), 0, size);
      if (error == ENOSPC || error == EDQUOT || error == EFBIG) return fail(error);
    }
    if (!write_all(fd_.get(), pending_.data(), pending_.size(), 0, true) || ::ftruncate(fd_.get(), size) != 0)
      return fail(errno);
    if (mode_ >= 0) ::fchmod(fd_.get(), static_cast<mode_t>(mode_));  // someone else's file keeps its bits
    if (::fsync(fd_.get()) != 0) return fail(errno);
    pending_.clear();
    if (const int error = fd_.close()) return fail(error);
    return true;
  }
  const mode_t mode = static_cast<mode_t>(mode_ >= 0 ? static_cast<unsigned>(mode_) : kept_mode_);
  if (!flush() || ::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0)
    return fail(errno);
  if (const int error = fd_.close()) return fail(error);
  int placed;
  if (flags_ & no_replace) {
    placed = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without the flag: a hard link also never replaces.
      placed = ::link(temp_.c_str(), path_.c_str());
      if (placed == 0) ::unlink(temp_.c_str());
    }
    if (placed != 0 && errno == EEXIST) {
      discard();
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
  } else {
    placed = ::rename(temp_.c_str(), path_.c_str());
  }
  if (placed != 0) return fail(errno);
  temp_.clear();
  return true;
}

void file_save_t::discard() noexcept {
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  pending_.clear();
  in_place_ = spoilt_ = false;
}

unsigned new_file_mode() { return 0666 & ~creation_mask(); }

bool save_file(const std::string& path, std::string_view bytes) {
  file_save_t save;
  return save.open(path) && save.write(bytes) && save.commit();
}

}  // namespace plat
