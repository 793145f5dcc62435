// The shipped program on the sample under a window manager (openbox, and fluxbox), while another
// client sets the Page Editor's WM_STATE to Iconic and back to Normal a moment later, as a window
// manager does of its own accord (kwin, as it maps a window): the program takes the state as it
// is, asks nothing back, and the keys stay in the frame. What the program asks of the window
// manager is read from the X server's record.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"
// After the layer's headers, whose names Xlib's macros would meet.
#include "x11_record.h"

#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using e2e::x11_client_t;

class x11_window_state_test : public e2e::shipped_fixture_t, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
  }

  plat::testkit::window_manager_t manager{server.name(), GetParam()};
};

// The page clicked, so that the frame has the keys. Then, for each gap, the Page Editor's WM_STATE
// is set Iconic and Normal again that long after, three times; the keys typed next (Control+A,
// Delete, Control+S; then Control+Z, Control+S) change and save the sample, as the frame takes
// them. Through it all the Page Editor stays on the screen, the frame keeps the keyboard and stays
// the window manager's active window, and the program never asks the window manager to iconify a
// window (WM_CHANGE_STATE) or to make one active: not at its start before any input of the user's
// (after the clicks only with a click's time), nor after the flips, which are no input of the
// user's.
TEST_P(x11_window_state_test, a_floater_s_state_set_by_another_client_is_taken_without_asking_back) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t record(server.name());
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  Window frame = 0;
  auto varnu = start(x, frame, "sample");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));  // the page's empty corner: the page has the keyboard
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (editor = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  const auto keys_in_frame = [&] { return e2e::active_window(d) == frame && e2e::keyboard_focus(d) == frame; };
  ASSERT_TRUE(e2e::wait_for(keys_in_frame, 60)) << "the frame does not have the keyboard";

  const XID program = record.client_of(frame);
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const Atom change_state = record.atom("WM_CHANGE_STATE"), net_active_window = record.atom("_NET_ACTIVE_WINDOW");
  // As a window manager minimises and restores a window: hidden in _NET_WM_STATE, then WM_STATE.
  const auto set_state = [&](long state) {
    long hidden = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
    XChangeProperty(d, editor, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hidden), state == IconicState ? 1 : 0);
    long items[2] = {state, None};
    XChangeProperty(d, editor, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(items), 2);
    XSync(d, False);
  };
  const auto editor_shown = [&] {
    XWindowAttributes a{};
    const auto state = plat::testkit::x_property(d, editor, "WM_STATE").items;
    return XGetWindowAttributes(d, editor, &a) && a.map_state == IsViewable && !state.empty() &&
           state.front() == NormalState;
  };
  // What the program asked of the window manager so far, each after the step it followed, once it
  // took all it read before (it answered a ping sent after it). An activation for the user's click
  // or key, with its time, is the program's to ask as it starts (the user chose the window); one
  // before any input of the user's, or with another time, or any after the flips, is listed.
  std::vector<std::string> asked;
  std::vector<std::uint32_t> input_times;  // of the keys and buttons the program got so far
  std::size_t seen = 0;
  const auto look = [&](const std::string& step, bool starting) {
    ASSERT_TRUE(record.answered_ping(frame)) << "the program did not answer a ping";
    const auto all = record.until_now();
    ASSERT_TRUE(all) << "the record did not catch up";
    for (; seen < all->size(); ++seen) {
      const e2e::x11_recorded_t& r = (*all)[seen];
      if (r.kind == e2e::x11_recorded_t::kind_t::input && r.client == program && !r.synthetic)
        input_times.push_back(r.time);
      if (r.kind != e2e::x11_recorded_t::kind_t::message || r.client != program) continue;
      if (r.atom != change_state && r.atom != net_active_window) continue;
      if (starting && r.atom == net_active_window &&
          std::find(input_times.begin(), input_times.end(), r.items.at(1)) != input_times.end())
        continue;
      const std::string which = r.window == frame    ? "the frame"
                                : r.window == editor ? "the Page Editor"
                                                     : "window " + std::to_string(r.window);
      asked.push_back(r.atom == change_state ? "WM_CHANGE_STATE for " + which + ", " + step
                                             : "_NET_ACTIVE_WINDOW for " + which + " at time " +
                                                   std::to_string(r.items.at(1)) + ", " + step);
    }
  };
  look("as it started", true);

  std::string saved = e2e::read_file(project);
  struct key_t {
    KeySym symbol;
    bool control;
  };
  const struct {
    int gap_ms;
    std::vector<key_t> keys;
  } rows[] = {{50, {{XK_a, true}, {XK_Delete, false}, {XK_s, true}}}, {2, {{XK_z, true}, {XK_s, true}}}};
  for (const auto& row : rows) {
    SCOPED_TRACE("Normal " + std::to_string(row.gap_ms) + " ms after Iconic");
    for (int i = 0; i < 3; ++i) {
      set_state(IconicState);
      x11_client_t::pause(row.gap_ms);  // the flips' gap: the case itself
      set_state(NormalState);
      ASSERT_TRUE(record.answered_ping(frame)) << "the program did not answer a ping";  // the flip taken
    }
    // Keys reach the program after the property changes, and are taken in that order.
    for (const key_t& k : row.keys) k.control ? x.real_control_press(k.symbol) : x.real_press(k.symbol);
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != saved; }, 30))
        << "the keys did not change and save the sample";
    saved = e2e::read_file(project);
    look("after the flips " + std::to_string(row.gap_ms) + " ms apart", false);
    EXPECT_TRUE(editor_shown()) << "the Page Editor is not on the screen:\n" << x.shown_windows();
    EXPECT_TRUE(keys_in_frame()) << "the window manager's active window is " << e2e::active_window(d)
                                 << " and the keyboard's " << e2e::keyboard_focus(d) << ", not the frame " << frame
                                 << " (the Page Editor is " << editor << ")";
  }
  EXPECT_EQ(asked, std::vector<std::string>{}) << "the program asked the window manager";

  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
  EXPECT_TRUE(until_answering(x, "Save changes", XK_n, [&] { return !varnu->running(); })) << "the program did not end";
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
}

INSTANTIATE_TEST_SUITE_P(managers, x11_window_state_test, ::testing::Values("openbox", "fluxbox"),
                         [](const auto& info) { return info.param; });

}  // namespace
