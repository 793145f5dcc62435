// The viewer's input: routing to a recording tool (null graphic, code 2, capture, autoscroll,
// Esc, space, wheel), document commands that throw, hover texts, tool changes, the toolbox, the
// caret and the charged cursor.
#include <algorithm>
#include <fstream>

#include "cmd/item.h"
#include "cmd/manager.h"
#include "doc/tool_caret.h"
#include "odb3/context.h"
#include "ox/exception.h"
#include "plat/cursor.h"
#include "viewer_fixture.h"
#include "win/factory.h"
#include "win/status_bar.h"
#include "win/hover.h"

namespace doc_test {
namespace {

// Runs page viewers in real windows, sends them window messages and checks how they react. Many
// tests use the tool "rec", which writes its calls as text to one static log, while its static
// answers and code decide what it replies; a test sets these before the message and clears the log
// just before the step it checks. Other tests put commands, event handlers or probe windows in
// that role. The toolbox, the current tool, the command map and the charged item are shared
// program state, so what a test adds there stays until the test or the fixture takes it back.
const doc::tool_registrar_t recording_registration{"recording", new recording_tool_t(nullptr)};

class viewer_input_test : public viewer_fixture_t {
protected:
  viewer_input_test() {
    // Filled before a test opens a viewer, because a viewer finds its tools under these names:
    // "rec" is the name a test selects, "recording" the registered type behind it.
    doc::toolbox()["rec"] = "recording";
    doc::toolbox()["caret"] = "caret";
    doc::toolbox()["charged_cursor"] = "charged_cursor";
    doc::set_current_tool("rec");
    // The log is static, so entries from earlier tests, or from the tool change above, could still
    // be in it.
    recording_tool_t::log.clear();
  }
  // Puts back state that outlives the test: the current tool, the item stored by the charged
  // cursor and the name of the tool before it. The charged cursor test relies on this, as it
  // expects nothing to be stored when it starts.
  ~viewer_input_test() override {
    doc::set_current_tool("edit");
    doc::charged_item().reset();
    doc::previous_tool_name().clear();
  }
  // Packs a client point the way mouse messages carry it, x in the low 16 bits and y in the high
  // 16.
  static LPARAM at(int x, int y) { return MAKELPARAM(x, y); }
  // The program's main frame ("app::frame_t"), 400 by 300, made by the window factory.
  HWND main_frame() {
    const std::string layout = kit.folder() + "/frame.xml";
    // The temporary stream dies at the end of this statement and closes the file, so the layout is
    // complete on disk before load_windows reads it.
    std::ofstream(layout) << "<layout><window class='app::frame_t' title='Main' id='main_frame' x='0' y='0' "
                             "w='400' h='300'/></layout>";
    return win::load_windows(layout);
  }
  std::vector<std::string>& log() { return recording_tool_t::log; }
};

// Code 2 from the tool means "not mine, ask the next one". The viewer asks once for each graphic
// under the point, topmost first, and then once with a null graphic, logged as "-", for the empty
// page.
TEST_F(viewer_input_test, a_press_goes_to_the_topmost_graphic_first_and_the_empty_page_last) {
  box("back", 0, 0, 50, 50);
  box("front", 10, 10, 40, 40);
  doc::viewer_t* v = open();
  ASSERT_NE(v->current_tool(), nullptr);
  // Opening a viewer may already have logged tool calls; from here the log holds the press alone.
  log().clear();
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(20, 20));
  EXPECT_EQ(log(), (std::vector<std::string>{"down front 20,20", "down back 20,20", "down - 20,20"}));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));  // nobody took it
  log().clear();
  // The answers are used in call order: "front" gets 2 and passes the press on, "back" gets 0 and
  // ends the search, so the empty page is not asked.
  recording_tool_t::answers = {2, 0};
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(20, 20));
  EXPECT_EQ(log(), (std::vector<std::string>{"down front 20,20", "down back 20,20"}));
  log().clear();
  // (150,80) lies outside both boxes, which leaves just the call without a graphic.
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(150, 80));
  EXPECT_EQ(log(), (std::vector<std::string>{"down - 150,80"}));
}

