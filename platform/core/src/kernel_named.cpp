/*
 * Implements named objects as shared-mapped files whose flocks show whether a process still holds
 * them. Both create and open go through access_t::make, which first looks for a region already
 * live in this process. Otherwise it takes the folder lock and opens the file: if an exclusive
 * flock succeeds, the file is new or stale, and if not, map_existing checks and maps it.
 * Destroying the last reference to a region runs close, which removes the file if nobody else
 * holds it. The registry mutex is taken before the folder lock.
 */
#include "kernel_named.h"

#include "mapping_guard.h"

#include "plat/base.h"
#include "plat/kernel.h"
#include "plat/unique_fd.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace plat::named {

namespace {

constexpr std::uint32_t magic = 0x6f786b6fu;

struct header_t {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint64_t payload_size;
};

// The name as a file name: safe characters kept, the rest escaped; long names are cut and keep a
// hash of the whole so that they stay distinct.
std::string file_name_of(std::string_view name) {
  static const char* hex = "0123456789abcdef";
  // The prefix keeps object files apart from ".lock" in the same folder, and from the names "."
  // and "..".
  std::string out = "k_";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // A space becomes %20, so "a b" gives "k_a%20b". A slash is escaped too, which keeps the
      // file inside the folder.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 180) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    std::string tail = "~";
    for (int i = 60; i >= 0; i -= 4) tail += hex[(h >> i) & 15];
    // The result is 177 characters: 160 kept, the "~" and 16 hash digits. The hash covers the
    // unescaped name, including the part cut off.
    out = out.substr(0, 160) + tail;
  }
  return out;
}

// Win32 names may carry a session prefix; per user there is one namespace.
std::string_view strip_prefix(std::string_view name) {
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")})
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  return name;
}

