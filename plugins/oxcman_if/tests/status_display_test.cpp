/*
 * Checks how a set of connection statuses turns into a status bar cell, a connection window and a
 * toggle handler's state. Tests add statuses, then call update_status_display or a named handler
 * on a fresh event and read the outcome from the test host and the real window. Display state and
 * registry flags are reached through global accessors and outlive a test, so the fixture's
 * destructor resets them. Anything the first update or the making of the window depends on, such
 * as a preference or personality value, has to be set before that first update.
 */
#include "host_fixture.h"

#include "oxcman/connection_status.h"
#include "oxcman/status_display.h"

#include "plat/window.h"

#include <memory>

namespace {

using namespace oxcman;
namespace cs = connection_status;

std::string text_of(HWND hwnd) {
  char buffer[300] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

class status_display_test : public oxcman_test::host_fixture {
protected:
  // The window must go before the state is reset, because its handle is reached only through that
  // state. A window left alive would also keep its class in use, and the UnregisterClassA in the
  // failing refresh test would then fail.
  ~status_display_test() override {
    statuses.clear();
    if (status_display().window) DestroyWindow(status_display().window->hwnd());
    status_display() = status_display_state_t();
    cs::registry().connected = cs::registry().show_window = cs::registry().alarm = false;
  }

  // Nothing is handed to the display here: it finds the status by itself for as long as the object
  // lives. Dropping the pointer is how a test takes a connection away.
  void add(const char* name, std::int32_t state) {
    statuses.push_back(std::make_unique<cs::shared_t>(name));
    statuses.back()->set_state(state);
  }

  // Runs a handler or display function on a prepared event.
  template <class F>
  fun::event_t& with_event(F&& f) {
    // Replaces the previous event, so a reference returned by with_event or handler is good only
    // until the next call of either.
    event = std::make_unique<fun::event_t>();
    host.prepare(*event);
    f(event.get());
    return *event;
  }
  void update(bool connected) {
    with_event([&](kiv::event_if* e) { update_status_display(e, connected); });
  }
  fun::event_t& handler(const char* name) {
    event = std::make_unique<fun::event_t>();
    call(name, *event);
    return *event;
  }

  // The summary stands on both sides of the icon: "1 connected" gives *connection_status*1
  // connected*, the icon, then *1 connected.
  static std::string cell(const std::string& summary, const char* icon) {
    return "*connection_status*" + summary + "*" + icon + "*" + summary;
  }
  HWND window() const { return status_display().window ? status_display().window->hwnd() : nullptr; }
  bool window_visible() const { return window() && IsWindowVisible(window()); }

  std::vector<std::unique_ptr<cs::shared_t>> statuses;
  std::unique_ptr<fun::event_t> event;
};

TEST_F(status_display_test, summaries_icons_and_the_window) {
  struct case_t {
    const char* name;
    std::vector<std::int32_t> states;
    bool user_wants_window;
    const char* summary;
    const char* icon;
    bool window;
    bool toggle_enabled;
  };
  // A discovering target counts as errored, while idle and invalid ones are not counted: the five
  // states of "every kind" add up to only three. An errored count brings the window up unasked and
  // disables the toggle; authorizing alone does neither.
  const case_t cases[] = {
      {"two connected and one discovering", {cs::connected, cs::connected, cs::discovering}, false,
       "2 connected ; 1 errored", icon_error, true, false},
      {"authorizing only", {cs::authorizing}, false, "1 authorizing", icon_warning, false, true},
      {"authorizing only, window wanted", {cs::authorizing}, true, "1 authorizing", icon_warning, true, true},
      {"every kind", {cs::error, cs::authorizing, cs::connected, cs::idle, cs::invalid}, false,
       "1 connected ; 1 authorizing ; 1 errored", icon_error, true, false},
      {"connected", {cs::connected}, false, "1 connected", icon_ok, false, true},
      {"nothing counted", {cs::idle}, false, "Idle", icon_idle, false, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    for (std::int32_t s : c.states) add("t", s);
    cs::registry().show_window = c.user_wants_window;
    if (status_display().timer_started) cs::registry().connected = true;
    update(true);
    EXPECT_EQ(host.status_texts().back(), cell(c.summary, c.icon));
    EXPECT_EQ(window_visible(), c.window);
    fun::event_t& init = handler("on_status_toggle_window_init");
    EXPECT_EQ(init.enabled, c.toggle_enabled);
    EXPECT_EQ(init.text, c.user_wants_window ? "Hide Status" : "Show Status");
  }
  // One timer however often the display is updated, although the first id is 0.
  ASSERT_EQ(host.timers().size(), 1u);
  EXPECT_EQ(host.timers()[0].id, 0);
  EXPECT_EQ(host.timers()[0].reference, "@DLL:oxcman_if.dll:on_status_timer");
  EXPECT_EQ(host.timers()[0].period_ms, 2000);

  // After a disconnect: idle cell, window hidden, toggle disabled.
  add("t", cs::error);
  // The errored status is still there, so this shows that being disconnected outranks the
  // statuses.
  update(false);
  EXPECT_EQ(host.status_texts().back(), cell("Idle", icon_idle));
  EXPECT_FALSE(window_visible());
  EXPECT_FALSE(handler("on_status_toggle_window_init").enabled);
}

// The window comes up beside the active frame, made or shown again, and leaves the activation
// and the keys with it.
TEST_F(status_display_test, the_window_shows_without_taking_the_activation) {
  const HWND frame = host.main_frame();
  ShowWindow(frame, SW_SHOW);
  ASSERT_EQ(GetActiveWindow(), frame);
  add("t", cs::error);
  for (const char* round : {"made", "shown again"}) {
    SCOPED_TRACE(round);
    update(true);
    ASSERT_TRUE(window_visible());
    EXPECT_EQ(GetActiveWindow(), frame);
    // Hidden directly and not destroyed, so the second round takes the path that shows an existing
    // window.
    ShowWindow(window(), SW_HIDE);
  }
}

TEST_F(status_display_test, the_users_choice_is_kept_in_the_preferences) {
  with_event([](kiv::event_if* e) { e->get_application()->get_preferences()->set("show_connect_window", "1"); });
  // Connected on purpose: an errored status would open the window by itself and hide the effect of
  // the choice.
  add("amp", cs::connected);
  update(true);  // the first update restores the choice
  EXPECT_TRUE(cs::registry().show_window);
  EXPECT_TRUE(window_visible());
  handler("on_status_toggle_window");
  EXPECT_FALSE(cs::registry().show_window);
  EXPECT_FALSE(window_visible());
  with_event([](kiv::event_if* e) {
    EXPECT_EQ(e->get_application()->get_preferences()->get("show_connect_window", ""), "0");
  });
  handler("on_status_toggle_window");
  EXPECT_TRUE(window_visible());
  EXPECT_EQ(handler("on_status_toggle_window_init").text, "Hide Status");
}

TEST_F(status_display_test, window_lines_follow_the_statuses) {
  add("amp1", cs::connected);
  add("amp2", cs::connecting);
  cs::registry().show_window = true;
  update(true);
  ASSERT_TRUE(window_visible());
  EXPECT_EQ(text_of(window()), "Connection Status");
  EXPECT_TRUE(GetWindowLongA(window(), GWL_STYLE) & WS_CAPTION);
  kit.run_for(1000);
  const auto& lines = status_display().window->lines();
  ASSERT_EQ(lines.size(), 2u);
  // Only the start is compared; the 17 characters end with the blank after the state, and what
  // follows is left open.
  EXPECT_EQ(text_of(lines[0]).substr(0, 17), "amp1 - connected ");
  EXPECT_EQ(text_of(lines[1]).substr(0, 18), "amp2 - connecting ");
  RECT client{}, line{};
  GetClientRect(window(), &client);
  EXPECT_EQ(client.bottom, 8 + 2 * 18);
  GetWindowRect(lines[1], &line);
  EXPECT_EQ(line.bottom - line.top, 18);
  EXPECT_EQ(line.right - line.left, client.right - 8);

  statuses.pop_back();
  kit.run_for(1000);
  EXPECT_EQ(status_display().window->lines().size(), 1u);
  GetClientRect(window(), &client);
  // One line gives 8 + 18 = 26, the same as the minimum.
  EXPECT_EQ(client.bottom, 26);  // at least 26

  // Alt+F4 and WM_CLOSE leave it open.
  SetActiveWindow(window());
  // Keys go to the window with the focus, so without this Alt+F4 would not reach the one under
  // test.
  SetFocus(window());
  kit.key_down(VK_MENU);
  kit.press(VK_F4);
  kit.key_up(VK_MENU);
  // Default handling turns SC_CLOSE into WM_CLOSE, so this covers the system menu's way of closing
  // too.
  SendMessageA(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  kit.pump_until_idle();
  EXPECT_TRUE(window_visible());
}

TEST_F(status_display_test, subtle_window) {
  with_event([](kiv::event_if* e) { e->get_application()->get_personality()->set("connection_window_subtle", "true"); });
  add("amp1", cs::connected);
  add("amp2", cs::error);
  update(true);
  ASSERT_TRUE(window_visible());
  RECT r{};
  GetWindowRect(window(), &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_FALSE(GetWindowLongA(window(), GWL_STYLE) & WS_CAPTION);
  kit.run_for(1000);
  // amp1 is connected, yet its line reads like amp2's: in this style the text does not tell the
  // states apart.
  for (HWND line : status_display().window->lines()) EXPECT_EQ(text_of(line), "Connection lost ...");
}

TEST_F(status_display_test, shown_again_where_it_was_and_pulled_back_onto_the_screen) {
  add("amp", cs::error);
  update(true);
  ASSERT_TRUE(window_visible());
  RECT frame{}, r{};
  GetWindowRect(host.main_frame(), &frame);
  GetWindowRect(window(), &r);
  // With a frame 1000 wide this is (1000 - 300) / 2 = 350, wherever the frame itself stands.
  EXPECT_EQ(r.left, (frame.right - frame.left - 300) / 2);  // frame-relative, used as screen position
  EXPECT_EQ(r.right - r.left, 300);

  // SWP_NOSIZE makes the two zeros ignored; the window only moves.
  SetWindowPos(window(), nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  update(false);
  EXPECT_FALSE(window_visible());
  update(true);
  GetWindowRect(window(), &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 50);

  const int W = GetSystemMetrics(SM_CXFULLSCREEN), H = GetSystemMetrics(SM_CYFULLSCREEN);
  // Past the right edge and above the top at once; the second move below tries the two opposite
  // edges. The size stays, so the window ends flush with the edge it had crossed.
  SetWindowPos(window(), nullptr, W + 100, -70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  update(false);
  update(true);
  GetWindowRect(window(), &r);
  EXPECT_EQ(r.right, W);
  EXPECT_EQ(r.top, 0);
  SetWindowPos(window(), nullptr, -30, H + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  update(false);
  update(true);
  GetWindowRect(window(), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, H);
  EXPECT_TRUE(event->result);
}

TEST_F(status_display_test, a_failing_timer_refresh_says_so_on_the_console) {
  add("amp", cs::error);
  cs::registry().connected = true;
  // Without its class the window cannot be made, which forces the refresh to fail.
  ASSERT_TRUE(UnregisterClassA(connection_window_class, lwin::get_instance()));
  oxcman_test::console_capture_t console;
  fun::event_t& e = handler("on_status_timer");
  // Put back before the checks, since later tests in this process need the class.
  lwin::register_classes(nullptr);
  EXPECT_FALSE(e.result);
  EXPECT_EQ(console.text(), "connection status: " + e.environment["error"] + "\n");
  // Keeps the comparison above from passing on an empty error text.
  EXPECT_FALSE(e.environment["error"].empty());
  // The cell is still brought up to date although the window failed.
  EXPECT_EQ(host.status_texts().back(), cell("1 errored", icon_error));
}

}  // namespace
