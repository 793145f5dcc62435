/*
 * Builds the what() text of error_t as file:line: message, or as file: message when the line is
 * zero or negative.
 */
#include "dsp_tools/diagnostic.h"

namespace dsp_tools {

namespace {

std::string located(const std::string& file, int line, const std::string& message) {
  std::string text = file;
  if (line > 0) text += ":" + std::to_string(line);
  return text + ": " + message;
}

}  // namespace

error_t::error_t(const std::string& file, int line, const std::string& message)
    : std::runtime_error(located(file, line, message)), file_(file), line_(line), message_(message) {}

}  // namespace dsp_tools
