// The shipped program (shipped layout, default personality) on a copy of the sample project under
// private X servers of common small screens: the main frame and every floater that its menus show
// lie wholly on the screen, where a user can see and use them.
#include "x11_shipped.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using e2e::x11_client_t;

class x11_screen_test : public e2e::startup_fixture_t, public ::testing::WithParamInterface<const char*> {
protected:
  // Empty when the X window lies on the screen, else what it covers.
  static std::string off_screen(x11_client_t& x, Window w, int width, int height) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x.display(), w, &a)) return "gone";
    const POINT at = x.on_root(w, {0, 0});
    if (at.x >= 0 && at.y >= 0 && at.x + a.width <= width && at.y + a.height <= height) return {};
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(at.x) + "+" +
           std::to_string(at.y);
  }
};

TEST_P(x11_screen_test, the_frame_and_every_floater_the_menus_show_lie_on_the_screen) {
  const std::string size = GetParam();
  const int width = std::stoi(size), height = std::stoi(size.substr(size.find('x') + 1));
  plat::testkit::xvfb_t server(60, "Xvfb", (size + "x24").c_str());
  OX_REQUIRE_XVFB(server);
  const std::string project = kit.folder() + "/sample.vpa";
  std::filesystem::copy_file(OX_SAMPLE_PROJECT, project);
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  setenv("OX_KELDA_PORT", e2e::free_port().c_str(), 1);
  e2e::program_t varnu(VARNU_PROGRAM, server.name(), {project}, kit.folder() + "/varnu.txt");
  unsetenv("OX_KELDA_PORT");
  ASSERT_TRUE(varnu.started());
  ASSERT_EQ(e2e::wait_project_ready(varnu, "Varnu [sample]", e2e::design_read(varnu)), "") << varnu.output();
  Window frame = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (frame = x.find("Varnu [sample]")) != 0; }, 60))
      << varnu.output() << x.shown_windows();
  EXPECT_EQ(off_screen(x, frame, width, height), "") << "the main frame";

  // Each floater by its menu entry, unless it shows already (a toggle would hide it).
  struct floater_t {
    const char* title;
    KeySym menu, entry;
  } floaters[] = {
      {"Page Editor", XK_w, XK_e}, {"Properties", XK_w, XK_t}, {"Panel", XK_w, XK_l},
      {"Colors", XK_w, XK_c},      {"Tools", XK_t, XK_b},      {"Layers", XK_l, XK_e},
  };
  for (const auto& f : floaters) {
    Window w = x.find(f.title);
    if (!w) {
      // The frame takes the keys again: a floater the menu showed came up active.
      x.click(frame, {400, 8});
      ASSERT_TRUE(x.open_menu(frame, f.menu)) << f.title << ": the menu did not open\n" << x.shown_windows();
      x.press(frame, f.entry);
      EXPECT_TRUE(e2e::wait_for([&] { return (w = x.find(f.title)) != 0; }, 60))
          << f.title << " did not show\n"
          << x.shown_windows();
    }
    if (w) {
      EXPECT_EQ(off_screen(x, w, width, height), "") << f.title << " on " << size;
    }
  }
  PostMessageA(FindWindowA("oxw::app_frame", nullptr), WM_CLOSE, 0, 0);
  EXPECT_EQ(varnu.wait(120), 0) << varnu.output();
}

INSTANTIATE_TEST_SUITE_P(screens, x11_screen_test, ::testing::Values("1024x768", "1280x800"));

}  // namespace
