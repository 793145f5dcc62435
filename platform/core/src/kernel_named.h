// Named kernel objects shared by the processes of one user.
//
// Each named object is a file in the user's runtime folder, mapped shared. A process that holds a
// handle keeps the file open with a shared flock; an object exists while some live process holds
// such a lock, because the kernel drops the locks of a process that ends however it ends. Every
// create, open and close runs under an exclusive flock on the folder's lock file, so "does anyone
// hold it" and the action taken on the answer are one step. A file that nobody holds is stale: the
// next create initialises it afresh and the next open or close removes it.
#pragma once

#include "plat/unique_fd.h"

#include "plat/types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace plat::named {

enum class kind_t : std::uint32_t { event = 1, mutex = 2, semaphore = 3, mapping = 4 };

// Bytes before a mapping's view, so the view starts page-aligned. Synchronisation objects keep
// their state in this header page at state_offset.
inline constexpr std::size_t header_size = 4096;
inline constexpr std::size_t state_offset = 64;

class region_t {
public:
  ~region_t();
  region_t(const region_t&) = delete;
  region_t& operator=(const region_t&) = delete;

  void* state() const { return static_cast<char*>(base_) + state_offset; }
  void* payload() const { return static_cast<char*>(base_) + header_size; }
  std::size_t payload_size() const { return payload_size_; }
  kind_t kind() const { return kind_; }
  // The object's file, open (and shared-locked) while the region lives; a lock taken on it with
  // F_OFD_SETLK belongs to this process's open of the file, whatever its pid.
  int fd() const { return fd_.get(); }

  // This process's own state that goes with the object, one for all its handles here (a named
  // mutex's owner within the process): the one they share while any lives, else made by `make`.
  template <class T, class Make>
  std::shared_ptr<T> local(Make make) {
    std::lock_guard<std::mutex> guard(local_lock_);
    std::shared_ptr<T> have = std::static_pointer_cast<T>(local_.lock());
    if (!have) {
      have = make();
      local_ = have;
    }
    return have;
  }

private:
  friend struct access_t;
  region_t() = default;
  std::string path_;
  unique_fd_t fd_;
  void* base_ = nullptr;
  std::size_t length_ = 0;
  std::size_t payload_size_ = 0;
  kind_t kind_ = kind_t::event;
  std::mutex local_lock_;
  std::weak_ptr<void> local_;
};

// Initialises a freshly created object's state (in the header page) and payload.
using init_fn = void (*)(region_t& region, void* context);

struct result_t {
  std::shared_ptr<region_t> region;  // null on failure, with the last error set
  bool existed = false;
};

// Creates the object or opens the existing one. Another kind under the name fails with
// ERROR_INVALID_HANDLE; a bad name with ERROR_INVALID_NAME.
result_t create(const char* name, kind_t kind, std::size_t payload_size, init_fn init, void* context);
// Opens an existing object; ERROR_FILE_NOT_FOUND when no live process holds one.
result_t open(const char* name, kind_t kind);

// Wake and wait for words in shared memory, across processes.
void wake_all(std::uint32_t* word);
void wait_while(std::uint32_t* word, std::uint32_t value, std::int64_t nanoseconds);

}  // namespace plat::named
