/*
 * Builds the message texts of the exception family, in which each class adds its details below the
 * common "Error" and "Function" lines. A composite appends the full text of the exception it
 * wraps, and the Windows variant appends an error code with the system's description of it.
 */
#include "quorin/exception.h"

#include "plat/base.h"

#include <string_view>

namespace quorin {

exception_t::exception_t(const std::string& function, const std::string& text, const std::string& details)
    : ox::exception_t("Error: " + text + "\nFunction: " + function + "\n" + details), text_(text),
      function_(function) {}

exception_t::exception_t(const std::string& function, const std::string& text)
    : ox::exception_t("Error: " + text + "\nFunction: " + function), text_(text), function_(function) {}

composite_exception_t::composite_exception_t(const std::string& function, const std::string& text,
                                             const exception_t& nested)
    : exception_t(function, text, std::string("Nested Exception: ") + nested.what()), nested_(nested) {}

precondition_exception_t::precondition_exception_t(const std::string& function, const std::string& condition)
    : exception_t(function, "Precondition error.", "Precondition: " + condition), condition_(condition) {}

namespace windows {

std::string system_message_text(int error_code) {
  LPSTR buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 in place, as there
  // are no arguments to fill them.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(error_code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) return "Could not format system message for error: " + std::to_string(error_code);
  std::string text(buffer, length);
  LocalFree(buffer);
  // System messages usually end in a line break, which would otherwise split the composed
  // exception text.
  constexpr std::string_view space = " \t\n\v\f\r";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

windows_exception_t::windows_exception_t(const std::string& function, const std::string& text, int error_code)
    : windows_exception_t(function, text, error_code, system_message_text(error_code)) {}

// Takes the description as a parameter so that it is looked up once for both the message and the
// member. The base class is initialised first, so the message is built before system_text is moved
// from.
windows_exception_t::windows_exception_t(const std::string& function, const std::string& text, int error_code,
                                         std::string system_text)
    : exception_t(function, text, "Error Code: " + std::to_string(error_code) + "\nDescription: " + system_text),
      error_code_(error_code), system_text_(std::move(system_text)) {}

}  // namespace windows
}  // namespace quorin
