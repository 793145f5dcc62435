/*
 * Gives a Win32 handle one owner, which closes it on destruction or when another is assigned, with
 * null meaning none; event operations and waiting build on it.
 */
#include "ox/proc/handle.h"

#include "ox/wapi.h"
#include "plat/win32.h"

namespace ox::proc {

handle_t& handle_t::operator=(handle_t&& other) noexcept {
  if (this != &other) assign(std::exchange(other.handle_, nullptr));
  return *this;
}

handle_t::~handle_t() {
  if (handle_) CloseHandle(handle_);
}

void handle_t::assign(HANDLE handle) {
  if (handle_) CloseHandle(handle_);
  handle_ = handle;
}

void handle_t::set() { wapi::check(SetEvent(handle_) != FALSE); }

void handle_t::reset() { wapi::check(ResetEvent(handle_) != FALSE); }

bool handle_t::wait(DWORD milliseconds) {
  const DWORD result = WaitForSingleObject(handle_, milliseconds);
  if (result == WAIT_FAILED) throw wapi::exception_t();
  // An abandoned mutex still passes to the waiter, so it counts as acquired; false means only a
  // timeout.
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

// The caller owns the returned handle.
HANDLE create_event(bool manual_reset, bool initially_set) {
  HANDLE h = CreateEventA(nullptr, manual_reset, initially_set, nullptr);
  wapi::check(h != nullptr);
  return h;
}

}  // namespace ox::proc
