// The shipped program's floating windows on a desktop: under a private X server of 1280x800 with a
// window manager (openbox), the Page Editor and the Properties window (Window > Properties) come back
// where they were, at their size, when the frame is minimised as a task bar does it and restored a
// while later; they hide and show there through the Window menu, the preferences keep that place,
// and the next start shows them there again.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "plat/xvfb_wm.h"

#include <X11/Xutil.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using e2e::x11_client_t;

// Where a top-level X window shows on the screen, its client area in root coordinates.
struct shown_at_t {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const shown_at_t&) const = default;
};
std::string text(const shown_at_t& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) + "+" + std::to_string(s.y);
}

// The program's floaters of the scenario, by title, and their preference sections.
struct floater_t {
  const char* title;
  const char* section;
};
constexpr floater_t floaters[] = {{"Page Editor", "page_editor_floater"}, {"Properties", "property_editor_floater"}};

class x11_floaters_test : public e2e::shipped_fixture_t {
protected:
  x11_floaters_test() : shipped_fixture_t("1280x800x24") {}
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
  }

  // Where the viewable window titled so shows; nothing when none is viewable.
  std::optional<shown_at_t> shown(const char* title) {
    const Window w = x.find(title);
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(x.display(), w, &a)) return std::nullopt;
    const POINT at = x.on_root(w, {0, 0});
    return shown_at_t{at.x, at.y, a.width, a.height};
  }
  // Each floater's place, once two looks in a row agree (the window manager places a window it maps).
  bool both_shown(std::vector<shown_at_t>& out) {
    std::vector<shown_at_t> last;
    return e2e::wait_for(
        [&] {
          x11_client_t::pause(300);  // the looks apart: no move between them (an absence)
          std::vector<shown_at_t> now;
          for (const floater_t& f : floaters)
            if (const auto s = shown(f.title)) now.push_back(*s);
          const bool same = now.size() == std::size(floaters) && now == last;
          last = now;
          if (same) out = now;
          return same;
        },
        60);
  }
  // Waits until each floater shows at its place; says where they are when not.
  void expect_back(const std::vector<shown_at_t>& places, const char* when) {
    const bool back = e2e::wait_for(
        [&] {
          for (std::size_t i = 0; i < places.size(); ++i)
            if (shown(floaters[i].title) != places[i]) return false;
          return true;
        },
        60);
    std::string seen;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const auto s = shown(floaters[i].title);
      seen += std::string(floaters[i].title) + " " + (s ? text(*s) : "not shown") + " (was " + text(places[i]) + "); ";
    }
    EXPECT_TRUE(back) << when << ": " << seen << "windows:\n" << x.shown_windows();
  }
  // A floater's place as the preferences keep it ("WxH+X+Y"), or what is there instead.
  std::string stored(const floater_t& f) {
    const std::string prefs = e2e::read_file(program_config_folder() + "preferences.xml");
    const std::size_t from = prefs.find("<section name=\"" + std::string(f.section) + "\"");
    if (from == std::string::npos) return "no section " + std::string(f.section);
    const std::string section = prefs.substr(from, prefs.find("</section>", from) - from);
    const auto item = [&](const char* name) {
      std::smatch m;
      const std::regex pattern("<item name=\"" + std::string(name) + "\" value=\"(-?[0-9]+)\"");
      return std::regex_search(section, m, pattern) ? m[1].str() : "?";
    };
    return item("w") + "x" + item("h") + "+" + item("x") + "+" + item("y");
  }
  // Window > Properties, which shows or hides the Properties window.
  void toggle_properties(Window frame) {
    ASSERT_TRUE(x.open_menu(frame, XK_w)) << "no Window menu";
    x.press(frame, XK_t);  // "Proper&ties"
  }

  plat::testkit::window_manager_t manager{server.name()};
  x11_client_t x{server.name()};
};

// Minimised with the Properties window shown, as a task bar minimises the frame, and restored 20
// seconds later (the time it takes), then twice more, the floaters come back with the frame where
// they were each time; hidden
// and shown again they stay there; the preferences keep that place, and the next start shows them
// there.
TEST_F(x11_floaters_test, floaters_come_back_with_the_frame_after_a_minimise_and_keep_their_place) {
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  Window frame = 0;
  auto varnu = start(x, frame, "first");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Page Editor") != 0; }, 60)) << x.shown_windows();
  toggle_properties(frame);
  std::vector<shown_at_t> places;
  ASSERT_TRUE(both_shown(places)) << "the floaters do not show; windows:\n" << x.shown_windows();

  // Minimised as a task bar's button does it, and restored after the pause. Whether the window
  // manager's iconify of each floater reaches the program before its frame's minimise hid it
  // varies from one minimise to the next: three of them.
  const auto minimise_and_restore = [&](int paused_ms, const std::string& when) {
    XIconifyWindow(d, frame, DefaultScreen(d));
    XFlush(d);
    ASSERT_TRUE(e2e::wait_for(
        [&] {
          const auto state = plat::testkit::x_property(d, frame, "WM_STATE").items;
          return !state.empty() && state.front() == IconicState && !x.find("Page Editor") && !x.find("Properties");
        },
        60))
        << when << ": not minimised with its floaters; windows:\n" << x.shown_windows();
    x11_client_t::pause(paused_ms);  // the time minimised: the case itself
    plat::testkit::x_ask_window_manager(d, frame, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});  // and its restore
    ASSERT_TRUE(e2e::wait_for([&] { return e2e::sample_frame(x) != 0; }, 60)) << when << ": not restored";
    frame = e2e::sample_frame(x);
    expect_back(places, ("restored " + when).c_str());
  };
  minimise_and_restore(20000, "after 20 s");
  for (const char* when : {"again", "a third time"}) {
    if (HasFatalFailure()) return;
    minimise_and_restore(1000, when);
  }
  if (HasFatalFailure()) return;

  toggle_properties(frame);
  EXPECT_TRUE(e2e::wait_for([&] { return !x.find("Properties"); }, 60)) << "Window > Properties did not hide it";
  toggle_properties(frame);
  expect_back(places, "hidden and shown again");

  // Shown from the menu, the Properties window is active with the keys: the frame is clicked (its
  // status bar) to have them back.
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, {100, 705}));
  ASSERT_TRUE(e2e::wait_for(
      [&] {
        const auto active = plat::testkit::x_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW").items;
        return !active.empty() && static_cast<Window>(active.front()) == frame;
      },
      60))
      << "a click did not make the frame active";
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  ASSERT_EQ(varnu->wait(120), 0) << varnu->output();
  for (std::size_t i = 0; i < places.size(); ++i)
    EXPECT_EQ(stored(floaters[i]), text(places[i])) << floaters[i].title << " is kept elsewhere";

  varnu = start(x, frame, "second");
  ASSERT_NE(frame, 0u) << varnu->output();
  expect_back(places, "started again");
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
}

}  // namespace
