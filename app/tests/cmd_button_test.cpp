// Command buttons: ids, the command they run on press and release, the state their command
// window gives them, and how they draw in each state.
#include "shell_fixture.h"

#include "plat/testkit.h"

#include "image_files.h"

#include "cmd/button_item.h"
#include "cmd/manager.h"
#include "win/command_window.h"
#include "win/factory.h"
#include "win/hover.h"

#include "plat/gdi.h"

#include <vector>

namespace {

using shell_test::fixture_t;

// The command window that knows the buttons' command.
class handler_t : public win::command_window_t<win::window_t> {
public:
  handler_t() : command_window_t<win::window_t>(false) {}
  const char* get_class_name() const override { return "oxw::button_host"; }
  // Knows one id at a time. Until a test stores a button's id in known, that button belongs to no
  // command window and idle updates disable it.
  bool has_command(int id) override { return id == known; }
  // Passes the two flags on to the item the manager holds under this id. The item is used without
  // a null check, so the id must belong to a button that still exists.
  void update_command(int id, HMENU, int) override {
    cmd::item_t* item = cmd::get_manager().get_item(id);
    item->enable(enabled);
    item->check(checked);
  }
  void execute_command(int id) override { ran.push_back(id); }

  int known = 0;
  bool enabled = true, checked = false;
  std::vector<int> ran;
};

// The colours expected on screen: a raised frame is light on the left and shadow on the right, a
// sunken one the reverse, and face is the bare button.
constexpr COLORREF face = RGB(212, 208, 200), shadow = RGB(128, 128, 128), light = RGB(255, 255, 255);
constexpr COLORREF red = RGB(255, 0, 0);

class button_test : public fixture_t {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.create(nullptr, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 200, 100, nullptr));
    icon = kit.folder() + "/run.ico";
    // An 8 x 8 icon with an opaque red square from 2 to 5.
    shell_test::write_icon(icon, 8, 8, [](int x, int y) -> std::uint32_t {
      // The values are alpha, red, green, blue: opaque red inside the square, fully transparent
      // elsewhere, where the button's face must show through.
      return x >= 2 && x <= 5 && y >= 2 && y <= 5 ? 0xFFFF0000u : 0u;
    });
  }
  // Destroys the buttons along with their parent, while the host object is still alive.
  void TearDown() override { DestroyWindow(host.hwnd()); }

  // Creates the button by class name through the window factory, 16 x 16 pixels at 10, 10 in the
  // host. The mouse points in the tests count from the button's own corner, so 8, 8 is its middle
  // and 30, 30 lies outside. Returns null if the factory made nothing.
  HWND make(const std::string& icon_file) {
    win::window_spec_t request;
    request.parent = host.hwnd();
    request.attributes = {{"text", "Run"}, {"function", "@KIV:run"}, {"icon", icon_file}};
    request.x = 10, request.y = 10, request.width = 16, request.height = 16;
    HWND hwnd = win::create_window_from_xml("cmd::button_t", request);
    if (hwnd) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
  }
  // Null if the handle has no window object or the object is no command button.
  static cmd::button_item_t* object(HWND hwnd) {
    return dynamic_cast<cmd::button_item_t*>(win::find_window_by_handle(hwnd));
  }
  // Pumps first, so that pending paints are done before the pixel is read.
  COLORREF pixel(HWND hwnd, int x, int y) {
    kit.pump_until_idle();
    HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  }


  // Input, handled before the test looks.
  void down(HWND h, POINT p, plat::wnd::mouse_button_t b = plat::wnd::mouse_button_t::left) {
    kit.mouse_down(h, p, b);
    kit.pump_until_idle();
  }
  void up(HWND h, POINT p, plat::wnd::mouse_button_t b = plat::wnd::mouse_button_t::left) {
    kit.mouse_up(h, p, b);
    kit.pump_until_idle();
  }
  void move(HWND h, POINT p) {
    kit.mouse_move(h, p);
    kit.pump_until_idle();
  }
  void click(HWND h, POINT p, plat::wnd::mouse_button_t b = plat::wnd::mouse_button_t::left) {
    kit.click(h, p, b);
    kit.pump_until_idle();
  }
  void double_click(HWND h, POINT p) {
    kit.double_click(h, p);
    kit.pump_until_idle();
  }

  handler_t host;
  std::string icon;
};

TEST_F(button_test, buttons_take_ids_of_their_own_and_leave_the_manager_with_their_window) {
  // Created in this order, a first, which is why b's id is expected to be one higher.
  HWND a = make(icon), b = make("");
  const int id = GetDlgCtrlID(a);
  EXPECT_GE(id, cmd::button_item_t::first_id);
  EXPECT_EQ(GetDlgCtrlID(b), id + 1);
  // The button object is both window and item. The cast picks its item part, which is the pointer
  // the manager holds.
  EXPECT_EQ(cmd::get_manager().get_item(id), static_cast<cmd::item_t*>(object(a)));
  EXPECT_EQ(object(a)->text, "Run");
  EXPECT_EQ(object(a)->get_arg("icon", ""), icon);
  EXPECT_NE(object(a)->icon(), nullptr);
  EXPECT_NE(object(a)->disabled_icon(), nullptr);
  EXPECT_EQ(object(b)->icon(), nullptr);
  EXPECT_EQ(object(b)->disabled_icon(), nullptr);
  EXPECT_GE(cmd::get_manager().next_id(), cmd::manager_t::first_id);  // not from the button counter
  EXPECT_LT(cmd::get_manager().next_id(), cmd::button_item_t::first_id);

  DestroyWindow(a);
  // The window object is deleted in this separate step, and only after it is the id expected to be
  // gone from the manager.
  win::delete_condemned();
  EXPECT_EQ(cmd::get_manager().get_item(id), nullptr);
}

