// The lock that serialises creating, disconnecting and closing the kiosk pipe across threads and
// processes: a file lock on "<runtime>/varnu_named_pipe_interprocess_mutex" (freed by the system
// when its holder dies) taken under an in-process mutex (a file lock does not exclude the
// process's own threads).
#pragma once

#include <memory>
#include <string>

namespace quorin::windows {

class interprocess_lock_t {
public:
  // Blocks until held. Throws ox::exception_t when the lock file cannot be made or locked.
  explicit interprocess_lock_t(const std::string& name = "varnu_named_pipe_interprocess_mutex");
  ~interprocess_lock_t();
  interprocess_lock_t(const interprocess_lock_t&) = delete;
  interprocess_lock_t& operator=(const interprocess_lock_t&) = delete;

  // The lock file's path for a name.
  static std::string path_of(const std::string& name);

private:
  struct held_t;
  std::unique_ptr<held_t> held_;
};

}  // namespace quorin::windows
