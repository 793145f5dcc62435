// Errors of the tool-chain stand-in: every rejected input names its file and, where one applies,
// its line.
#pragma once

#include <stdexcept>
#include <string>

namespace dsp_tools {

// what() is "file:line: message", or "file: message" when line is 0.
class error_t : public std::runtime_error {
public:
  error_t(const std::string& file, int line, const std::string& message);

  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& message() const { return message_; }

private:
  std::string file_;
  int line_;
  std::string message_;
};

}  // namespace dsp_tools
