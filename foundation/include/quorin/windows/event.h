// The Windows wrappers' waitable base and events.
#pragma once

#include "plat/types.h"

namespace quorin::windows {

enum event_state_t { not_signalled = 0, signalled = 1 };
enum event_reset_mode_t { manual_reset = 0, automatic_reset = 1 };

// A Win32 handle and whether the named object existed before. Each derived class closes its own
// handle; this base does not.
class waitable_handle_t {
public:
  virtual ~waitable_handle_t() = default;

  HANDLE handle() const { return handle_; }
  bool already_existed() const { return already_existed_; }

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
};

class auto_reset_event_t : public event_t {
public:
  auto_reset_event_t(event_state_t initial_state, const char* name);
  ~auto_reset_event_t() override = default;
};

}  // namespace quorin::windows