TEST_F(button_test, a_press_runs_the_command_only_when_released_over_the_button) {
  HWND b = make(icon);
  host.known = GetDlgCtrlID(b);
  const int id = host.known;
  // The last row releases at 16, 16, one pixel beyond the button's last one at 15, 15, and still
  // counts as over it.
  struct row_t {
    const char* what;
    std::vector<POINT> moves;  // between press and release
    POINT release;
    bool runs;
  } rows[] = {
      {"click", {}, {8, 8}, true},
      {"released outside", {{30, 30}}, {30, 30}, false},
      {"dragged out and back", {{30, 30}, {8, 8}}, {8, 8}, true},
      {"on the edge", {}, {16, 16}, true},
  };
  for (const auto& row : rows) {
    host.ran.clear();
    down(b, {8, 8});
    EXPECT_TRUE(object(b)->pressed()) << row.what;
    for (POINT p : row.moves) move(b, p);
    up(b, row.release);
    kit.pump_until_idle();
    EXPECT_FALSE(object(b)->pressed()) << row.what;
    // Compares the whole list, so a command that ran twice for one click would fail as well.
    EXPECT_EQ(host.ran, row.runs ? std::vector<int>{id} : std::vector<int>{}) << row.what;
  }
}

TEST_F(button_test, idle_updates_take_the_state_from_the_command_window) {
  HWND b = make(icon);
  win::run_idle_actions();
  EXPECT_FALSE(IsWindowEnabled(b));  // nobody knows the id
  host.known = GetDlgCtrlID(b);
  host.checked = true;
  win::run_idle_actions();
  EXPECT_TRUE(IsWindowEnabled(b));
  EXPECT_TRUE(object(b)->checked());
}

TEST_F(button_test, each_state_draws_its_frame_and_icon) {
  HWND b = make(icon);
  host.known = GetDlgCtrlID(b);
  // Enables the button, now that the host knows its id; a disabled one would draw no frame below.
  win::run_idle_actions();
  // The 8 x 8 icon sits at 4, 4 in the 16 x 16 button.
  EXPECT_EQ(pixel(b, 7, 7), red);
  // Columns 0 and 15 are the left and right edges of the frame. Row 5 keeps clear of the corners
  // and of the red square, which covers 6 to 9 on the button.
  EXPECT_EQ(pixel(b, 0, 5), face);  // no frame
  EXPECT_EQ(pixel(b, 15, 5), face);

  move(b, {8, 8});  // hot: raised
  EXPECT_TRUE(object(b)->hot());
  EXPECT_EQ(pixel(b, 0, 5), light);
  EXPECT_EQ(pixel(b, 15, 5), shadow);
  down(b, {8, 8});  // pressed and hot: sunken
  EXPECT_EQ(pixel(b, 0, 5), shadow);
  EXPECT_EQ(pixel(b, 15, 5), light);
  // The frame is raised when just one of hot and pressed holds, and sunken when both do.
  move(b, {40, 40});  // pressed, not hot: raised
  EXPECT_EQ(pixel(b, 0, 5), light);
  up(b, {40, 40});

  // Disabled: embossed icon, no frame even when hot and pressed.
  host.enabled = false;
  // The host's flag reaches the window only through an idle update, so this must come before the
  // checks.
  win::run_idle_actions();
  ASSERT_FALSE(IsWindowEnabled(b));
  // Sent straight to the window, because the system does not deliver real mouse input to a
  // disabled one.
  SendMessageA(b, WM_MOUSEMOVE, 0, MAKELPARAM(8, 8));
  SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
  EXPECT_EQ(pixel(b, 6, 6), shadow);   // icon pixel 2, 2: the shadow copy
  EXPECT_EQ(pixel(b, 9, 9), light);    // icon pixel 5, 5: highlight only
  EXPECT_EQ(pixel(b, 5, 5), face);     // transparent in the icon
  EXPECT_EQ(pixel(b, 0, 5), face);
  SendMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
  // Ends any capture left from the press that was sent, so the moves below start afresh.
  ReleaseCapture();

  // Checked: sunken and filled with a one-pixel checkerboard, whatever the mouse does.
  host.enabled = true;
  host.checked = true;
  win::run_idle_actions();
  // Moves off the button, so the sunken frame can only come from the checked state.
  move(b, {40, 40});
  EXPECT_EQ(pixel(b, 0, 5), shadow);
  EXPECT_EQ(pixel(b, 15, 5), light);
  // In a one-pixel checkerboard the neighbour at 3, 2 differs from 2, 2 and the diagonal one at 3,
  // 3 matches it.
  EXPECT_NE(pixel(b, 2, 2), pixel(b, 3, 2));
  EXPECT_EQ(pixel(b, 2, 2), pixel(b, 3, 3));
  EXPECT_EQ(pixel(b, 7, 7), red);
}

TEST_F(button_test, hovering_shows_the_items_text_until_pressed) {
  HWND b = make(icon);
  // Sent directly, so the test need not wait for the system's hover time.
  SendMessageA(b, WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  ASSERT_NE(win::current_hover(), nullptr);
  char text[32] = {};
  GetWindowTextA(win::current_hover(), text, sizeof text);
  EXPECT_STREQ(text, "Run");
  // Taken down first, so that the null after the second hover message shows that the press kept
  // the text away.
  win::hide_hover();
  EXPECT_EQ(win::current_hover(), nullptr);
  down(b, {8, 8});
  SendMessageA(b, WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(win::current_hover(), nullptr);
  up(b, {8, 8});
}

}  // namespace
