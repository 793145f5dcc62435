// The Windows wrappers' waitable base and events.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <vector>

namespace quorin::windows {

enum event_state_t { not_signalled = 0, signalled = 1 };
enum event_reset_mode_t { manual_reset = 0, automatic_reset = 1 };
enum class waitable_handle_state_t { not_signalled = 0, signalled = 1 };
enum class waitable_operation_result_t { signalled, timed_out };

// A Win32 handle and whether the named object existed before. Each derived class closes its own
// handle; this base does not.
class waitable_handle_t {
public:
  virtual ~waitable_handle_t() = default;

  HANDLE handle() const { return handle_; }
  bool already_existed() const { return already_existed_; }

  // A look without waiting. Throws windows_exception_t "Wait for handle failed.".
  waitable_handle_state_t check_state() const;
  // A negative time-out throws precondition_exception_t "Invalid wait timeout specified."; a
  // failed wait windows_exception_t "Wait for event failed.".
  waitable_operation_result_t wait_until_signalled(std::int32_t milliseconds) const;
  // Waits without time-out for any of the objects (at most 64) and returns the one the wait
  // reports (the first signalled in the given order). Throws "Wait for handle failed.".
  static waitable_handle_t* wait_until_any_signalled(const std::vector<waitable_handle_t*>& objects);

protected:
  waitable_handle_t() = default;
  waitable_handle_t(const waitable_handle_t&) = delete;
  waitable_handle_t& operator=(const waitable_handle_t&) = delete;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool already_existed_ = false;
};

class event_t : public waitable_handle_t {
public:
  // A null name makes an unnamed event. Throws windows_exception_t "Could not create event.".
  event_t(event_state_t initial_state, event_reset_mode_t reset_mode, const char* name);
  ~event_t() override;

  // Throws windows_exception_t "Could not set/reset event." / "Could not reset event.".
  void signal_event(bool = true);
  void reset_event();
};

class manual_reset_event_t : public event_t {
public:
  explicit manual_reset_event_t(event_state_t initial_state) : event_t(initial_state, manual_reset, nullptr) {}
  ~manual_reset_event_t() override = default;
};

class auto_reset_event_t : public event_t {
public:
  auto_reset_event_t(event_state_t initial_state, const char* name);
  ~auto_reset_event_t() override = default;
};

// The running system's version, or a fixed one for comparisons.
class os_version_info_t {
public:
  // Throws windows_exception_t "Could not get OS version information.".
  os_version_info_t();
  os_version_info_t(std::uint32_t major, std::uint32_t minor) : major_(major), minor_(minor) {}
  virtual ~os_version_info_t() = default;

  std::uint32_t major() const { return major_; }
  std::uint32_t minor() const { return minor_; }
  bool at_least(const os_version_info_t& other) const {
    return major_ > other.major_ || (major_ == other.major_ && minor_ >= other.minor_);
  }

private:
  std::uint32_t major_ = 0;
  std::uint32_t minor_ = 0;
};

}  // namespace quorin::windows
