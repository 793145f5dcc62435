// The shell tests' fixture: an isolated window-system session with the framework's registered
// messages mapped in it, empty settings stores, and condemned windows deleted after the session
// has destroyed what was left.
#pragma once

#include "app/settings.h"
#include "tmr/timer.h"
#include "win/idle.h"
#include "win/window.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <string>

namespace shell_test {

class fixture_t : public ::testing::Test {
protected:
  fixture_t() {
    win::register_messages();
    tmr::reset_idle_interval();
    app::personality.clear();
    app::preferences.clear();
  }

  // Console lines written while the function runs.
  template <class F>
  static std::string console_of(F&& run) {
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    run();
    ox::console.flush();
    return ::testing::internal::GetCapturedStdout();
  }

  // A pattern for the test kit's scripted answers that matches exactly the text.
  static std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
      pattern += c;
    }
    return pattern + "$";
  }

private:
  struct cleanup_t {
    ~cleanup_t() { win::delete_condemned(); }
  } cleanup_;  // declared before the session: runs after it

protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace shell_test