// Code 1 captures the mouse for the tool. While it is captured the graphic search is skipped:
// (30,30) lies inside box "a", yet both calls log "-".
TEST_F(viewer_input_test, a_captured_tool_gets_every_mouse_message_without_graphic_until_it_lets_go) {
  box("a", 0, 0, 50, 50);
  doc::viewer_t* v = open();
  recording_tool_t::answers = {1};
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(20, 20));
  EXPECT_EQ(v->captured_tool(), v->current_tool());
  EXPECT_EQ(GetCapture(), v->hwnd());
  log().clear();
  // The single entry in answers went to the press, so code now decides: 1 keeps the capture
  // through the move, and 0 gives it up on the button release.
  recording_tool_t::code = 1;
  SendMessageA(v->hwnd(), WM_MOUSEMOVE, 0, at(30, 30));
  recording_tool_t::code = 0;
  SendMessageA(v->hwnd(), WM_LBUTTONUP, 0, at(30, 30));
  EXPECT_EQ(log(), (std::vector<std::string>{"move - 30,30", "up - 30,30"}));
  // The viewer's own pointer and the Windows capture must end together; if one stayed behind,
  // mouse messages would go to the wrong place.
  EXPECT_EQ(v->captured_tool(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(viewer_input_test, autoscroll_posts_one_line_scroll_per_message_outside_the_client_area) {
  // Much larger than the window, so there is room to scroll both ways.
  box("big", 0, 0, 3000, 3000);
  doc::viewer_t* v = open();
  recording_tool_t::autoscroll = true;
  // The tool has to keep answering 1, or the first move would end the capture and with it the
  // autoscroll.
  recording_tool_t::code = 1;
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(20, 20));
  kit.pump_until_idle();
  // The press at (20,20) was inside the client area, so autoscroll being on moved nothing yet.
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{0, 0}));
  SendMessageA(v->hwnd(), WM_MOUSEMOVE, 0, at(400, 400));
  // The scroll is posted, not done inside SendMessage, so the queue has to run before the position
  // is read.
  kit.pump_until_idle();
  const doc::pointd_t s = v->get_scroll_position();
  EXPECT_GT(s.x, 0);
  EXPECT_GT(s.y, 0);
  // Here x is past the right edge while y = 50 is inside the client height, so the page moves
  // along x alone.
  SendMessageA(v->hwnd(), WM_MOUSEMOVE, 0, at(400, 50));
  kit.pump_until_idle();
  EXPECT_GT(v->get_scroll_position().x, s.x);
  EXPECT_EQ(v->get_scroll_position().y, s.y);
  // without autoscroll nothing moves
  recording_tool_t::autoscroll = false;
  SendMessageA(v->hwnd(), WM_MOUSEMOVE, 0, at(400, 400));
  kit.pump_until_idle();
  EXPECT_EQ(v->get_scroll_position().y, s.y);
}

// Backspace (8) and DEL (127) do reach the tool although they are control characters; tab (9),
// return (13) and the codes 128 and 200 are held back.
TEST_F(viewer_input_test, keys_reach_the_tool_except_a_held_space_and_control_characters) {
  doc::viewer_t* v = open();
  log().clear();
  for (unsigned c : {8u, 32u, 65u, 127u, 128u, 200u, 9u, 13u}) SendMessageA(v->hwnd(), WM_CHAR, c, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"char 8", "char 32", "char 65", "char 127"}));
  log().clear();
  SendMessageA(v->hwnd(), WM_KEYDOWN, VK_SPACE, 0);  // not held: the tool sees it
  EXPECT_EQ(log(), (std::vector<std::string>{"keydown 32"}));
}

// Escape arrives as character 27. The captured tool is told "cancel" and gets no "char 27" entry,
// and both the viewer's capture and the Windows capture end.
TEST_F(viewer_input_test, escape_cancels_a_capture) {
  doc::viewer_t* v = open();
  recording_tool_t::answers = {1};
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(20, 20));
  // Without a capture there would be nothing to cancel and the checks below would prove nothing.
  ASSERT_NE(v->captured_tool(), nullptr);
  log().clear();
  SendMessageA(v->hwnd(), WM_CHAR, 27, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"cancel"}));
  EXPECT_EQ(v->captured_tool(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

// Normally a window point becomes scroll + point * zoom: 100 + 4100 * 2 = 8300 and 0 + 7 * 2 = 14.
// With device_input set, an x beyond 4096 marks a page point: 4100 - 4096 = 4, and y = 7 is taken
// as it is, without scroll or zoom.
TEST_F(viewer_input_test, page_points_beyond_4096_only_while_a_device_feeds_input) {
  // Wide enough for the view to stand at x = 100, and starting at y = 200, below both pressed
  // points, so both presses land on the empty page.
  box("big", 0, 200, 9000, 300);
  doc::viewer_t* v = open();
  v->set_view(100, 0, 2);
  log().clear();
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(4100, 7));
  v->device_input = 1;
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(4100, 7));
  v->device_input = 0;
  // Has to hold before the two entries are indexed.
  ASSERT_EQ(log().size(), 2u);
  EXPECT_EQ(log()[0], "down - 8300,14");
  EXPECT_EQ(log()[1], "down - 4,7");
}

