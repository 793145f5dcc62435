#include "quorin/windows/event.h"

#include "plat/win32.h"
#include "quorin/exception.h"

namespace quorin::windows {

event_t::event_t(event_state_t initial_state, event_reset_mode_t reset_mode, const char* name) {
  HANDLE h = CreateEventA(nullptr, reset_mode == manual_reset, initial_state == signalled, name);
  if (!h) throw windows_exception_t(QUORIN_FUNCTION, "Could not create event.", static_cast<int>(GetLastError()));
  handle_ = h;
  already_existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
}

event_t::~event_t() { CloseHandle(handle_); }

auto_reset_event_t::auto_reset_event_t(event_state_t initial_state, const char* name)
    : event_t(initial_state, automatic_reset, name) {}

}  // namespace quorin::windows
