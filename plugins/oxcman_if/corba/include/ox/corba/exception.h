// A CORBA system failure (time-out, lost connection, bad reference). Deliberately not an
// ox::exception_t: callers tell a lost link from a refusal by the server by catching the two apart.
#pragma once

#include <exception>
#include <string>

namespace ox::corba {

class exception_t : public std::exception {
public:
  explicit exception_t(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_;
};

}  // namespace ox::corba
