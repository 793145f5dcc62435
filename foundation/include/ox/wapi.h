// Failures of Win32 calls that report through the thread's last-error value.
#pragma once

#include "ox/exception.h"

#include <string>

namespace ox::wapi {

// The system's message for the code without its trailing line break; empty when there is none.
std::string error_text(int error_code);
// error_text of the last-error value, or "WinAPI error# <code>" when the system has no text.
std::string last_error_text();

class exception_t : public ox::exception_t {
public:
  // Message: last_error_text(). Both constructors capture the last-error value first.
  exception_t();
  // Message: what + ": " + last_error_text().
  explicit exception_t(const std::string& what);
  explicit exception_t(const char* what) : exception_t(std::string(what ? what : "")) {}

  int error_code() const { return error_code_; }

private:
  int error_code_ = 0;
};

// Called right after a Win32 call with its success, while the last-error value is still the call's.
void check(bool ok);
void check(bool ok, const std::string& what);
// For pointers returned by the run-time library's file functions.
void check(const void* pointer, const std::string& what);

}  // namespace ox::wapi

// The plug-ins' name for the same failure.
namespace ox::pos {
using exception_t = ox::wapi::exception_t;
}  // namespace ox::pos