// A wheel step with Ctrl changes the zoom by the factor 1.25, and zoom is page units per pixel.
// The page point under the mouse must stay put: at scroll 200 and zoom 1, window (40,20) is page
// (240,220), so zoom 1.25 needs the scroll position (190,195), since 190 + 40 * 1.25 = 240.
TEST_F(viewer_input_test, ctrl_wheel_zooms_around_the_mouse_and_the_wheel_scrolls_lines) {
  box("big", 0, 0, 3000, 3000);
  doc::viewer_t* v = open();
  // Starting away from the page's origin leaves room for the scroll position to become smaller
  // while zooming.
  v->set_view(200, 200, 1);
  POINT p{40, 20};
  // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages used here.
  ClientToScreen(v->hwnd(), &p);
  const doc::pointd_t before = v->window_to_page({40, 20});
  SendMessageA(v->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), MAKELPARAM(p.x, p.y));
  EXPECT_DOUBLE_EQ(v->get_zoom(), 1.25);
  EXPECT_EQ(v->window_to_page({40, 20}), before);
  // The wheel distance is a signed value in the high word, so a negative one goes through WORD to
  // keep its 16 bits.
  SendMessageA(v->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), MAKELPARAM(p.x, p.y));
  EXPECT_DOUBLE_EQ(v->get_zoom(), 1.0);
  app::preferences.items().set("reverse_mouse_wheel_zoom", "true");
  SendMessageA(v->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), MAKELPARAM(p.x, p.y));
  // With the preference set, the same forward step divides: 1 / 1.25 = 0.8.
  EXPECT_DOUBLE_EQ(v->get_zoom(), 0.8);
  const double y = v->get_scroll_position().y;
  SendMessageA(v->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-30)), MAKELPARAM(p.x, p.y));
  kit.pump_until_idle();
  EXPECT_GT(v->get_scroll_position().y, y);  // less than a notch still scrolls a line
}

// ---- commands -----------------------------------------------------------------------------------

class throwing_command_t : public doc::command_t {
public:
  // Leaves a visible mark on the item, so the test can tell that the viewer's update reached this
  // command.
  void update(cmd::item_t& item, doc::viewer_t*) override { item.set_text("updated"); }
  bool execute(cmd::item_t&, doc::viewer_t* v) override {
    // Opens an operation, inserts a box and throws before ending it. The caller is left with an
    // open operation, which it has to abort.
    v->begin_operation("half done");
    odb3::instance_t* i = v->context()->create_instance("box");
    i->set("parent", odb3::value_t(v->root()));
    i->insert();
    throw std::runtime_error("broken");
  }
};

TEST_F(viewer_input_test, a_throwing_command_is_logged_its_operation_aborted_and_the_viewer_works_on) {
  // The map owns the command from here on; erasing the entry at the end of the test deletes it.
  doc::get_command_map()["test_throws"].reset(new throwing_command_t);
  cmd::manager_t& m = cmd::get_manager();
  const int id = m.next_id();
  m.insert(id, new cmd::item_t("Throw", "test_throws", {}), 0);
  const int unknown = m.next_id();
  m.insert(unknown, new cmd::item_t("Other", "Test_throws", {}), 0);
  doc::viewer_t* v = open();
  EXPECT_TRUE(v->has_command(id));
  EXPECT_FALSE(v->has_command(unknown));  // names compare exactly
  v->update_command(id, nullptr, 0);
  EXPECT_EQ(m.get_item(id)->text, "updated");
  // The command id travels in the low word of wParam, as from a menu. SendMessage returning at all
  // shows that the exception did not leave the window procedure.
  const std::string out = console_of([&] { SendMessageA(v->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); });
  EXPECT_EQ(out, "exception broken from command 'test_throws'\n");
  // The draw list is brought up to date first, or it might not yet reflect the aborted insertion.
  v->rebuild_if_needed();
  EXPECT_TRUE(v->draw_list().empty());  // the half-made box is gone
  // An aborted operation must not be offered for undo either.
  EXPECT_NE(db.get_undo_description(), "half done");
  // the viewer still routes input and runs commands
  log().clear();
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(5, 5));
  EXPECT_EQ(log().size(), 1u);
  // The command manager and the map are program-wide, so both items and the command would
  // otherwise be seen by later tests.
  m.remove(id, true);
  m.remove(unknown, true);
  doc::get_command_map().erase("test_throws");
}

