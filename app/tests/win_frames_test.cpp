// Frames, tool containers, floaters and splitters made by the window factory: layout, sizing,
// and what the floater and the splitter keep in their preference sections.
#include "shell_fixture.h"

#include "cmd/command.h"
#include "cmd/item.h"
#include "win/container.h"
#include "win/factory.h"
#include "win/floater.h"
#include "win/frame.h"
#include "win/splitter.h"

#include "plat/wnd_system.h"

#include <vector>

namespace {

using shell_test::fixture_t;

// A plain child: what the frames, containers and floaters arrange.
class pane_t : public win::window_t {
public:
  // The default suits panes made with new. A pane on the stack or held as a member must pass
  // false, or its window's end would delete memory that new did not give out.
  explicit pane_t(bool delete_on_destroy = true) : window_t(delete_on_destroy) {}
  const char* get_class_name() const override { return "oxw::test_pane"; }
};

// The style leaves out WS_VISIBLE, so a pane that turns out visible was shown by its parent and
// not by its own creation.
win::window_t* make_pane(win::window_spec_t* request) {
  request->style = WS_CHILD;
  return new pane_t;
}
// Registration happens while the program's globals are set up, so the name is known to the factory
// before a test asks for it.
const win::factory_registrar_t pane_registrar("test::pane", &make_pane);

// Everything goes through the factory, as it would for a layout file. Sizes default to zero, so a
// pane that ends up with an extent got it from its parent.
HWND make(const std::string& class_name, HWND parent, std::map<std::string, std::string> attributes,
          int x = 0, int y = 0, int w = 0, int h = 0) {
  win::window_spec_t request;
  request.parent = parent;
  request.attributes = std::move(attributes);
  request.x = x, request.y = y, request.width = w, request.height = h;
  return win::create_window_from_xml(class_name, request);
}

// A client rectangle starts at 0, 0, so right and bottom can be read as width and height.
RECT client_of(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

// A child's rectangle in its parent's client coordinates.
RECT placed(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The rectangle is mapped as two points, and the null source window stands for screen
  // coordinates.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Empties the whole queue without dispatching, so the answer describes what was posted since the
// last call. A second call in a row gives false, and tests also call it just to clear leftovers.
bool quit_posted() {
  MSG m{};
  bool quit = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_QUIT) quit = true;
  return quit;
}

using frames_test = fixture_t;

TEST_F(frames_test, a_frame_fills_itself_with_its_one_child_and_refuses_a_second) {
  HWND frame = make("win::frame_t", nullptr, {}, 10, 10, 300, 200);
  ASSERT_NE(frame, nullptr);
  HWND child = make("test::pane", frame, {});
  const RECT client = client_of(frame);
  RECT r = placed(child);
  // The pane was requested with no size, so a match with the client area shows that the frame
  // stretched it as soon as it was added.
  EXPECT_EQ(r.right - r.left, client.right);
  EXPECT_EQ(r.bottom - r.top, client.bottom);
  EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
  // Grandchildren are the child's business.
  EXPECT_EQ(console_of([&] { make("test::pane", child, {}); }), "");

  // The refusal reaches the console as a message and does not undo the creation: the second window
  // exists, but the frame does not adopt it.
  HWND second = nullptr;
  const std::string out = console_of([&] { second = make("test::pane", frame, {}); });
  EXPECT_NE(out.find("_window_proc exception only one child allowed per frame!"), std::string::npos) << out;
  EXPECT_EQ(static_cast<win::frame_t*>(win::find_window_by_handle(frame))->child(), child);

  // After resizing only the first child follows.
  SetWindowPos(frame, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(placed(child).right, client_of(frame).right);
  // The second pane keeps the zero width it was requested with, so it cannot match the widened
  // client area.
  EXPECT_NE(placed(second).right, client_of(frame).right);

  // The frame must forget a child that is destroyed, or child() would hand out a dead handle.
  DestroyWindow(child);
  EXPECT_EQ(static_cast<win::frame_t*>(win::find_window_by_handle(frame))->child(), nullptr);
  quit_posted();
  DestroyWindow(frame);
}

TEST_F(frames_test, only_destroying_a_top_level_frame_ends_the_message_loop) {
  HWND top = make("win::frame_t", nullptr, {}, 0, 0, 200, 100);
  // Both windows are of the same class, so the difference in outcome comes from one being a child
  // and the other top-level.
  win::frame_t inner;
  ASSERT_TRUE(inner.create(top, "", WS_CHILD, 0, 0, 0, 50, 50, nullptr));
  // Clears a quit that earlier windows may have left, so that the next answer speaks for the inner
  // frame alone.
  quit_posted();
  DestroyWindow(inner.hwnd());
  EXPECT_FALSE(quit_posted());
  DestroyWindow(top);
  EXPECT_TRUE(quit_posted());
}

// tool size 20, border 2: a step of 22.
TEST_F(frames_test, container_sizing_snaps_to_whole_cells) {
  // A side of n cells measures 2 + 22n. For the left, right and lower corner edges the width
  // decides: 50 gives (50 - 2) / 22 = 2 columns, thus 46, and five tools then need 3 rows, thus
  // 68. Columns stay between one and the number of children, but at least one even with no
  // children.
  struct row_t {
    const char* what;
    unsigned edge;
    int count;
    RECT proposed, snapped;
  } rows[] = {
      {"no children, right edge", WMSZ_RIGHT, 0, {0, 0, 300, 100}, {0, 0, 24, 2}},
      {"narrower than the border", WMSZ_RIGHT, 5, {10, 10, 11, 50}, {10, 10, 34, 122}},
      {"inside out", WMSZ_BOTTOMRIGHT, 5, {10, 10, 0, 50}, {10, 10, 34, 122}},
      {"right: two columns of five", WMSZ_RIGHT, 5, {0, 0, 50, 10}, {0, 0, 46, 68}},
      {"more columns than children", WMSZ_BOTTOMRIGHT, 3, {0, 0, 500, 10}, {0, 0, 68, 24}},
      {"left keeps the right side", WMSZ_LEFT, 5, {100, 0, 200, 10}, {110, 0, 200, 46}},
      {"bottom-left", WMSZ_BOTTOMLEFT, 4, {100, 0, 200, 10}, {110, 0, 200, 24}},
      {"top keeps the bottom", WMSZ_TOP, 5, {0, 0, 10, 70}, {0, 2, 46, 70}},
      {"top-left", WMSZ_TOPLEFT, 5, {0, 0, 10, 1}, {0, -23, 112, 1}},
      {"top-right", WMSZ_TOPRIGHT, 6, {0, 0, 10, 100}, {0, 10, 46, 100}},
      {"bottom", WMSZ_BOTTOM, 5, {0, 0, 10, 50}, {0, 0, 68, 46}},
      {"unknown edge", 0, 5, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  // For the top, bottom and upper corner edges the height decides and the columns follow: 70 gives
  // 3 rows, 68 high, and five tools need 2 columns, 46 wide. The side opposite the dragged one
  // stays put, so top moves to 70 - 68 = 2. With the top-left corner the left side stays and the
  // right one moves.
  for (const auto& row : rows) {
    // snap changes the rectangle in place, so it works on a copy of the row's.
    RECT r = row.proposed;
    win::container_t::snap(row.edge, r, row.count, 20, 2);
    EXPECT_EQ(r.left, row.snapped.left) << row.what;
    EXPECT_EQ(r.top, row.snapped.top) << row.what;
    EXPECT_EQ(r.right, row.snapped.right) << row.what;
    EXPECT_EQ(r.bottom, row.snapped.bottom) << row.what;
  }
  RECT r{0, 0, 50, 50};
  win::container_t::snap(WMSZ_RIGHT, r, 3, 0, 0);  // no cell size: left alone
  EXPECT_EQ(r.right, 50);
}

TEST_F(frames_test, a_container_lays_its_tools_out_in_rows_and_tells_its_parent) {
  // A parent that records which window notifies it. It lives on the stack, so it passes false to
  // keep its window from deleting it.
  class host_t : public win::window_t {
  public:
    host_t() : window_t(false) {}
    const char* get_class_name() const override { return "oxw::test_host"; }
    LRESULT on_private_parent_notify(HWND window, long) override {
      told.push_back(window);
      return 0;
    }
    std::vector<HWND> told;
  } host;
  ASSERT_TRUE(host.create(nullptr, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 400, 300, nullptr));
  HWND box = make("win::container_t", host.hwnd(), {{"tool_size", "20"}, {"border", "x"}});
  ASSERT_NE(box, nullptr);
  auto* container = static_cast<win::container_t*>(win::find_window_by_handle(box));
  EXPECT_EQ(container->tool_size(), 20);
  EXPECT_EQ(container->border(), 2);  // not a number: the default

  std::vector<HWND> tools;
  for (int i = 0; i < 3; ++i) tools.push_back(make("test::pane", box, {}));
  // The container reports once for each tool added, and passes its own handle rather than the
  // tool's.
  EXPECT_EQ(host.told, std::vector<HWND>(3, box));
  // Until it is resized the container puts its tools in one row: 2 + 3 * 22 = 68 wide and 2 + 22 =
  // 24 high.
  EXPECT_EQ(client_of(box).right, 2 + 3 * 22);
  EXPECT_EQ(client_of(box).bottom, 24);
  // Minimum and maximum height are both the height of the current single row, so dragging cannot
  // leave a part of a row showing. The structure starts zeroed, so the values come from the
  // container.
  MINMAXINFO info{};
  SendMessageA(box, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.y, 24);
  EXPECT_EQ(info.ptMaxTrackSize.y, 24);

  // Two columns: the third tool starts the second row.
  SetWindowPos(box, nullptr, 0, 0, 50, 46, SWP_NOZORDER | SWP_NOMOVE);
  std::vector<POINT> corners;
  for (HWND tool : tools) corners.push_back({placed(tool).left, placed(tool).top});
  // POINT has no comparison operator, so the corners are copied into pairs that the check can
  // compare and print.
  std::vector<std::pair<int, int>> got;
  for (auto p : corners) got.emplace_back(p.x, p.y);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{2, 2}, {24, 2}, {2, 24}}));
  EXPECT_EQ(placed(tools[0]).right - placed(tools[0]).left, 20);
  DestroyWindow(host.hwnd());
}

class floater_test : public fixture_t {
protected:
  // Several tests rely on 50, 60, 200, 150 as the layout's values, which tell a restored place
  // from the original one. Showing without activation leaves the active window as it was.
  HWND floater(std::map<std::string, std::string> attributes, bool visible = false) {
    HWND hwnd = make("win::floater_t", nullptr, std::move(attributes), 50, 60, 200, 150);
    if (hwnd && visible) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
  }
  static win::floater_t* object(HWND hwnd) { return static_cast<win::floater_t*>(win::find_window_by_handle(hwnd)); }
  // The name matches the id attribute given to the floaters, which ties a floater to its section.
  // A floater made without an id has no such tie.
  ox::pref::item_map_t& section() { return app::preferences.section("tools"); }
};

TEST_F(floater_test, a_stored_place_and_visibility_are_restored) {
  section().set("x", "100");
  section().set("y", "120");
  section().set("w", "300");
  section().set("h", "80");
  section().set("visible", "true");
  // The helper is not asked to show the window, so its visibility can come only from the stored
  // value.
  HWND h = floater({{"id", "tools"}});
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 80);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(object(h)->state(), win::floater_t::shown);
  EXPECT_EQ(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  DestroyWindow(h);

  // Not sizeable: the stored size is not taken; broken numbers give the current values.
  section().set("x", "abc");
  // The first floater wrote its width of 300 and height of 80 back when it was destroyed. The 200
  // by 150 seen here shows that they were passed over, and the unreadable x falls back to 50.
  HWND fixed = floater({{"id", "tools"}, {"sizeable", "false"}});
  GetWindowRect(fixed, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 150);
  EXPECT_EQ(GetWindowLongA(fixed, GWL_STYLE) & WS_THICKFRAME, 0);
  DestroyWindow(fixed);
}

TEST_F(floater_test, destroying_stores_the_place_and_whether_it_was_shown) {
  struct row_t {
    const char* what;
    std::map<std::string, std::string> attributes;
    enum { as_is, closed, minimised } before_exit;
    const char* visible;
    bool size_stored;
  } rows[] = {
      {"shown at exit", {{"id", "tools"}}, row_t::as_is, "true", true},
      {"hidden with the close box", {{"id", "tools"}}, row_t::closed, "false", true},
      {"not closeable", {{"id", "tools"}, {"closeable", "false"}}, row_t::as_is, "false", true},
      {"not sizeable", {{"id", "tools"}, {"sizeable", "false"}}, row_t::as_is, "true", false},
      // Its normal place is stored, not the minimised one.
      {"minimised at exit", {{"id", "tools"}}, row_t::minimised, "true", true},
  };
  for (const auto& row : rows) {
    // An empty section for each row lets the "-" default reveal a key that was not written.
    app::preferences.remove_section("tools");
    HWND h = floater(row.attributes, true);
    win::run_idle_actions();  // the shown floater notices it is shown
    // These numbers differ from those the floater was created with, so the stored ones must come
    // from its latest place.
    SetWindowPos(h, nullptr, 70, 80, 210, 160, SWP_NOZORDER | SWP_NOACTIVATE);
    if (row.before_exit == row_t::minimised) {
      ShowWindow(h, SW_MINIMIZE);
      ASSERT_TRUE(IsIconic(h)) << row.what;
    } else if (row.before_exit == row_t::closed) {
      // Windows uses the low four bits of a system command itself, so the floater has to mask them
      // before comparing. The added 3 checks that. Closing hides the window and does not destroy
      // it.
      SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE | 3, 0);
      EXPECT_TRUE(IsWindow(h)) << row.what;
      EXPECT_FALSE(IsWindowVisible(h)) << row.what;
      // The state changes to hidden in an idle action, not in the close command, so it has to run
      // before the state is read.
      win::run_idle_actions();
      EXPECT_EQ(object(h)->state(), win::floater_t::hidden) << row.what;
    }
    DestroyWindow(h);
    // A floater that cannot be closed stores "false" even though it was on the screen. The other
    // rows store whether it was shown, and being minimised counts as shown.
    EXPECT_EQ(section().get("visible", "-"), row.visible) << row.what;
    EXPECT_EQ(section().get("x", "-"), "70") << row.what;
    EXPECT_EQ(section().get("y", "-"), "80") << row.what;
    EXPECT_EQ(section().get("w", "-"), row.size_stored ? "210" : "-") << row.what;
    EXPECT_EQ(section().get("h", "-"), row.size_stored ? "160" : "-") << row.what;
  }
}

TEST_F(floater_test, floaters_hide_while_another_application_is_active) {
  HWND shown = floater({}, true);
  // This one was not on the screen before the switch, so it must stay hidden when the application
  // becomes active again.
  HWND hidden = floater({});
  win::run_idle_actions();
  EXPECT_EQ(object(shown)->state(), win::floater_t::shown);
  // The message is sent by hand in place of a real switch to another application. Sending rather
  // than posting means it has been handled when the loop ends.
  for (HWND h : {shown, hidden}) SendMessageA(h, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(shown));
  EXPECT_EQ(object(shown)->state(), win::floater_t::hidden_inactive);
  win::run_idle_actions();  // hidden for the switch, not by the user
  EXPECT_EQ(object(shown)->state(), win::floater_t::hidden_inactive);
  for (HWND h : {shown, hidden}) SendMessageA(h, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowVisible(hidden));
  // Coming back must not take the activation from the window the user returned to.
  EXPECT_NE(GetActiveWindow(), shown);
  // Hidden and noted so (its frame minimised), then shown again with no idle since (the frame
  // restored while a box runs its own loop): it still hides for the switch, and comes back.
  ShowWindow(shown, SW_HIDE);
  win::run_idle_actions();
  ShowWindow(shown, SW_SHOWNOACTIVATE);
  SendMessageA(shown, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(shown)) << "shown since the last idle, it stayed on the screen";
  SendMessageA(shown, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(IsWindowVisible(shown));
  DestroyWindow(shown);
  DestroyWindow(hidden);
}

// A press in a floater that is not active gives the activation to the frame that owns it, so the
// frame's page keeps the keyboard; a floater that is active (just shown, or a field of it took the
// keyboard) keeps the activation while pressed.
TEST_F(floater_test, a_press_leaves_the_activation_with_the_frame_or_with_an_active_floater) {
  pane_t frame(false);  // on the stack: not deleted with its window
  ASSERT_TRUE(frame.create(nullptr, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 400, 300, nullptr));
  // The frame is passed as parent and becomes the owner. At x = 450 the floater lies beside the
  // 400 wide frame, so the press cannot land on the frame itself.
  HWND h = make("win::floater_t", frame.hwnd(), {}, 450, 60, 200, 150);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  HWND pane = make("test::pane", h, {});
  // The starting point of the first half: the floater was shown without activation, so the frame
  // still has it. Otherwise the check after the press would prove nothing.
  ASSERT_EQ(GetActiveWindow(), frame.hwnd());
  kit.click(pane, {5, 5});
  kit.pump_until_idle();
  EXPECT_EQ(GetActiveWindow(), frame.hwnd());

  // The same press again with the floater active, so the activation beforehand is the sole
  // difference between the two halves.
  SetActiveWindow(h);
  kit.click(pane, {5, 5});
  kit.pump_until_idle();
  EXPECT_EQ(GetActiveWindow(), h);
  DestroyWindow(h);
  DestroyWindow(frame.hwnd());
}

TEST_F(floater_test, the_first_child_fills_the_floater_and_sizing_goes_through_it) {
  HWND h = floater({}, true);
  HWND box = make("win::container_t", h, {{"tool_size", "20"}, {"border", "2"}});
  // Each pane added makes the container ask for more room, and the floater grows with it: six
  // tools end at 2 + 6 * 22 = 134 by 24.
  for (int i = 0; i < 6; ++i) make("test::pane", box, {});
  EXPECT_EQ(object(h)->hosted(), box);
  // The container asked the floater to fit it.
  EXPECT_EQ(client_of(h).right, 2 + 6 * 22);
  EXPECT_EQ(client_of(h).bottom, 24);
  EXPECT_EQ(client_of(box).right, client_of(h).right);

  RECT frame{0, 0, 100, 100};
  // Growing a client area of 100 by 100 to its window size and taking 100 off again gives the
  // thickness of the borders and caption.
  AdjustWindowRectEx(&frame, GetWindowLongA(h, GWL_STYLE), FALSE, GetWindowLongA(h, GWL_EXSTYLE));
  // WM_SIZING carries the outer window rectangle, while the container snaps client sizes. The
  // floater must take its frame off before asking and put it back afterwards. The 500 offers more
  // columns than the six tools can use, so the width is capped at six.
  RECT proposed{0, 0, 500, 300};
  SendMessageA(h, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
  // All tools in one row, seen through the frame.
  EXPECT_EQ(proposed.right - proposed.left - (frame.right - frame.left - 100), 2 + 6 * 22);
  EXPECT_EQ(proposed.bottom - proposed.top - (frame.bottom - frame.top - 100), 24);
  DestroyWindow(h);
}

TEST_F(floater_test, a_floater_placed_past_the_screen_s_edge_is_moved_onto_it) {
  // A fixed screen, with a work area of the same size, makes the expected places below independent
  // of the machine.
  plat::wnd::set_screen(SIZE{1024, 768}, RECT{0, 0, 1024, 768});
  // A window past an edge is shifted, keeping its size: 180 wide at 1320 ends at 1024 and so
  // starts at 844. One wider than the screen is cut to 1024 and put at 0. A stored place wholly
  // off the screen is dropped for the layout's, but the layout's own place has nothing to fall
  // back on and is moved.
  struct row_t {
    const char* what;
    RECT layout;
    std::map<std::string, std::string> stored;  // the "tools" section
    RECT shown;
  } rows[] = {
      {"the layout's place", {1320, 40, 1500, 180}, {}, {844, 40, 1024, 180}},
      {"a stored place", {50, 60, 250, 210}, {{"x", "900"}, {"y", "-100"}}, {824, 0, 1024, 150}},
      {"a stored size too large", {50, 60, 250, 210}, {{"x", "-20"}, {"w", "3000"}, {"h", "100"}},
       {0, 60, 1024, 160}},
      // Places no floater can be shown at give way to the layout's.
      {"a place off the screen", {50, 60, 250, 210}, {{"x", "5000"}, {"y", "-300"}}, {50, 60, 250, 210}},
      {"a minimised window's place", {50, 60, 250, 210}, {{"x", "-32000"}, {"y", "-32000"}, {"w", "160"}, {"h", "27"}},
       {50, 60, 250, 210}},
      {"a caption's height", {50, 60, 250, 210}, {{"x", "100"}, {"y", "100"}, {"w", "160"}, {"h", "27"}},
       {50, 60, 250, 210}},
  };
  for (const auto& row : rows) {
    // Destroying the previous row's floater wrote its place into the section, which would
    // otherwise be restored here.
    app::preferences.remove_section("tools");
    for (const auto& [key, value] : row.stored) section().set(key, value);
    HWND h = make("win::floater_t", nullptr, {{"id", "tools"}}, row.layout.left, row.layout.top,
                  row.layout.right - row.layout.left, row.layout.bottom - row.layout.top);
    ASSERT_NE(h, nullptr) << row.what;
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_TRUE(EqualRect(&r, &row.shown)) << row.what << ": " << r.left << "," << r.top << "," << r.right << ","
                                           << r.bottom;
    DestroyWindow(h);
  }
  // Grown by its tools past the right edge, it is moved back whole.
  HWND h = make("win::floater_t", nullptr, {}, 900, 700, 100, 40);
  HWND box = make("win::container_t", h, {{"tool_size", "24"}, {"border", "2"}});
  for (int i = 0; i < 20; ++i) make("test::pane", box, {});
  EXPECT_EQ(client_of(h).right, 2 + 20 * 26);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right, 1024);
  EXPECT_LE(r.bottom, 768);
  EXPECT_GE(r.left, 0);
  DestroyWindow(h);
}

class splitter_test : public fixture_t {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.create(nullptr, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 600, 400, nullptr));
    parent = host.hwnd();
  }
  void TearDown() override {
    // The host is a member, so its window must go before the fixture does. The handle is tested
    // because it is still null when SetUp failed, and a test may have destroyed the window itself.
    if (IsWindow(parent)) DestroyWindow(parent);
  }
  HWND splitter(std::map<std::string, std::string> attributes) {
    // The two panes are made right away because a splitter divides exactly two. The handle is
    // returned even when null, for the caller to check.
    HWND h = make("win::splitter_t", parent, std::move(attributes));
    if (h) {
      make("test::pane", h, {});
      make("test::pane", h, {});
    }
    return h;
  }
  static win::splitter_t* object(HWND hwnd) { return static_cast<win::splitter_t*>(win::find_window_by_handle(hwnd)); }
  ox::pref::item_map_t& section() { return app::preferences.section("split"); }
  pane_t host{false};
  HWND parent = nullptr;
};

