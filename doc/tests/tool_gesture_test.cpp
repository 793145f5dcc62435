// The gesture tools through scripted mouse and keys on a page of controls whose mouse functions
// are host events that record their calls: the drag at full and a tenth of the speed, buttons
// finishing on the press, Escape and throwing functions rolling back; the typing box; control
// copy and paste in reading order.
#include "cmd/item.h"
#include "doc/tool_gesture.h"
#include "ox/clipboard.h"
#include "plat/controls.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

class gesture_test : public tool_fixture_t {
protected:
  gesture_test() {
    odb3::class_t* c = db.create_subclass_by_name("fader", doc::object_base::class_name);
    c->add_member_string("name", "", 0);
    for (const char* m : {"on_mouse_down", "on_mouse_move", "on_mouse_up", "on_mouse_double", "on_mouse_cancel"})
      c->add_member_string(m, std::string("@EVT:gesture_test_") + m, 0);
    c->add_member_double("ctl_pos_next", 0, 0);
    c->add_member_string("ctl_str", "", 0);
    c->add_member_string("ctl_str_next", "", 0);
    for (const char* m : {"on_mouse_down", "on_mouse_move", "on_mouse_up", "on_mouse_double", "on_mouse_cancel"})
      on_event(std::string("gesture_test_") + m, [this, m](fun::event_t& e) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %g,%g", m, e.values[6], e.values[7]);
        calls.push_back(line);
        if (throw_in == m) throw std::runtime_error("bad control");
        e.instance->set("ctl_pos_next", odb3::value_t(e.values[7]));
        e.result = finish_on_down && std::string(m) == "on_mouse_down";
        return true;
      });
    f = control("f", 10, 10, 30, 110);
    db.flush_undo();
  }
  odb3::instance_t* control(const std::string& name, int l, int t, int r, int b, const std::string& text = "") {
    op_t op(db);
    odb3::instance_t* i = make("fader", page, l, t, r, b);
    i->set("name", odb3::value_t(name));
    i->set("flags", odb3::value_t("gesture"));
    i->set("ctl_str", odb3::value_t(text));
    return i;
  }
  std::vector<std::string> calls;
  std::string throw_in;
  bool finish_on_down = false;
  odb3::instance_t* f;
};

TEST_F(gesture_test, a_drag_runs_the_functions_and_is_one_step_and_shift_moves_a_tenth) {
  doc::viewer_t* v = open_with("gesture");
  const std::string before = dump();
  down(v, 20, 50);
  move(v, 20, 70);
  EXPECT_EQ(f->get_double("ctl_pos_next"), 70);  // written during the drag
  hold(VK_SHIFT);
  move(v, 20, 90, MK_LBUTTON | MK_SHIFT);
  release(VK_SHIFT);
  move(v, 20, 100);  // no jump when shift is let go
  up(v, 20, 100);
  EXPECT_EQ(calls, (std::vector<std::string>{"on_mouse_down 20,50", "on_mouse_move 20,70", "on_mouse_move 20,72",
                                             "on_mouse_move 20,82", "on_mouse_up 20,82"}));
  expect_one_step(before, "gesture");
}

TEST_F(gesture_test, a_button_finishes_on_the_press_and_ctrl_only_toggles_the_selection) {
  finish_on_down = true;
  doc::viewer_t* v = open_with("gesture");
  down(v, 20, 50);
  EXPECT_EQ(v->captured_tool(), nullptr);
  move(v, 20, 60, 0);
  up(v, 20, 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"on_mouse_down 20,50", "on_mouse_up 20,50"}));
  EXPECT_EQ(db.get_undo_description(), "gesture");
  calls.clear();
  down(v, 20, 50, ctrl);
  up(v, 20, 50, ctrl);
  EXPECT_TRUE(calls.empty());
}