// ---- hover --------------------------------------------------------------------------------------

TEST_F(viewer_input_test, hover_shows_the_text_of_the_graphic_drawn_furthest_back) {
  // (20,20) lies in both boxes. Hover takes the one drawn first, at the back, the opposite of a
  // press, which goes to the topmost graphic.
  odb3::instance_t* back = box("back", 0, 0, 50, 50);
  odb3::instance_t* front = box("front", 10, 10, 40, 40);
  set(back, "hover", odb3::value_t(std::string("back text")));
  set(front, "hover", odb3::value_t(std::string("front text")));
  doc::viewer_t* v = open();
  SetFocus(v->hwnd());
  // Sent directly instead of resting the mouse over the window until Windows reports a hover.
  SendMessageA(v->hwnd(), WM_MOUSEHOVER, 0, at(20, 20));
  HWND pop = win::current_hover();
  ASSERT_NE(pop, nullptr);
  char text[64] = {};
  GetWindowTextA(pop, text, sizeof text);
  EXPECT_STREQ(text, "back text");
  // Hidden by hand, so that a null hover below means that none was made, not that the old one was
  // replaced.
  win::hide_hover();
  // nothing without the focus
  SetFocus(host);
  SendMessageA(v->hwnd(), WM_MOUSEHOVER, 0, at(20, 20));
  EXPECT_EQ(win::current_hover(), nullptr);
}

// ---- the status bar's clicks ----------------------------------------------------------------------

TEST_F(viewer_input_test, a_status_cell_click_carries_the_page_of_the_frames_active_viewer) {
  odb3::instance_t* seen = nullptr;
  int clicks = 0;
  // Stands in for a program handler: it keeps the page the event carries and counts its runs.
  on_event("status_page_seen", [&](fun::event_t& e) {
    seen = e.page;
    ++clicks;
    return true;
  });
  const std::string cells = kit.folder() + "/cells.xml";
  std::ofstream(cells) << "<cells><cell name='page' width='100' on_right_click='@EVT:status_page_seen'/></cells>";
  win::window_spec_t request;
  request.parent = host;
  auto* bar = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(win::create_window_from_xml("win::status_t", request)));
  ASSERT_NE(bar, nullptr);
  bar->load(cells);
  // Imitates the notification the bar's control sends for a right click and returns the page the
  // handler saw last.
  auto click = [&] {
    NMMOUSE mouse{};
    mouse.hdr = NMHDR{bar->control(), 0, static_cast<UINT>(NM_RCLICK)};
    // Index of the clicked cell; the file defines one, so 0 is "page".
    mouse.dwItemSpec = 0;
    SendMessageA(bar->hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&mouse));
    return seen;
  };
  odb3::instance_t* other_page = nullptr;
  {
    // The page is created inside one operation, which ends with this block, before any viewer
    // opens.
    op_t op(db);
    other_page = db.create_instance(doc::page_base::class_name);
    other_page->set(doc::page_base::parent, odb3::value_t(db.root));
    other_page->insert();
  }
  doc::viewer_t* v = open();
  auto* elsewhere = new doc::viewer_t(&db, other_page);  // a viewer of another top-level window
  // Has no parent, so a viewer inside it belongs to a different top-level window than the status
  // bar.
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(elsewhere->create(other, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 100, 50, nullptr));

  SetFocus(v->hwnd());
  EXPECT_EQ(click(), page);
  SetFocus(elsewhere->hwnd());
  // The active viewer now sits in another top-level window, so the event carries a null page
  // instead of a page from elsewhere.
  EXPECT_EQ(click(), nullptr);
  // seen is not reset between clicks; the count proves that the null came from a second run of the
  // handler.
  EXPECT_EQ(clicks, 2);
  DestroyWindow(other);
}

// ---- bringing a nested viewer to the front ----------------------------------------------------------

