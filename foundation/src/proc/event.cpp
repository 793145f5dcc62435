/*
 * Wraps Win32 events and waits on handles, raising failed calls as exceptions that carry the last
 * error code. An event holds its handle from construction until its destructor closes it. The
 * waits differ in patience: one polls, one takes a limit in milliseconds, and one blocks until
 * some handle in a list is signalled. A small class that reads the Windows version uses the same
 * error handling.
 */
#include "quorin/windows/event.h"

#include "plat/win32.h"
#include "quorin/exception.h"

namespace quorin::windows {

event_t::event_t(event_state_t initial_state, event_reset_mode_t reset_mode, const char* name) {
  HANDLE h = CreateEventA(nullptr, reset_mode == manual_reset, initial_state == signalled, name);
  if (!h) throw windows_exception_t(QUORIN_FUNCTION, "Could not create event.", static_cast<int>(GetLastError()));
  handle_ = h;
  // When the named event exists already, CreateEventA succeeds by opening it, ignores the
  // requested reset mode and initial state, and sets this error code. It has to be read before
  // another API call replaces it.
  already_existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
}

event_t::~event_t() { CloseHandle(handle_); }

void event_t::signal_event(bool) {
  if (!SetEvent(handle_))
    throw windows_exception_t(QUORIN_FUNCTION, "Could not set/reset event.", static_cast<int>(GetLastError()));
}

void event_t::reset_event() {
  if (!ResetEvent(handle_))
    throw windows_exception_t(QUORIN_FUNCTION, "Could not reset event.", static_cast<int>(GetLastError()));
}

// The zero timeout makes this a poll, but it is still a wait: on an automatic-reset event a
// signalled answer consumes the signal, and the next check finds it not signalled.
waitable_handle_state_t waitable_handle_t::check_state() const {
  const DWORD result = WaitForSingleObject(handle_, 0);
  if (result == WAIT_OBJECT_0) return waitable_handle_state_t::signalled;
  if (result == WAIT_TIMEOUT) return waitable_handle_state_t::not_signalled;
  throw windows_exception_t(QUORIN_FUNCTION, "Wait for handle failed.", static_cast<int>(GetLastError()));
}

waitable_operation_result_t waitable_handle_t::wait_until_signalled(std::int32_t milliseconds) const {
  // A cast of -1 to DWORD would be INFINITE, so negative values are refused.
  if (milliseconds < 0) throw precondition_exception_t(QUORIN_FUNCTION, "Invalid wait timeout specified.");
  const DWORD result = WaitForSingleObject(handle_, static_cast<DWORD>(milliseconds));
  if (result == WAIT_OBJECT_0) return waitable_operation_result_t::signalled;
  if (result == WAIT_TIMEOUT) return waitable_operation_result_t::timed_out;
  throw windows_exception_t(QUORIN_FUNCTION, "Wait for event failed.", static_cast<int>(GetLastError()));
}

// Handles keep the order of objects, so the wait result is an index into it, the lowest one if
// several are signalled. The call fails for an empty list or for more than MAXIMUM_WAIT_OBJECTS
// (64) handles.
waitable_handle_t* waitable_handle_t::wait_until_any_signalled(const std::vector<waitable_handle_t*>& objects) {
  std::vector<HANDLE> handles;
  handles.reserve(objects.size());
  for (auto* object : objects) handles.push_back(object->handle_);
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) return objects[result - WAIT_OBJECT_0];
  throw windows_exception_t(QUORIN_FUNCTION, "Wait for handle failed.", static_cast<int>(GetLastError()));
}

os_version_info_t::os_version_info_t() {
  OSVERSIONINFOA info{};
  // GetVersionExA reads this field to tell which structure it was given, and fails if it is not
  // set.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info))
    throw windows_exception_t(QUORIN_FUNCTION, "Could not get OS version information.", static_cast<int>(GetLastError()));
  major_ = info.dwMajorVersion;
  minor_ = info.dwMinorVersion;
}

auto_reset_event_t::auto_reset_event_t(event_state_t initial_state, const char* name)
    : event_t(initial_state, automatic_reset, name) {}

}  // namespace quorin::windows
