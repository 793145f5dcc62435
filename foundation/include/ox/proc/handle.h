// The owner of one kernel handle.
#pragma once

#include "plat/types.h"

#include <utility>

namespace ox::proc {

class handle_t {
public:
  handle_t() = default;
  explicit handle_t(HANDLE handle) : handle_(handle) {}
  handle_t(handle_t&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  handle_t& operator=(handle_t&& other) noexcept;
  handle_t(const handle_t&) = delete;
  handle_t& operator=(const handle_t&) = delete;
  ~handle_t();

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the handle held so far and holds the new one.
  void assign(HANDLE handle);

  // Event operations; failures raise ox::wapi::exception_t.
  void set();
  void reset();
  // True when the handle was signalled within the time; WAIT_FAILED raises ox::wapi::exception_t.
  bool wait(DWORD milliseconds);

private:
  HANDLE handle_ = nullptr;
};

// A manual- or automatic-reset event, unnamed; failure raises ox::wapi::exception_t.
HANDLE create_event(bool manual_reset, bool initially_set);

}  // namespace ox::proc