// A framework window that records the non-client activation it is told.
class frame_probe_t : public win::window_t {
public:
  frame_probe_t() : win::window_t(true) {}
  // Notes "+name" or "-name" and then lets the default handling go on, so the activation itself is
  // not changed.
  LRESULT on_nc_activate(bool active) override {
    log.push_back(std::string(active ? "+" : "-") + name);
    return default_handler();
  }
  std::string name;
  static inline std::vector<std::string> log;
};

// A viewer with floating child containers of its own.
class parent_viewer_t : public doc::viewer_t {
public:
  using doc::viewer_t::viewer_t;
  // Hands the viewer the list set by the test. The list order is the wanted stacking order, first
  // window on top.
  std::vector<HWND> child_container_windows() override { return children; }
  std::vector<HWND> children;
};

// The nesting is outer, "first", plain pane, inner, then "a" and "b", with "second" as sibling of
// "first". Focus in inner must skip the pane, raise the captioned "first" within outer, and stack
// inner's own children in their listed order.
TEST_F(viewer_input_test, focus_in_a_nested_viewer_raises_its_captioned_container_and_restacks_its_children) {
  doc::viewer_t* outer = open(300, 200);
  auto frame = [&](HWND parent, const char* name) {
    auto* f = new frame_probe_t;
    f->name = name;
    EXPECT_TRUE(f->create(parent, name, WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 120, 80, nullptr));
    return f->hwnd();
  };
  HWND first = frame(outer->hwnd(), "first");
  HWND second = frame(outer->hwnd(), "second");
  // Puts the wrong sibling on top, so that raising "first" can be seen; "b" is put over "a" below
  // for the same reason.
  BringWindowToTop(second);
  // the viewer sits in a plain pane inside the captioned container
  HWND pane = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 60, first, nullptr, nullptr, nullptr);
  auto* inner = new parent_viewer_t(&db, page);
  ASSERT_TRUE(inner->create(pane, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 100, 60, nullptr));
  HWND a = frame(inner->hwnd(), "a");
  HWND b = frame(inner->hwnd(), "b");
  BringWindowToTop(b);
  inner->children = {a, b};
  EXPECT_EQ(doc::get_outermost_viewer(inner), outer);
  EXPECT_EQ(doc::get_outermost_viewer(outer), outer);

  // Creating and raising the frames may have logged activations too.
  frame_probe_t::log.clear();
  SetFocus(inner->hwnd());
  // The order in which the two frames are told does not matter; sorting puts "+first" before
  // "-second" because '+' has the smaller character code.
  std::sort(frame_probe_t::log.begin(), frame_probe_t::log.end());
  EXPECT_EQ(frame_probe_t::log, (std::vector<std::string>{"+first", "-second"}));
  // GW_CHILD gives the topmost child, so these checks read the stacking order directly.
  EXPECT_EQ(GetWindow(outer->hwnd(), GW_CHILD), first);
  EXPECT_EQ(GetWindow(inner->hwnd(), GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(doc::active_viewer(), inner);

  // the outermost viewer leaves its children where they are
  frame_probe_t::log.clear();
  // Changes the stacking order but neither place nor size, giving outer an order that it must
  // leave alone when it gets the focus.
  SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetFocus(outer->hwnd());
  EXPECT_TRUE(frame_probe_t::log.empty());
  EXPECT_EQ(GetWindow(outer->hwnd(), GW_CHILD), second);
}

// ---- tools ----------------------------------------------------------------------------------------

TEST_F(viewer_input_test, tool_changes_cancel_a_drag_leave_the_old_tool_and_reach_every_viewer) {
  // The current tool is one name for the whole program, but each of the two viewers has its own
  // tool object under it, so a change reaches both.
  doc::viewer_t* a = open();
  doc::viewer_t* b = open();
  recording_tool_t::answers = {1};
  SendMessageA(a->hwnd(), WM_LBUTTONDOWN, 0, at(5, 5));
  log().clear();
  doc::set_current_tool("caret");
  // The dragging viewer cancels before it leaves its tool, and the idle one just leaves. The caret
  // entered afterwards does not write to this log.
  EXPECT_EQ(log(), (std::vector<std::string>{"cancel", "leave", "leave"}));
  EXPECT_EQ(a->current_tool_name(), "caret");
  EXPECT_EQ(b->current_tool(), b->find_tool("caret"));
  EXPECT_EQ(a->captured_tool(), nullptr);
  // a name the viewers lack leaves them without a tool, and input is ignored
  doc::set_current_tool("nothing");
  EXPECT_EQ(a->current_tool(), nullptr);
  // Must do nothing, although there is no tool to hand the press to.
  SendMessageA(a->hwnd(), WM_LBUTTONDOWN, 0, at(5, 5));
  doc::set_current_tool("rec");
  log().clear();
  doc::set_current_tool("rec");  // the same tool again still leaves and enters
  EXPECT_EQ(log(), (std::vector<std::string>{"leave", "enter", "leave", "enter"}));
  log().clear();
  a->cancel_tool();
  // cancel_tool works on one viewer: its tool leaves and is reset. There is no "cancel" entry
  // because no capture was running.
  EXPECT_EQ(log(), (std::vector<std::string>{"leave", "reset"}));
}

TEST_F(viewer_input_test, the_tool_registry_and_the_base_answers) {
  // With false as the last argument the empty name gives null; with true an unknown type throws.
  EXPECT_EQ(doc::tool_factory::create("", nullptr, false), nullptr);
  EXPECT_THROW(doc::tool_factory::create("no such type", nullptr, true), doc::tool_factory_create_fail);
  EXPECT_STREQ(doc::tool_factory_create_fail().what(), "tool_factory::create failed");
  // Made without a viewer, so the answers checked below cannot depend on one.
  std::unique_ptr<doc::tool_t> caret(doc::tool_factory::create("stealth_caret", nullptr, true));
  EXPECT_EQ(caret->on_mouse_move(nullptr, 0, 0, false, false).code, 2);
  EXPECT_EQ(caret->on_middle_down(nullptr, 0, 0, false, false).code, 2);
  EXPECT_THROW(caret->insert_tool(new recording_tool_t(nullptr)), ox::exception_t);
  recording_tool_t plain(nullptr);
  EXPECT_EQ(plain.on_right_down(nullptr, 0, 0, false, false).code, 2);
  // A tool in the middle of a drag answers 1 instead of 2 to a button release, which keeps the
  // capture with it.
  plain.dragging = true;
  EXPECT_EQ(plain.on_right_up(nullptr, 0, 0, false, false).code, 1);  // a drag keeps the mouse
}

TEST_F(viewer_input_test, the_application_coming_back_cancels_the_tool_of_every_viewer) {
  const HWND frame = main_frame();
  ASSERT_NE(frame, nullptr);
  doc::viewer_t* dragging = open();
  doc::viewer_t* idle = open();
  // The frame must be in front first, or there would be no activation to lose and regain.
  SetForegroundWindow(frame);
  recording_tool_t::answers = {1};
  SendMessageA(dragging->hwnd(), WM_LBUTTONDOWN, 0, at(20, 20));
  ASSERT_EQ(dragging->captured_tool(), dragging->current_tool());
  log().clear();

  SetActiveWindow(nullptr);  // the user goes to another application: nothing yet
  EXPECT_EQ(log(), std::vector<std::string>{});
  SetForegroundWindow(frame);  // and comes back: the drag ends, every tool starts afresh
  // The dragging viewer comes first and has a drag to cancel; the idle one still leaves and resets
  // its tool.
  EXPECT_EQ(log(), (std::vector<std::string>{"cancel", "leave", "reset", "leave", "reset"}));
  EXPECT_EQ(dragging->captured_tool(), nullptr);
  EXPECT_NE(idle->current_tool(), nullptr);
  log().clear();
  // host belongs to the same program, so this activation must not reset any tool.
  SetForegroundWindow(host);  // a change of window within the application is no return to it
  EXPECT_EQ(log(), std::vector<std::string>{});
  DestroyWindow(frame);
}

// A press on a page of the active frame gives its viewer the focus, whichever viewer had it: the
// page commands' viewer. A floater of the frame takes the activation and the focus; the frame
// given them back (its menu bar or status bar clicked) hands the focus on to that viewer again.
TEST_F(viewer_input_test, a_press_makes_a_viewer_active_and_the_frame_gives_it_the_focus_back) {
  const HWND frame = main_frame();
  ASSERT_NE(frame, nullptr);
  ShowWindow(frame, SW_SHOW);
  // A plain pane between frame and viewers, so that the viewers are not direct children of the
  // frame.
  const HWND panes =
      CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 240, frame, nullptr, nullptr, nullptr);
  const auto pane = [&](int y) {
    // Both viewers show the same page; just the focus tells which one is active.
    auto* v = new doc::viewer_t(&db, page);
    EXPECT_TRUE(v->create(panes, "", WS_CHILD | WS_VISIBLE, 0, 0, y, 200, 100, nullptr));
    return v;
  };
  doc::viewer_t* upper = pane(0);
  doc::viewer_t* lower = pane(120);
  // The focus starts in the other viewer, so the click really has to move it.
  SetFocus(lower->hwnd());
  ASSERT_EQ(GetActiveWindow(), frame);
  kit.click(upper->hwnd(), {20, 20});
  kit.pump_until_idle();
  EXPECT_EQ(GetFocus(), upper->hwnd());
  EXPECT_EQ(doc::active_viewer(), upper);

  // A popup given the frame as parent becomes a window owned by it, with an activation of its own.
  const HWND floater = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "floater", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                                       0, 100, 50, frame, nullptr, nullptr, nullptr);
  SetActiveWindow(floater);
  EXPECT_EQ(GetFocus(), floater);
  // Activating the frame must not leave the focus on the frame itself: it goes back to the viewer
  // used last, upper and not lower.
  SetActiveWindow(frame);
  EXPECT_EQ(GetFocus(), upper->hwnd());
  DestroyWindow(floater);
  DestroyWindow(frame);
}

