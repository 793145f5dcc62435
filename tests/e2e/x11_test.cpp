// The installed program on a private X server.
#include "x11_shipped.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class x11_test : public e2e::shipped_fixture_t {};

// As a user starts it: the installed program with its shipped configuration on a copy of the sample
// project, closed at its window.
TEST_F(x11_test, the_shipped_program_opens_the_sample_project_and_exits_with_0) {
  e2e::x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window shown = 0;
  const std::unique_ptr<e2e::program_t> varnu = start(x, shown, "out");
  ASSERT_NE(shown, 0u) << varnu->output();
  const HWND frame = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(varnu->wait(120), 0);
  // The project plug-in's account of the opening, and nothing else.
  std::vector<std::string> lines;
  std::istringstream said(varnu->output());
  for (std::string line; std::getline(said, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << varnu->output();
  EXPECT_EQ(lines[0], "opening project : " + project);
  EXPECT_EQ(lines[1].rfind("dearchiving archive " + project + " to path ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Project file was written by Varnu 1.6.6a");
  EXPECT_EQ(lines[3].rfind("dearchiving took ", 0), 0u) << lines[3];
}

}  // namespace