TEST_F(splitter_test, the_position_defaults_to_300_unless_stored) {
  struct row_t {
    // A readable stored position wins over pos, and pos over the default of 300. A pos of 0 counts
    // as not given, and the stored "none" is no number, so pos 120 applies.
    std::map<std::string, std::string> attributes;
    const char* stored;
    int position;
  } rows[] = {
      {{}, nullptr, 300},
      {{{"pos", "0"}}, nullptr, 300},
      {{{"pos", "120"}}, nullptr, 120},
      {{{"pos", "120"}, {"id", "split"}}, "90", 90},
      {{{"pos", "120"}, {"id", "split"}}, "none", 120},
  };
  for (const auto& row : rows) {
    // Destroying a splitter with an id stores its position, which would decide the next row if it
    // were left there.
    app::preferences.remove_section("split");
    if (row.stored) section().set("position", row.stored);
    HWND h = splitter(row.attributes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(object(h)->config().size, row.position);
    EXPECT_EQ(object(h)->divider(), row.position);
    DestroyWindow(h);
  }
}

TEST_F(splitter_test, each_type_restores_the_flag_of_its_collapsible_pane_only) {
  // The collapsible pane is the first for left and top and the second for right and bottom. An
  // unknown type behaves as left.
  struct row_t {
    const char* type;
    std::int32_t mode;
    bool first, second;
  } rows[] = {
      {"left", 0, false, true},
      {"top", 1, false, true},
      {"right", 2, true, false},
      {"bottom", 3, true, false},
      {"sideways", 0, false, true},
  };
  for (const auto& row : rows) {
    // Both flags are stored as false, so the pane that still comes up visible shows whose flag was
    // ignored. They are set again for each row because destroying the splitter rewrites them.
    section().set("window_1_visible", "false");
    section().set("window_2_visible", "false");
    HWND h = splitter({{"type", row.type}, {"id", "split"}, {"collapsable", "true"}});
    EXPECT_EQ(object(h)->config().mode, row.mode) << row.type;
    EXPECT_EQ(object(h)->config().first_visible != 0, row.first) << row.type;
    EXPECT_EQ(object(h)->config().second_visible != 0, row.second) << row.type;
    DestroyWindow(h);
  }
}

TEST_F(splitter_test, destroying_stores_the_divider_and_both_flags_and_split_toggle_names_the_pane) {
  HWND h = splitter({{"type", "right"}, {"id", "split"}, {"collapsable", "true"}, {"pos", "150"}});
  ShowWindow(h, SW_SHOW);
  auto& registry = app::get_command_registry();
  // Checked first, so that a command that is not registered ends the test here and not at the
  // dereference below.
  ASSERT_TRUE(registry.count("split_toggle"));
  auto& toggle = *registry["split_toggle"];
  // The splitter attribute holds the id of the splitter to act on, and the label is the part of
  // the text that follows Hide or Show.
  cmd::item_t item("", "@KIV:split_toggle", {{"splitter", "split"}, {"label", "Tools"}});
  toggle.update(item, parent);
  EXPECT_EQ(item.text, "Hide Tools");
  EXPECT_TRUE(toggle.execute(item, parent));
  // The collapse is visible at once, while the stored flag waits for the idle action below.
  EXPECT_TRUE(object(h)->is_collapsed());
  win::run_idle_actions();  // the control takes the pane's new visibility as its flag
  toggle.update(item, parent);
  EXPECT_EQ(item.text, "Show Tools");

  // With no splitter of that id, update leaves the text alone and execute still reports the
  // command as handled.
  cmd::item_t nowhere("keep", "@KIV:split_toggle", {{"splitter", "nothing"}, {"label", "Tools"}});
  toggle.update(nowhere, parent);
  EXPECT_EQ(nowhere.text, "keep");
  EXPECT_TRUE(toggle.execute(nowhere, parent));

  // Moved away from the initial 150, so the 170 stored below must be the divider's last position,
  // kept even while the pane is collapsed.
  object(h)->set_divider(170);
  DestroyWindow(h);
  EXPECT_EQ(section().get("position", "-"), "170");
  // The type is right, so the toggle hid the second pane and the first keeps its flag.
  EXPECT_EQ(section().get("window_1_visible", "-"), "true");
  EXPECT_EQ(section().get("window_2_visible", "-"), "false");
}

}  // namespace
