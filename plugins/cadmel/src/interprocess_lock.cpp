#include "quorin/windows/interprocess_lock.h"

#include "ox/exception.h"
#include "plat/kernel.h"

#include <boost/interprocess/sync/file_lock.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace quorin::windows {

namespace {

// A file lock is held per process, so the process's own threads queue here first.
std::mutex& process_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

struct interprocess_lock_t::held_t {
  std::unique_lock<std::mutex> in_process{process_lock()};
  boost::interprocess::file_lock file;
};

std::string interprocess_lock_t::path_of(const std::string& name) { return plat::runtime_folder() + "/" + name; }

interprocess_lock_t::interprocess_lock_t(const std::string& name) : held_(std::make_unique<held_t>()) {
  const std::string path = path_of(name);
  // Made before the lock is taken: closing any descriptor of the file drops the process's lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw ox::exception_t("Could not open the pipe lock file " + path);
  ::close(fd);
  try {
    held_->file = boost::interprocess::file_lock(path.c_str());
    held_->file.lock();
  } catch (const boost::interprocess::interprocess_exception& e) {
    throw ox::exception_t("Could not lock " + path + ": " + e.what());
  }
}

interprocess_lock_t::~interprocess_lock_t() {
  try {
    held_->file.unlock();
  } catch (...) {
    // the lock goes with the file's descriptor below
  }
}

}  // namespace quorin::windows