TEST_F(gesture_test, escape_and_throwing_functions_roll_the_gesture_back) {
  doc::viewer_t* v = open_with("gesture");
  const std::string before = dump();
  down(v, 20, 50);
  move(v, 20, 80);
  SendMessageA(v->hwnd(), WM_CHAR, 27, 0);
  EXPECT_EQ(calls.back(), "on_mouse_cancel 20,80");
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db.can_undo());

  for (const char* where : {"on_mouse_down", "on_mouse_move", "on_mouse_up"}) {
    throw_in = where;
    std::string console = console_of([&] {
      down(v, 20, 50);
      move(v, 20, 80);
      up(v, 20, 80);
    });
    EXPECT_EQ(console, "gesture: control function failed : bad control\n") << where;
    EXPECT_EQ(dump(), before) << where;
    EXPECT_FALSE(db.can_undo()) << where;
    EXPECT_FALSE(v->current_tool()->dragging);
  }
}

TEST_F(gesture_test, a_double_click_calls_the_double_function_in_its_own_step) {
  doc::viewer_t* v = open_with("gesture");
  down(v, 20, 50);
  up(v, 20, 50);
  calls.clear();
  send(v, WM_LBUTTONDBLCLK, 20, 40, MK_LBUTTON);
  // The press point moves to the click, the drag offset keeps what the last move added to it.
  EXPECT_EQ(calls, (std::vector<std::string>{"on_mouse_double 20,30"}));
  EXPECT_EQ(db.get_undo_description(), "double click");
}

// A double click sent on its own, as the kiosk sends one to open a device, and one on another
// control than the last press: the function of the control under it, which gets the value.
TEST_F(gesture_test, a_double_click_calls_the_function_of_the_control_under_it) {
  odb3::instance_t* g = control("g", 50, 10, 70, 110);
  doc::viewer_t* v = open_with("gesture");
  const auto called = [&](const char* click) {
    SCOPED_TRACE(click);
    calls.clear();
    f->set("ctl_pos_next", odb3::value_t(-1.0));
    g->set("ctl_pos_next", odb3::value_t(-1.0));
    send(v, WM_LBUTTONDBLCLK, 60, 40, 0);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(f->get_double("ctl_pos_next"), -1);
    return g->get_double("ctl_pos_next") != -1;
  };
  EXPECT_TRUE(called("alone"));
  down(v, 20, 50);
  up(v, 20, 50);
  EXPECT_TRUE(called("after a press on another control"));
}

TEST_F(gesture_test, typing_opens_a_box_whose_text_goes_to_every_selected_control) {
  odb3::instance_t* g = control("g", 50, 10, 70, 110);
  doc::viewer_t* v = open_with("gesture_typing");
  v->rebuild_if_needed();
  v->find_graphic(f)->select();
  v->find_graphic(g)->select();
  const struct {
    const char* typed;
    int end;  // 13 Enter, 27 Escape, 0 a click elsewhere
    const char* stored;
  } cases[] = {{"-12", 13, "-12"}, {"5", 27, ""}, {"7.5", 0, "7.5"}};
  for (const auto& k : cases) {
    {
      op_t op(db);
      f->set("ctl_str_next", odb3::value_t(""));
      g->set("ctl_str_next", odb3::value_t(""));
    }
    db.flush_undo();
    SetFocus(v->hwnd());
    SendMessageA(v->hwnd(), WM_CHAR, k.typed[0], 0);
    HWND box = GetFocus();
    ASSERT_NE(box, v->hwnd());
    for (const char* c = k.typed + 1; *c; ++c) SendMessageA(box, WM_CHAR, *c, 0);
    if (k.end)
      SendMessageA(box, WM_CHAR, k.end, 0);
    else
      SendMessageA(box, WM_LBUTTONDOWN, 0, MAKELPARAM(-50, 200));  // captured: outside the box
    kit.pump_until_idle();
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(f->get_string("ctl_str_next"), k.stored);
    EXPECT_EQ(g->get_string("ctl_str_next"), k.stored);
    EXPECT_EQ(db.can_undo(), k.end != 27);
  }
  hold(VK_SHIFT);
  key(v, VK_UP);
  EXPECT_EQ(f->get_string("ctl_str_next"), "++");
  EXPECT_EQ(g->get_string("ctl_str_next"), "++");
  EXPECT_EQ(db.get_undo_description(), "Edit text");
  key(v, VK_DOWN);
  EXPECT_EQ(g->get_string("ctl_str_next"), "--");
  release(VK_SHIFT);
  // Nothing typeable selected: not the tool's.
  v->graphic_manager_t::deselect_all();
  EXPECT_EQ(v->current_tool()->on_char('x').code, doc::tool_result_t::not_handled);
}