TEST_F(viewer_input_test, the_toolbox_file_maps_names_to_types_and_skips_unknown_types) {
  // Drops the names set by the fixture, so the comparison below sees the file's entries alone.
  doc::toolbox().clear();
  const std::string file = std::string(kit.folder()) + "/toolbox.xml";
  {
    std::ofstream out(file);
    // "a" appears twice and the later type wins; "b" names an unknown type, which is reported and
    // left out while reading goes on to "c".
    out << "<toolbox><tool name='a' type='caret'/><tool name='b' type='missing'/>"
           "<tool name='a' type='stealth_caret'/><tool name='c' type='charged_cursor'/></toolbox>";
  }
  // The setting is a path relative to the module's folder, hence the conversion.
  app::personality.items().set("toolbox_xml", std::filesystem::relative(file, ox::module_folder()).string());
  const std::string out = console_of([] { doc::load_toolbox(); });
  EXPECT_NE(out.find("'missing'"), std::string::npos) << out;
  EXPECT_EQ(doc::toolbox(), (std::map<std::string, std::string>{{"a", "stealth_caret"}, {"c", "charged_cursor"}}));
  doc::viewer_t* v = open();
  EXPECT_NE(v->find_tool("a"), nullptr);
  EXPECT_EQ(v->find_tool("b"), nullptr);
  app::personality.items().set("toolbox_xml", "no_such_file.xml");
  const std::string missing = console_of([] { doc::load_toolbox(); });
  // rfind with position 0 tests whether the text starts with the message.
  EXPECT_EQ(missing.rfind("error loading toolbox ", 0), 0u) << missing;
}

