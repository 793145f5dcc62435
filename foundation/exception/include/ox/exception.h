// The root of every exception the system throws. Layers catch ox::exception_t by reference at
// their edges and show or log what(). Header-only, so the platform layer can throw it too.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace ox {

class exception_t : public std::exception {
public:
  exception_t() = default;
  explicit exception_t(std::string message) : message_(std::move(message)) {}
  // A lone character string is the message as it stands, never a format: texts from outside
  // (file names, peer answers) can hold '%'.
  exception_t(const char* message) : message_(message ? message : "") {}
  // printf-style message, cut to 511 characters.
  template <class A, class... Rest>
  exception_t(const char* format, A&& a, Rest&&... rest)
      : message_(format_message(format, std::forward<A>(a), std::forward<Rest>(rest)...)) {}

  const char* what() const noexcept override { return message_.c_str(); }

protected:
  void set_message(std::string message) { message_ = std::move(message); }

  // Formats into a 512-character buffer; longer output keeps its first 511 characters.
  static std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
  }

private:
  std::string message_;
};

}  // namespace ox
