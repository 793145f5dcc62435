// The real program on a private X server.
#include "e2e_program.h"

#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include "ox/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using e2e::program_t;
using e2e::wait_for;

class x11_test : public ::testing::Test {
protected:
  void SetUp() override {
    OX_REQUIRE_XVFB(server);
  }
  plat::testkit::xvfb_t server;
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

// As a user starts it: the shipped personality, the sample design, closed at its window.
TEST_F(x11_test, the_shipped_personality_opens_the_sample_and_exits_with_0) {
  const std::string design = kit.folder() + "/sample.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  program_t varnu(VARNU_PROGRAM, server.name(), {"/open=" + design}, kit.folder() + "/out.txt");
  ASSERT_TRUE(varnu.started());
  HWND frame = nullptr;
  ASSERT_TRUE(wait_for([&] { return (frame = FindWindowA("oxw::app_frame", "Varnu")) != nullptr; }, 120))
      << "no main frame appeared";
  ASSERT_TRUE(wait_for([&] { return varnu.output().find('\n') != std::string::npos; }, 120)) << "the sample never opened";
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(varnu.wait(120), 0);
  EXPECT_EQ(varnu.output(), "Project file was written by Varnu 1.6.6a\n");
}

}  // namespace