TEST_F(gesture_test, the_box_widens_with_its_text_and_stays_inside_the_viewer) {
  doc::viewer_t* v = open_with("gesture_typing", 200, 150);
  auto* box = new doc::control_text_editor_t(v, {f}, 20);
  ASSERT_TRUE(box->create(v->hwnd(), "", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, 150, -30, 20, 20, nullptr));
  auto client_rect = [&] {
    RECT r = box->get_window_rect();
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(v->hwnd(), &a);
    ScreenToClient(v->hwnd(), &b);
    return RECT{a.x, a.y, b.x, b.y};
  };
  RECT r = client_rect();
  EXPECT_EQ(r.top, 0);  // moved down into the viewer
  const int narrow = r.right - r.left;
  SetWindowTextA(box->hwnd(), "a long text that is wider than the viewer itself");
  box->fit_to_text();
  r = client_rect();
  EXPECT_GT(r.right - r.left, narrow);
  EXPECT_EQ(r.left, 0);
  RECT inside;
  GetClientRect(box->hwnd(), &inside);
  EXPECT_EQ(inside.right, 200);  // the client area spans the viewer, the border lies beyond
  box->commit = false;
  DestroyWindow(box->hwnd());
}

class control_clipboard_test : public gesture_test {
protected:
  bool run(const char* name, doc::viewer_t* v) {
    cmd::item_t item("", name, {});
    auto& commands = doc::get_command_map();
    return commands.at(name)->execute(item, v);
  }
};

TEST_F(control_clipboard_test, copy_reads_rows_then_columns_and_paste_fills_them_in_that_order) {
  set(f, "ctl_str", odb3::value_t("f"));
  odb3::instance_t* right = control("r", 100, 10, 120, 30, "r");  // same row as f, further right
  odb3::instance_t* low = control("l", 10, 200, 30, 220, "l");
  odb3::instance_t* twin = control("t", 100, 10, 120, 30, "t");  // shares r's key
  doc::viewer_t* v = open_with("gesture");
  v->rebuild_if_needed();
  for (auto* i : {low, right, f, twin}) v->find_graphic(i)->select();
  EXPECT_TRUE(run("control_copy", v));
  std::string text;
  ASSERT_TRUE(ox::get_clipboard_text(text));
  EXPECT_EQ(text, "f\tr\tt\tl\t");

  const struct {
    const char* clipboard;
    std::vector<std::string> after;  // f, r, t, l
  } cases[] = {
      {"1\t2\t3\t4\t", {"1", "2", "3", "4"}},
      {"a\t\tb\t", {"a", "", "b", "l0"}},  // the empty cell keeps its place; l keeps its value
      {"x\ty", {"x", "y", "t0", "l0"}},     // no final tab: the last piece is a cell too
      {"1\t2\t3\t4\t5\t6\t", {"1", "2", "3", "4"}},
  };
  for (const auto& k : cases) {
    {
      op_t op(db);
      for (auto* i : {f, right, twin, low}) i->set("ctl_str_next", odb3::value_t(i->get_string("name") + "0"));
    }
    db.flush_undo();
    const std::string before = dump();
    ASSERT_TRUE(ox::set_clipboard_text(k.clipboard));
    EXPECT_TRUE(run("control_paste", v));
    std::vector<std::string> after;
    for (auto* i : {f, right, twin, low}) after.push_back(i->get_string("ctl_str_next"));
    EXPECT_EQ(after, k.after) << k.clipboard;
    expect_one_step(before, "control paste");
  }
  // A huge text is just more cells than controls.
  ASSERT_TRUE(ox::set_clipboard_text(std::string(1 << 16, '\t')));
  EXPECT_TRUE(run("control_paste", v));
  EXPECT_EQ(f->get_string("ctl_str_next"), "");
}

}  // namespace
}  // namespace doc_test
