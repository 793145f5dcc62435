// What both inspection stand-ins share: one line per run appended to the file named by the
// environment variable OX_DEBUG_VIEWER_LOG (nothing without it): the program's name and each
// argument in brackets, then any notes of the run.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace debug_viewer {

inline std::string arguments_line(const char* program, int argc, char** argv) {
  std::string line = program;
  for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  return line;
}

inline void log_line(const std::string& line) {
  const char* file = std::getenv("OX_DEBUG_VIEWER_LOG");
  if (file && *file) std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace debug_viewer
