// Pipe names to instance slots: hashed keys, socket addresses of any path length, and the locks
// that claim a slot. Slot locks are open-file-description locks, which another process can test
// without taking them; claims are made one at a time under a lock on "<key>.lock".
#include "named_pipe_slots.h"

#include "plat/base.h"
#include "plat/kernel.h"
#include "plat/named_pipe.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace plat::pipe_slots {

namespace {

constexpr char pipe_prefix[] = "\\\\.\\pipe\\";

// Sixteen digits padded with zeros, plus the NUL, fill the buffer exactly, so every key has the
// same length.
std::string hex64(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// FNV-1a: a short, fixed-length file name for a name of up to 200 characters.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Opens read-write because a write lock needs a writable descriptor. Without `create` a missing
// file gives -1, which callers take as a slot never used.
int open_lock(const std::string& path, bool create) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
}

// Start and length stay zero, which covers the file to its end whatever its size; `l_pid` must
// also be zero for the F_OFD_ commands.
struct flock whole_file(short type) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

// The kernel overwrites `l` with a conflicting lock or sets its type to F_UNLCK. Each open makes
// its own file description, so a slot claimed elsewhere in this same process counts as held too.
bool held_by_another(int fd) {
  struct flock l = whole_file(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// The instance count a live server allows, written in its lock file.
DWORD recorded_limit(int fd) {
  char text[8] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  const long v = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  return v >= 1 && v <= max_slots ? static_cast<DWORD>(v) : static_cast<DWORD>(max_slots);
}

}  // namespace

std::optional<name_t> parse(const char* name) {
  const std::size_t prefix = sizeof pipe_prefix - 1;
  if (!name || ::strncasecmp(name, pipe_prefix, prefix) != 0) return std::nullopt;
  std::string base = name + prefix;
  if (base.empty() || base.size() > 200 || base.find_first_of("/\\") != std::string::npos) return std::nullopt;
  for (char& c : base) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    // Folded before hashing, so "Foo" and "foo" get one key; only ASCII letters change.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  name_t out{runtime_folder() + "/ox-pipe", hex64(fnv1a(base))};
  if (::mkdir(out.folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return out;
}

address_t::address_t(const std::string& folder, const std::string& path) {
  address_.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating NUL.
  if (path.size() < sizeof address_.sun_path) {
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    ok_ = true;
    return;
  }
  if (path.compare(0, folder.size() + 1, folder + "/") != 0) return;
  // Kept as a member because the short path below resolves only while this descriptor is open.
  folder_fd_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd_) return;
  const std::string short_path =
      "/proc/self/fd/" + std::to_string(folder_fd_.get()) + "/" + path.substr(folder.size() + 1);
  if (short_path.size() >= sizeof address_.sun_path) return;
  std::memcpy(address_.sun_path, short_path.c_str(), short_path.size() + 1);
  ok_ = true;
}

bool slot_exists(const name_t& name, int slot) { return ::access(name.lock(slot).c_str(), F_OK) == 0; }

bool slot_live(const name_t& name, int slot) {
  unique_fd_t fd(open_lock(name.lock(slot), false));
  return fd.get() >= 0 && held_by_another(fd.get());
}

claim_t claim(const name_t& name, DWORD max_instances) {
  claim_t out;
  // Held until return, so counting, choosing and locking are one step among claimants; otherwise
  // two servers could pick the same free slot or both pass the limit.
  unique_fd_t guard(open_lock(name.folder + "/" + name.key + ".lock", true));
  if (guard.get() < 0 || ::flock(guard.get(), LOCK_EX) != 0) {
    out.error = ERROR_ACCESS_DENIED;
    return out;
  }
  DWORD live = 0, limit = 0;
  unique_fd_t chosen;
  int slot = 0;
  for (; slot < max_slots; ++slot) {
    // Closing this probe leaves a server's lock alone, even one in this process; a classic POSIX
    // record lock would be dropped by it.
    unique_fd_t fd(open_lock(name.lock(slot), false));
    if (fd.get() < 0) break;  // past the slots ever used
    if (held_by_another(fd.get())) {
      if (live++ == 0) limit = recorded_limit(fd.get());
    } else if (out.slot < 0) {
      out.slot = slot;
      chosen.reset(fd.release());
    }
  }
  // With a recorded limit of 3 and slots 0 and 2 live, 2 < 3 and slot 1 is claimed; a third live
  // one makes it busy. The second test is for 255 existing files with none free.
  if (live >= (live ? limit : max_instances) || (out.slot < 0 && slot == max_slots)) {
    out.slot = -1;
    out.error = ERROR_PIPE_BUSY;
    return out;
  }
  // `slot` is the first missing file here, so creating it leaves no gap in the sequence.
  if (out.slot < 0) {
    out.slot = slot;
    chosen.reset(open_lock(name.lock(slot), true));
  }
  struct flock l = whole_file(F_WRLCK);
  const std::string limit_text = std::to_string(live ? limit : max_instances);
  // Locked before the old text is touched, and emptied before writing: "12" over a dead server's
  // "255" would otherwise read as 125.
  if (chosen.get() < 0 || ::fcntl(chosen.get(), F_OFD_SETLK, &l) != 0 || ::ftruncate(chosen.get(), 0) != 0 ||
      ::pwrite(chosen.get(), limit_text.data(), limit_text.size(), 0) != static_cast<ssize_t>(limit_text.size())) {
    out.slot = -1;
    out.error = ERROR_ACCESS_DENIED;
    return out;
  }
  out.lock_fd = std::move(chosen);
  return out;
}

}  // namespace plat::pipe_slots