// ---- caret and charged cursor --------------------------------------------------------------------

TEST_F(viewer_input_test, the_caret_snaps_on_the_empty_page_and_takes_a_top_level_objects_corner) {
  odb3::instance_t* b = box("b", 30, 30, 60, 60);
  doc::viewer_t* v = open();
  doc::set_current_tool("caret");
  ASSERT_NE(v->caret, nullptr);
  // No graphic lies at (100,10), so the point snaps to the spacing of 3: 100 / 3 rounds to 33,
  // giving 99, and 10 / 3 rounds to 3, giving 9.
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(100, 10));
  EXPECT_EQ(v->caret->get_position(), (doc::pointd_t{99, 9}));
  // the tool itself on a graphic (the viewer offers the empty page after it)
  doc::tool_t* tool = v->find_tool("caret");
  v->rebuild_if_needed();
  // On a top-level object the press point itself does not count: the caret goes to the left and
  // bottom edges, x = 30 and y = 60.
  tool->on_left_down(v->find_graphic(b), 40, 40, false, false);
  EXPECT_EQ(v->caret->get_position(), (doc::pointd_t{30, 60}));
  // an object inside another is no top-level one: the caret stays
  odb3::instance_t* inner = add("box", b, 2, 2, 5, 5);
  // The new inner box has no graphic to look up until the viewer has rebuilt. Its page area is 32
  // to 35, so (33,33) is inside it.
  v->rebuild_if_needed();
  tool->on_left_down(v->find_graphic(inner), 33, 33, false, false);
  EXPECT_EQ(v->caret->get_position(), (doc::pointd_t{30, 60}));
  // each viewer has its own caret; closing one leaves no dangling pointer
  doc::viewer_t* w = open();
  EXPECT_NE(w->caret, v->caret);
  DestroyWindow(v->hwnd());
  // Deletes the destroyed viewer for good; the caret of the other viewer must still work after
  // that.
  win::delete_condemned();
  w->caret->set_position(1, 2);
  EXPECT_EQ(w->caret->get_position(), (doc::pointd_t{1, 2}));
}