// The objects' own folder; one that another user could reach is refused.
std::string folder() {
  std::string f = runtime_folder() + "/ox-kernel";
  if (mkdir(f.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + f);
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test. The mask 077 rejects permission bits for group or others.
  if (lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error(f + " is not private to this user");
  return f;
}

class folder_lock_t {
public:
  explicit folder_lock_t(const std::string& dir) {
    // The lock belongs to this open of the file and goes when fd_ closes, so the guard needs no
    // explicit unlock. Two guards in one process exclude each other as well.
    fd_.reset(::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_) throw std::runtime_error("cannot open the named-object lock in " + dir);
    while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

private:
  unique_fd_t fd_;
};

struct registry_t {
  std::mutex lock;
  // Weak, so the registry does not keep objects alive. An expired entry stays until the same key
  // is registered again.
  std::map<std::string, std::weak_ptr<region_t>> regions;
};

registry_t& registry() {
  static registry_t* r = new registry_t;  // regions may close during static destruction
  return *r;
}

DWORD error_of(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // ELOOP is what open reports when O_NOFOLLOW meets a symbolic link.
    case EACCES: case EPERM: case ELOOP: return ERROR_ACCESS_DENIED;
    case ENOMEM: case ENOSPC: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_HANDLE;
  }
}

}  // namespace

struct access_t {
  static result_t fail(DWORD code) {
    SetLastError(code);
    return {};
  }

  // Maps an object that some process holds; the caller holds the folder lock and a shared flock.
  static result_t map_existing(std::shared_ptr<region_t> r, kind_t kind) {
    struct stat st{};
    if (fstat(r->fd_.get(), &st) != 0 || static_cast<std::size_t>(st.st_size) < header_size) return fail(ERROR_INVALID_HANDLE);
    header_t h{};
    if (pread(r->fd_.get(), &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || h.magic != magic ||
        h.kind != static_cast<std::uint32_t>(kind))
      return fail(ERROR_INVALID_HANDLE);
    // The file is known to hold at least the header, so the subtraction cannot wrap. A 12288-byte
    // file allows a payload of up to 8192.
    if (h.payload_size > static_cast<std::uint64_t>(st.st_size) - header_size) return fail(ERROR_INVALID_HANDLE);
    r->payload_size_ = static_cast<std::size_t>(h.payload_size);
    r->length_ = header_size + r->payload_size_;
    void* base = mmap(nullptr, r->length_, PROT_READ | PROT_WRITE, MAP_SHARED, r->fd_.get(), 0);
    if (base == MAP_FAILED) return fail(ERROR_NOT_ENOUGH_MEMORY);
    r->base_ = base;
    mapping_guard::add(base, r->length_);  // the file is the peers' too: they may shrink it
    return {std::move(r), true};
  }

  static result_t make(const char* raw_name, kind_t kind, bool create, std::size_t payload_size, init_fn init,
                       void* context) {
    if (!raw_name || !*raw_name || std::strlen(raw_name) > MAX_PATH) return fail(ERROR_INVALID_NAME);
    std::string_view name = strip_prefix(raw_name);
    if (name.empty()) return fail(ERROR_INVALID_NAME);
    const std::string key = file_name_of(name);

    auto& reg = registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // One region per object and process: all handles here share one open file and one local()
    // state. A second open of the file would count as a separate holder for its locks.
    if (auto it = reg.regions.find(key); it != reg.regions.end()) {
      if (auto live = it->second.lock()) {
        if (live->kind_ != kind) return fail(ERROR_INVALID_HANDLE);
        return {live, true};
      }
    }

    try {
      return make_locked(key, kind, create, payload_size, init, context);
    } catch (const std::runtime_error&) {
      return fail(ERROR_ACCESS_DENIED);  // no private runtime folder to keep the object in
    }
  }

  // Called with the registry locked.
  static result_t make_locked(const std::string& key, kind_t kind, bool create, std::size_t payload_size,
                              init_fn init, void* context) {
    auto& reg = registry();
    const std::string dir = folder();
    // Declared before folder_guard because its destructor calls close, which takes the folder lock
    // through another open of the file. In the reverse order a failure return would wait for
    // itself forever.
    std::shared_ptr<region_t> r(new region_t);  // on failure released after the folder lock
    folder_lock_t folder_guard(dir);
    r->path_ = dir + "/" + key;
    r->kind_ = kind;
    r->fd_.reset(::open(r->path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
    if (!r->fd_) return fail(error_of(errno));
    struct stat st{};
    if (fstat(r->fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return fail(ERROR_ACCESS_DENIED);

    result_t result;
    // Holders keep a shared lock, so an exclusive one is granted only when there are none. LOCK_NB
    // turns the attempt into a test instead of a wait.
    if (flock(r->fd_.get(), LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: a stale file or a new one.
      if (!create) {
        unlink(r->path_.c_str());
        return fail(ERROR_FILE_NOT_FOUND);
      }
      r->payload_size_ = payload_size;
      r->length_ = header_size + payload_size;
      // Cutting to zero first discards a stale object's contents; growing the file again then
      // yields zero bytes.
      if (ftruncate(r->fd_.get(), 0) != 0 || ftruncate(r->fd_.get(), static_cast<off_t>(r->length_)) != 0)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
      void* base = mmap(nullptr, r->length_, PROT_READ | PROT_WRITE, MAP_SHARED, r->fd_.get(), 0);
      if (base == MAP_FAILED) return fail(ERROR_NOT_ENOUGH_MEMORY);
      r->base_ = base;
      mapping_guard::add(base, r->length_);
      auto* h = static_cast<header_t*>(base);
      h->kind = static_cast<std::uint32_t>(kind);
      h->payload_size = payload_size;
      if (init) init(*r, context);
      // Written last, after the state is initialised, since map_existing refuses a file without
      // it.
      h->magic = magic;
      flock(r->fd_.get(), LOCK_SH);  // the folder lock keeps the step from exclusive to shared private
      result = {r, false};
    } else {
      // This does not wait for the object's lifetime: exclusive locks are held briefly and under
      // the folder lock, which this call already has.
      flock(r->fd_.get(), LOCK_SH);
      result = map_existing(r, kind);
      if (!result.region) return result;
    }
    reg.regions[key] = result.region;
    return result;
  }

  static void close(region_t& r) {
    if (r.base_) {
      // The guard entry goes before the unmapping, while the address range still belongs to this
      // region.
      mapping_guard::remove(r.base_);
      munmap(r.base_, r.length_);
    }
    if (!r.fd_) return;
    try {
      folder_lock_t folder_guard(r.path_.substr(0, r.path_.rfind('/')));
      // base_ is not cleared by the unmapping and here tells that the object was really mapped, so
      // a failed open, such as one with the wrong kind, leaves the file alone. Getting the
      // exclusive lock means no other holder remains.
      if (r.base_ && flock(r.fd_.get(), LOCK_EX | LOCK_NB) == 0) unlink(r.path_.c_str());
    } catch (const std::exception&) {
      // The folder went away; the name goes with it.
    }
    r.fd_.reset();
  }
};

region_t::~region_t() { access_t::close(*this); }

// The payload size and init apply to a new object; an existing one comes back as it is, with
// existed set.
result_t create(const char* name, kind_t kind, std::size_t payload_size, init_fn init, void* context) {
  return access_t::make(name, kind, true, payload_size, init, context);
}

result_t open(const char* name, kind_t kind) { return access_t::make(name, kind, false, 0, nullptr, nullptr); }

void wake_all(std::uint32_t* word) {
  // The plain operation is used, not the private one, because waiters may be in other processes.
  syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void wait_while(std::uint32_t* word, std::uint32_t value, std::int64_t nanoseconds) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  ts.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  // The kernel sleeps only if the word still equals value, so a change made just before the call
  // is not missed. The timeout is relative: 1500000000 becomes 1 s and 500000000 ns. The result is
  // ignored, so callers must check their condition again.
  syscall(SYS_futex, word, FUTEX_WAIT, value, &ts, nullptr, 0);
}

}  // namespace plat::named
