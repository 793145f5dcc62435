// The installed program on a private X server.
#include "e2e_program.h"
#include "x11_shipped.h"

#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include "ox/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// As a user starts it: the installed program with its shipped configuration on a copy of the sample
// project, closed at its window.
TEST_F(x11_test, the_shipped_program_opens_the_sample_project_and_exits_with_0) {
  const std::string project = kit.folder() + "/sample.vpa";
  fs::copy_file(OX_SAMPLE_PROJECT, project);
  program_t varnu(VARNU_PROGRAM, server.name(), {project}, kit.folder() + "/out.txt",
                  {"OX_KELDA_PORT=" + e2e::free_port()});
  ASSERT_TRUE(varnu.started());
  HWND frame = nullptr;
  ASSERT_TRUE(wait_for([&] { return (frame = FindWindowA("oxw::app_frame", "Varnu [sample]")) != nullptr; }, 120))
      << "no main frame on the project appeared: " << varnu.output();
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(varnu.wait(120), 0);
  // The project plug-in's account of the opening, and nothing else.
  std::vector<std::string> lines;
  std::istringstream said(varnu.output());
  for (std::string line; std::getline(said, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << varnu.output();
  EXPECT_EQ(lines[0], "opening project : " + project);
  EXPECT_EQ(lines[1].rfind("dearchiving archive " + project + " to path ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Project file was written by Varnu 1.6.6a");
  EXPECT_EQ(lines[3].rfind("dearchiving took ", 0), 0u) << lines[3];
}

}  // namespace
