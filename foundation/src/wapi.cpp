/*
 * Turns the thread's last error into text and exceptions. The check functions throw exception_t,
 * which reads GetLastError itself, so they must follow the failed call before anything else
 * changes that value.
 */
#include "ox/wapi.h"

#include "plat/base.h"

namespace ox::wapi {

std::string error_text(int error_code) {
  LPSTR buffer = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(error_code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length >= 2 && buffer) text.assign(buffer, length - 2);  // drop the CR LF
  if (buffer) LocalFree(buffer);
  return text;
}

namespace {

std::string text_for(int code) {
  std::string text = error_text(code);
  // Codes without a system text still give a message, such as "WinAPI error# 424242".
  if (text.empty()) text = "WinAPI error# " + std::to_string(code);
  return text;
}

}  // namespace

std::string last_error_text() { return text_for(static_cast<int>(GetLastError())); }

exception_t::exception_t() : error_code_(static_cast<int>(GetLastError())) { set_message(text_for(error_code_)); }

// The code is saved before the message is built, since building it calls the system again.
exception_t::exception_t(const std::string& what) : error_code_(static_cast<int>(GetLastError())) {
  set_message(what + ": " + text_for(error_code_));
}

void check(bool ok) {
  if (!ok) throw exception_t();
}

void check(bool ok, const std::string& what) {
  if (!ok) throw exception_t(what);
}

void check(const void* pointer, const std::string& what) {
  if (!pointer) throw exception_t(what);
}

}  // namespace ox::wapi
