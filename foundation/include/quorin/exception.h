// Exceptions that name the failing function by its full signature, and the Win32 one that adds
// the system's text of the error code.
#pragma once

#include "ox/exception.h"

#include <string>

// The full signature of the enclosing function, for the function argument.
#define QUORIN_FUNCTION (__PRETTY_FUNCTION__)

namespace quorin {

class exception_t : public ox::exception_t {
public:
  // Message: "Error: " + text + "\nFunction: " + function + "\n" + details.
  exception_t(const std::string& function, const std::string& text, const std::string& details);
  // The short form, without a details line: "Error: " + text + "\nFunction: " + function.
  exception_t(const std::string& function, const std::string& text);

  const std::string& text() const { return text_; }
  const std::string& function() const { return function_; }

private:
  std::string text_;
  std::string function_;
};

class precondition_exception_t : public exception_t {
public:
  precondition_exception_t(const std::string& function, const std::string& condition);

  const std::string& condition() const { return condition_; }

private:
  std::string condition_;
};

// Carries a failure from another thread: details "Nested Exception: " + the nested text.
class composite_exception_t : public exception_t {
public:
  composite_exception_t(const std::string& function, const std::string& text, const exception_t& nested);

  const exception_t& nested() const { return nested_; }

private:
  exception_t nested_;
};

namespace windows {

// The system's message for a Win32 code with white space trimmed at both ends, or
// "Could not format system message for error: <code>" when the system has none.
std::string system_message_text(int error_code);

class windows_exception_t : public quorin::exception_t {
public:
  // Details: "Error Code: <code>\nDescription: <system text>".
  windows_exception_t(const std::string& function, const std::string& text, int error_code);

  int error_code() const { return error_code_; }
  const std::string& system_text() const { return system_text_; }

private:
  windows_exception_t(const std::string& function, const std::string& text, int error_code, std::string system_text);

  int error_code_;
  std::string system_text_;
};

}  // namespace windows
}  // namespace quorin