// Records the commands the charged cursor runs.
class counting_command_t : public doc::command_t {
public:
  void update(cmd::item_t&, doc::viewer_t*) override {}
  bool execute(cmd::item_t& item, doc::viewer_t*) override {
    // Keeps the argument "what" of the item it is run with, which shows which item the cursor
    // passed on.
    runs.push_back(item.get_arg("what", ""));
    return true;
  }
  static inline std::vector<std::string> runs;
};

TEST_F(viewer_input_test, the_charged_cursor_runs_its_item_once_per_click_and_returns_to_the_previous_tool) {
  doc::get_command_map()["test_count"].reset(new counting_command_t);
  counting_command_t::runs.clear();
  doc::viewer_t* v = open();
  auto& commands = doc::get_command_map();
  cmd::item_t again("Again", "charged_cursor_again", {});
  // An item that remembers the last enable call, so the test can see what update decided.
  struct enabled_item_t : cmd::item_t {
    using cmd::item_t::item_t;
    void enable(bool e) override { enabled = e; }
    bool enabled = true;
  } probe("Again", "charged_cursor_again", {});
  commands["charged_cursor_again"]->update(probe, v);
  EXPECT_FALSE(probe.enabled);  // nothing stored yet

  // "on_mouse_down" names the command a click runs; the other arguments stay on the item for that
  // command to read.
  cmd::item_t charge("Charge", "charged_cursor", {{"on_mouse_down", "test_count"}, {"what", "one"}});
  commands["charged_cursor"]->execute(charge, v);
  EXPECT_EQ(doc::current_tool_name(), "charged_cursor");
  EXPECT_EQ(doc::previous_tool_name(), "rec");
  // Were the name stored again here, it would become "charged_cursor" and the cursor could never
  // return to "rec".
  commands["charged_cursor"]->execute(charge, v);  // again while charged: keeps the previous name
  EXPECT_EQ(doc::previous_tool_name(), "rec");
  commands["charged_cursor_again"]->update(probe, v);
  EXPECT_TRUE(probe.enabled);

  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, MK_SHIFT, at(10, 10));  // shift keeps it charged
  EXPECT_EQ(counting_command_t::runs, (std::vector<std::string>{"one"}));
  EXPECT_EQ(doc::current_tool_name(), "charged_cursor");
  // Without Shift the click runs the item once more and then goes back to the tool that was
  // current before charging.
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, at(10, 10));
  EXPECT_EQ(counting_command_t::runs, (std::vector<std::string>{"one", "one"}));
  EXPECT_EQ(doc::current_tool_name(), "rec");

  // This item has no arguments of its own; the stored one is charged again.
  commands["charged_cursor_again"]->execute(again, v);
  EXPECT_EQ(doc::current_tool_name(), "charged_cursor");
  // Here Escape comes as a key press, not as the character that cancels a capture. The run count
  // stays at 2.
  SendMessageA(v->hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);  // Escape returns without running
  EXPECT_EQ(doc::current_tool_name(), "rec");
  EXPECT_EQ(counting_command_t::runs.size(), 2u);
  commands.erase("test_count");
}

// Each name is tried, and a failing one is printed, so a single run lists every cursor that does
// not load.
TEST_F(viewer_input_test, every_program_cursor_loads_by_name) {
  for (const char* name : {"CHARGED_CURSOR", "EDIT", "EDIT_DUPLICATE", "EDIT_MOVE", "EYEDROPPER", "GESTURE_ACTIVE",
                           "GESTURE_INACTIVE", "NULL_CURSOR", "PAGE_DRAG", "PAINT", "PAN", "POLYGON", "POLYGON_ADD",
                           "POLYGON_DEL", "WIRE", "WIRE_ADD", "WIRE_GANG", "WIRE_MOVE", "WIRE_NO", "ZOOM_IN",
                           "ZOOM_OUT"})
    EXPECT_NE(doc::program_cursor(name), nullptr) << name;
}

}  // namespace
}  // namespace doc_test
