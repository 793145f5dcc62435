// What the kiosk tests share: an isolated session, the console captured, polling with a real-time
// limit, and the wall-panel stand-in run as a separate process.
#pragma once

#include "ox/console.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace kiosk_test {

// ox::console into a string while it lives; safe to read once the writers have stopped.
class console_capture_t {
public:
  console_capture_t() : saved_(ox::console.rdbuf(text_.rdbuf())) {}
  ~console_capture_t() { ox::console.rdbuf(saved_); }
  std::string text() const { return text_.str(); }

private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

// Polls until the condition holds or the real-time limit passes; each round runs between().
inline bool eventually(const std::function<bool()>& condition, int limit_ms = 10000,
                       const std::function<void()>& between = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (between) between();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// Runs wall_panel_client with the blank-separated arguments (each quoted for the shell); the
// future gives its standard output.
inline std::future<std::string> run_client(const std::string& steps) {
  std::string arguments;
  std::istringstream in(steps);
  for (std::string step; in >> step;) arguments += " '" + step + "'";
  return std::async(std::launch::async, [arguments] {
    std::string output;
    FILE* f = ::popen((std::string(WALL_PANEL_CLIENT) + " " + arguments).c_str(), "r");
    if (!f) return std::string("popen failed");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) output += buffer;
    ::pclose(f);
    return output;
  });
}

inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace kiosk_test
