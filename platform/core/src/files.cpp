// Files and folders over POSIX with Win32 error codes and the read-only attribute enforced here.
#include "plat/files.h"

#include "overlapped_io.h"

#include "plat/base.h"
#include "plat/save_file.h"
#include "plat/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plat {

// A null path becomes an empty string, which the system calls then reject. Only the separators
// change; a drive prefix stays in the text.
std::string native_path(const char* path) {
  std::string out = path ? path : "";
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Several errno values share one Win32 code, so the mapping can't be reversed. An errno without a
// case is reported as ERROR_INVALID_PARAMETER.
DWORD error_from_errno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EPIPE: return ERROR_BROKEN_PIPE;
    default: return ERROR_INVALID_PARAMETER;
  }
}

namespace {

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Works on the text alone: "a.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A missing entry is "file not found" when its folder exists, "path not found" otherwise.
BOOL fail_errno(const std::string& path, int error) {
  if (error == ENOENT) {
    struct stat s;
    // This stat overwrites errno, which is why callers hand over their value as an argument.
    bool folder = ::stat(parent_of(path).c_str(), &s) == 0 && S_ISDIR(s.st_mode);
    return fail(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  }
  return fail(error_from_errno(error));
}

// The owner's write bit stands for the read-only attribute, no matter which user the process runs
// as.
bool read_only(const struct stat& s) { return (s.st_mode & S_IWUSR) == 0; }

// Open files of this process, for the sharing rules.
struct share_entry_t {
  // What this handle may do itself; share below is what it lets other handles do.
  DWORD access;
  DWORD share;
};
using file_key_t = std::pair<dev_t, ino_t>;

// Keyed by device and inode, so different paths and hard links to one file meet under the same
// key. The entries belong to the file objects, and the table only points at them.
struct share_table_t {
  std::mutex lock;
  std::multimap<file_key_t, share_entry_t*> open;
};

share_table_t& shares() {
  // Never destroyed, so a file object released during program exit can still unregister itself.
  static share_table_t* table = new share_table_t;
  return *table;
}

// Sharing must hold in both directions. If a reader shares only reading, a later writer is
// refused, and a writer already open also refuses a newcomer that doesn't share writing.
bool conflicts(const share_entry_t& a, const share_entry_t& b) {
  auto refused = [](const share_entry_t& user, const share_entry_t& other) {
    return ((user.access & GENERIC_READ) && !(other.share & FILE_SHARE_READ)) ||
           ((user.access & GENERIC_WRITE) && !(other.share & FILE_SHARE_WRITE));
  };
  return refused(a, b) || refused(b, a);
}

// True when some open handle of the file forbids deleting it.
bool delete_refused(const struct stat& s) {
  auto& t = shares();
  std::lock_guard<std::mutex> guard(t.lock);
  auto [first, last] = t.open.equal_range({s.st_dev, s.st_ino});
  for (auto it = first; it != last; ++it)
    if (!(it->second->share & FILE_SHARE_DELETE)) return true;
  // A file with no open handle in this process ends up here too, as the table knows no other
  // processes.
  return false;
}

// An open file together with its sharing entry. The table keeps the address of entry_, so a
// registered object must stay where it is until its destructor has removed that address.
class file_object_t : public kernel_object_t {
public:
  file_object_t(unique_fd_t fd, DWORD access, DWORD share, file_key_t key)
      : fd_(std::move(fd)), entry_{access, share}, key_(key) {}
  ~file_object_t() override {
    // An object whose registration was refused has nothing in the table to remove.
    if (registered_) {
      auto& t = shares();
      std::lock_guard<std::mutex> guard(t.lock);
      auto [first, last] = t.open.equal_range(key_);
      // Compared by address, since two handles of one file may have equal access and share values.
      for (auto it = first; it != last; ++it)
        if (it->second == &entry_) {
          t.open.erase(it);
          break;
        }
    }
  }

  // Registers the handle unless an open handle of the same file refuses the sharing.
  bool register_share() {
    auto& t = shares();
    // One lock covers both the check and the insertion, otherwise two conflicting opens could each
    // find the table free.
    std::lock_guard<std::mutex> guard(t.lock);
    auto [first, last] = t.open.equal_range(key_);
    for (auto it = first; it != last; ++it)
      if (conflicts(*it->second, entry_)) return false;
    t.open.emplace(key_, &entry_);
    registered_ = true;
    return true;
  }

  BOOL read(void* buffer, DWORD size, DWORD* done) override {
    if (done) *done = 0;
    // Checks the access that was asked for, not the descriptor's, which CreateFileA sometimes
    // opens with more rights.
    if (!(entry_.access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
    ssize_t n;
    do n = ::read(fd_.get(), buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(error_from_errno(errno));
    // At the end of the file this is 0 and the call still succeeds, which is how a caller
    // recognises the end.
    if (done) *done = static_cast<DWORD>(n);
    return TRUE;
  }

  BOOL write(const void* buffer, DWORD size, DWORD* done) override {
    if (done) *done = 0;
    if (!(entry_.access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
    const char* p = static_cast<const char*>(buffer);
    DWORD written = 0;
    // One system call may take only part of the data, so the loop goes on until all is written.
    // After an error, done tells how many bytes did get out.
    while (written < size) {
      ssize_t n = ::write(fd_.get(), p + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (done) *done = written;
        return fail(error_from_errno(errno));
      }
      written += static_cast<DWORD>(n);
    }
    if (done) *done = written;
    return TRUE;
  }

  int fd() const { return fd_.get(); }

private:
  unique_fd_t fd_;
  share_entry_t entry_;
  file_key_t key_;
  bool registered_ = false;
};

// A listing frozen by FindFirstFileA: the folder, its matching names in order, and the index of
// the name FindNextFileA hands out next.
class find_object_t : public kernel_object_t {
public:
  std::string folder;
  std::vector<std::string> names;
  std::size_t next = 0;
};

bool matches(const char* pattern, const char* name) {
  // Iterative wildcard match with one back-tracking point per '*'.
  const char* star = nullptr;
  // Where in the name the text after the latest '*' was last tried.
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                std::tolower(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      // Lets the '*' swallow one more character and tries again. For "*.txt" and "a.txt.txt" the
      // first ".txt" matches but leaves text over, so the search moves on until the second one
      // ends the name.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // With the name used up, only stars may remain: "a*" matches "a", but "a?" doesn't.
  return *pattern == 0;
}

void filetime_from(const struct timespec& t, FILETIME& out) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr std::uint64_t epoch_offset = 116444736000000000ull;
  // Seconds count 10000000 units each and every 100 nanoseconds one, so 1 s and 500 ns add
  // 10000005. Seconds before 1970 are negative, and the unsigned wraparound still gives the right
  // sum.
  std::uint64_t v = epoch_offset + static_cast<std::uint64_t>(t.tv_sec) * 10000000ull +
                    static_cast<std::uint64_t>(t.tv_nsec) / 100;
  out.dwLowDateTime = static_cast<DWORD>(v);
  out.dwHighDateTime = static_cast<DWORD>(v >> 32);
}

DWORD attributes_of(const struct stat& s) {
  DWORD a = 0;
  if (S_ISDIR(s.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (read_only(s)) a |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is returned just when no other attribute
  // applies.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

void fill_find_data(const std::string& folder, const std::string& name, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof *data);
  struct stat s;
  std::string full = folder + "/" + name;
  // Describes what a link points at, and the link itself when its target is missing. An entry
  // deleted since the listing is still reported, from a zeroed stat.
  if (::stat(full.c_str(), &s) != 0 && ::lstat(full.c_str(), &s) != 0) std::memset(&s, 0, sizeof s);
  data->dwFileAttributes = attributes_of(s);
  // The stat structure has no creation time, so the time of the last status change is used.
  filetime_from(s.st_ctim, data->ftCreationTime);
  filetime_from(s.st_atim, data->ftLastAccessTime);
  filetime_from(s.st_mtim, data->ftLastWriteTime);
  std::uint64_t size = S_ISDIR(s.st_mode) ? 0 : static_cast<std::uint64_t>(s.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // Longer names are cut to MAX_PATH - 1 bytes; the memset above already supplies the terminator.
  std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(data->cFileName, name.data(), n);
}

struct opener_t {
  std::string prefix;
  file_opener_t open;
};

std::mutex openers_lock;
std::vector<opener_t>& openers() {
  static std::vector<opener_t>* list = new std::vector<opener_t>;
  return *list;
}

file_opener_t opener_for(const char* path) {
  std::lock_guard<std::mutex> guard(openers_lock);
  // The first registered prefix that matches wins, regardless of letter case, so registration
  // order matters when one prefix begins another. A null result means an ordinary file.
  for (const auto& o : openers())
    if (::strncasecmp(path, o.prefix.c_str(), o.prefix.size()) == 0) return o.open;
  return nullptr;
}

// Copies the file's bytes and mode through the shared save, so the target is never seen
// half-written; under no_replace an existing target is never replaced, whenever it appeared.
BOOL copy_contents(const std::string& source, const std::string& target, const struct stat& mode, unsigned flags) {
  const unique_fd_t in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail_errno(source, errno);
  file_save_t out;
  if (!out.open(target, flags)) return FALSE;
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  out.set_mode(mode.st_mode & 07777);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    if (n == 0) break;
    if (!out.write(buffer, static_cast<std::size_t>(n))) return FALSE;
  }
  return out.commit();
}

}  // namespace

void register_file_opener(const char* prefix, file_opener_t opener) {
  std::lock_guard<std::mutex> guard(openers_lock);
  openers().push_back({prefix, opener});
}

}  // namespace plat

using plat::native_path;

DWORD GetFileAttributesA(LPCSTR path) {
  std::string p = native_path(path);
  struct stat s;
  // Follows links, so the attributes are those of the file or folder a link names.
  if (::stat(p.c_str(), &s) != 0) {
    plat::fail_errno(p, errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return plat::attributes_of(s);
}

// The entry itself, as Windows sets a link's own attributes: a link has none here, and what it
// names is never changed through it.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  std::string p = native_path(path);
  struct stat s;
  if (::lstat(p.c_str(), &s) != 0) return plat::fail_errno(p, errno);
  if (S_ISLNK(s.st_mode)) return plat::fail(ERROR_ACCESS_DENIED);
  mode_t mode = s.st_mode & 07777;
  // Only the read-only flag has an effect, and other attributes are accepted and ignored. Setting
  // it turns mode 0644 into 0444, and clearing it turns 0444 back into 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (::chmod(p.c_str(), mode) != 0) return plat::fail_errno(p, errno);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  std::string p = native_path(path);
  struct stat s;
  // Looks at the entry itself, so deleting a link judges and removes the link and not its target.
  if (::lstat(p.c_str(), &s) != 0) return plat::fail_errno(p, errno);
  if (S_ISDIR(s.st_mode)) return plat::fail(ERROR_ACCESS_DENIED);
  // POSIX asks the folder's permissions for unlink, not the file's, so without this test a
  // read-only file would be deleted.
  if (S_ISREG(s.st_mode) && plat::read_only(s)) return plat::fail(ERROR_ACCESS_DENIED);
  // POSIX would also unlink a file that is still open; the sharing table supplies the refusal
  // Windows programs expect.
  if (plat::delete_refused(s)) return plat::fail(ERROR_SHARING_VIOLATION);
  if (::unlink(p.c_str()) != 0) return plat::fail_errno(p, errno);
  return TRUE;
}

BOOL CopyFileA(LPCSTR source, LPCSTR target, BOOL fail_if_exists) {
  std::string from = native_path(source), to = native_path(target);
  struct stat s, t;
  if (::stat(from.c_str(), &s) != 0) return plat::fail_errno(from, errno);
  if (S_ISDIR(s.st_mode)) return plat::fail(ERROR_ACCESS_DENIED);
  // A link in the target's place is replaced by the copy, whatever it points at.
  if (::lstat(to.c_str(), &t) == 0) {
    if (fail_if_exists) return plat::fail(ERROR_FILE_EXISTS);
    if (!S_ISLNK(t.st_mode)) {
      if (S_ISDIR(t.st_mode) || plat::read_only(t)) return plat::fail(ERROR_ACCESS_DENIED);
      // Both paths lead to the same file, for example through a hard link, so the copy would have
      // itself as its source.
      if (s.st_dev == t.st_dev && s.st_ino == t.st_ino) return plat::fail(ERROR_SHARING_VIOLATION);
    }
  }
  // The target may have appeared since the lstat above, so the no-replace rule is passed on to the
  // save as well.
  return plat::copy_contents(from, to, s, fail_if_exists ? plat::file_save_t::no_replace : 0);
}

BOOL MoveFileExA(LPCSTR source, LPCSTR target, DWORD flags) {
  std::string from = native_path(source), to = native_path(target);
  struct stat s, t;
  if (::lstat(from.c_str(), &s) != 0) return plat::fail_errno(from, errno);
  bool same = false;
  if (::lstat(to.c_str(), &t) == 0) {
    // When both paths name one file, as after a change of letter case on a case-insensitive file
    // system, nothing is being replaced and the checks below don't apply.
    same = s.st_dev == t.st_dev && s.st_ino == t.st_ino;
    if (!same) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return plat::fail(ERROR_ALREADY_EXISTS);
      // Folders are refused even with the replace flag, since rename would let one folder take the
      // place of an empty one.
      if (S_ISDIR(t.st_mode) || S_ISDIR(s.st_mode)) return plat::fail(ERROR_ACCESS_DENIED);
      if (S_ISREG(t.st_mode) && plat::read_only(t)) return plat::fail(ERROR_ACCESS_DENIED);
    }
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
  // Rename can't cross file systems, so a regular file is copied and then removed when the caller
  // allows it. Links and folders fall through and fail with ERROR_NOT_SAME_DEVICE.
  if (errno == EXDEV && S_ISREG(s.st_mode) && (flags & MOVEFILE_COPY_ALLOWED)) {
    const unsigned keep = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : plat::file_save_t::no_replace;
    if (!plat::copy_contents(from, to, s, keep)) return FALSE;
    ::unlink(from.c_str());
    return TRUE;
  }
  // The errno is still the one from rename. The target path is passed because the source was found
  // above, so a missing entry most likely concerns the target's folder.
  return plat::fail_errno(to, errno);
}

BOOL MoveFileA(LPCSTR source, LPCSTR target) {
  // Without the replace flag an existing target makes the move fail, while a move to another file
  // system may still copy.
  return MoveFileExA(source, target, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  std::string p = native_path(path);
  if (::mkdir(p.c_str(), 0777) != 0) {
    // The new folder's own absence is no error for mkdir, so ENOENT here concerns the path leading
    // to it.
    if (errno == ENOENT) return plat::fail(ERROR_PATH_NOT_FOUND);
    return plat::fail_errno(p, errno);
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  std::string p = native_path(path);
  if (::rmdir(p.c_str()) != 0) {
    if (errno == ENOTDIR) return plat::fail(ERROR_DIRECTORY);
    // POSIX lets rmdir report a folder with contents as EEXIST or ENOTEMPTY. The general mapping
    // would turn the first into ERROR_ALREADY_EXISTS.
    if (errno == EEXIST) return plat::fail(ERROR_DIR_NOT_EMPTY);
    return plat::fail_errno(p, errno);
  }
  return TRUE;
}

// Reads the whole folder at once, then filters and sorts the names, so entries created later don't
// show up in this search. Wildcards work in the last path component only.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string p = native_path(pattern);
  std::size_t slash = p.find_last_of('/');
  auto find = std::make_shared<plat::find_object_t>();
  find->folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string wanted = slash == std::string::npos ? p : p.substr(slash + 1);
  // On Windows "*.*" also finds names without a dot, while matches() would insist on one.
  if (wanted == "*.*") wanted = "*";
  DIR* dir = ::opendir(find->folder.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                    : plat::error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  while (dirent* entry = ::readdir(dir))
    if (plat::matches(wanted.c_str(), entry->d_name)) find->names.emplace_back(entry->d_name);
  ::closedir(dir);
  auto dots_first = [](const std::string& a, const std::string& b) {
    // Puts the two dot entries first and the rest in byte order, because readdir promises no
    // order.
    bool da = a == "." || a == "..", db = b == "." || b == "..";
    if (da != db) return da;
    return a < b;
  };
  std::sort(find->names.begin(), find->names.end(), dots_first);
  if (find->names.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The first name is delivered together with the handle, so FindNextFileA continues at index 1.
  plat::fill_find_data(find->folder, find->names[find->next++], data);
  return plat::handle_insert(find);
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto find = plat::handle_get<plat::find_object_t>(handle);
  if (!find) return plat::fail(ERROR_INVALID_HANDLE);
  if (find->next >= find->names.size()) return plat::fail(ERROR_NO_MORE_FILES);
  plat::fill_find_data(find->folder, find->names[find->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // The typed lookup comes before the removal so that this call closes search handles only.
  if (!plat::handle_get<plat::find_object_t>(handle)) return plat::fail(ERROR_INVALID_HANDLE);
  plat::handle_remove(handle);
  return TRUE;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flags, HANDLE) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Prefixes are compared with the path as the caller wrote it, before backslashes are converted.
  if (plat::file_opener_t opener = plat::opener_for(path))
    return opener(path, access, share_mode, disposition, flags);
  std::string p = native_path(path);
  struct stat before;
  bool existed = ::stat(p.c_str(), &before) == 0;
  auto refuse = [](DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  };
  if (existed && S_ISDIR(before.st_mode)) return refuse(ERROR_ACCESS_DENIED);
  int open_flags = O_CLOEXEC;
  bool writing = (access & GENERIC_WRITE) != 0;
  open_flags |= writing ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  // The file is emptied by a separate step after the sharing check. With O_TRUNC, an open that is
  // refused afterwards would already have destroyed the contents.
  bool truncate = false;
  switch (disposition) {
    case CREATE_NEW:
      if (existed) return refuse(ERROR_FILE_EXISTS);
      // O_EXCL covers the gap since the stat above: if the file has appeared meanwhile, the open
      // fails instead of using it.
      open_flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      open_flags |= O_CREAT;
      truncate = true;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      open_flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!writing) return refuse(ERROR_INVALID_PARAMETER);
      truncate = true;
      break;
    default:
      return refuse(ERROR_INVALID_PARAMETER);
  }
  // Tested here because the system would let a privileged user write despite the missing write
  // bit.
  if (existed && (writing || truncate) && plat::read_only(before)) return refuse(ERROR_ACCESS_DENIED);
  // Truncating needs a writable descriptor even if the caller didn't ask for write access. The
  // file object keeps the requested access and goes on refusing writes.
  if (truncate && !writing) open_flags = (open_flags & ~O_ACCMODE) | O_RDWR;
  plat::unique_fd_t opened(::open(p.c_str(), open_flags, 0666));
  const int fd = opened.get();
  if (!opened) {
    plat::fail_errno(p, errno);
    return INVALID_HANDLE_VALUE;
  }
  struct stat s;
  ::fstat(fd, &s);
  // The sharing key comes from the opened descriptor, since the path may name another file by now
  // than at the first stat. The object owns the descriptor from here on, so each failure below
  // closes it.
  auto file = std::make_shared<plat::file_object_t>(std::move(opened), access, share_mode,
                                                    plat::file_key_t{s.st_dev, s.st_ino});
  if (!file->register_share()) return refuse(ERROR_SHARING_VIOLATION);
  if (truncate && ::ftruncate(fd, 0) != 0) {
    plat::fail_errno(p, errno);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = plat::handle_insert(file);
  // Success sets the last error too: callers of CREATE_ALWAYS and OPEN_ALWAYS read it to learn
  // whether the file was there before.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  auto object = plat::handle_lookup(handle);
  if (!object) {
    if (done) *done = 0;
    return plat::fail(ERROR_INVALID_HANDLE);
  }
  // Only objects that implement overlapped_io_if get the overlapped request, and only when one is
  // given; otherwise the plain read is used.
  if (auto* io = dynamic_cast<plat::overlapped_io_if*>(object.get()); io && overlapped)
    return io->read_overlapped(buffer, size, done, overlapped);
  return object->read(buffer, size, done);
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  auto object = plat::handle_lookup(handle);
  if (!object) {
    if (done) *done = 0;
    return plat::fail(ERROR_INVALID_HANDLE);
  }
  if (auto* io = dynamic_cast<plat::overlapped_io_if*>(object.get()); io && overlapped)
    return io->write_overlapped(buffer, size, done, overlapped);
  return object->write(buffer, size, done);
}

DWORD GetFileSize(HANDLE handle, LPDWORD size_high) {
  auto file = plat::handle_get<plat::file_object_t>(handle);
  struct stat s;
  if (!file || ::fstat(file->fd(), &s) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(s.st_size);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  // INVALID_FILE_SIZE can also be a real low half: a size of 0x1FFFFFFFF returns 0xFFFFFFFF with 1
  // in size_high. The cleared last error tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distance_high, DWORD method) {
  auto file = plat::handle_get<plat::file_object_t>(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // The two halves form one signed 64-bit distance. The DWORD cast keeps a low half with its top
  // bit set from spilling into the high one: high -1 and low -10 give -10. Without a high half,
  // distance is sign-extended.
  std::int64_t offset = distance_high
                            ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distance_high)) << 32) |
                                                        static_cast<DWORD>(distance))
                            : distance;
  // A method that is neither FILE_CURRENT nor FILE_END counts from the start of the file.
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  off_t at = ::lseek(file->fd(), static_cast<off_t>(offset), whence);
  if (at < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : plat::error_from_errno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(at) >> 32);
  // The low half of a large position can equal INVALID_SET_FILE_POINTER, so callers need the
  // cleared error to recognise success.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(at);
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = plat::handle_get<plat::file_object_t>(handle);
  if (!file) return plat::fail(ERROR_INVALID_HANDLE);
  off_t at = ::lseek(file->fd(), 0, SEEK_CUR);
  // Cuts the file at the current position, or extends it with zeros when the position lies beyond
  // the end.
  if (at < 0 || ::ftruncate(file->fd(), at) != 0) return plat::fail(plat::error_from_errno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = plat::handle_get<plat::file_object_t>(handle);
  if (!file) return plat::fail(ERROR_INVALID_HANDLE);
  if (::fsync(file->fd()) != 0) return plat::fail(plat::error_from_errno(errno));
  return TRUE;
}

namespace {

// Returns the length without the terminator on success, but the needed size with it when the
// buffer is too small. For "/tmp/" a size of 6 returns 5, while a size of 5 returns 6 and writes
// nothing.
DWORD copy_out(const std::string& text, DWORD size, LPSTR buffer) {
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also guarantees a last character for the slash test
  // below.
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return copy_out(folder, size, buffer);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::vector<char> cwd(4096);
  if (!::getcwd(cwd.data(), cwd.size())) {
    SetLastError(plat::error_from_errno(errno));
    return 0;
  }
  return copy_out(cwd.data(), size, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::string p = native_path(path);
  // The current folder belongs to the whole process, so this changes how relative paths resolve in
  // every thread.
  if (::chdir(p.c_str()) != 0) return plat::fail_errno(p, errno);
  return TRUE;
}
