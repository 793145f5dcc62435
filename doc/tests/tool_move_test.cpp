// The move tool and the pan tools through scripted mouse and keys: snapped offsets with the
// origin limit, axis constraint, ctrl-click toggling, keyboard nudges, live moves with their
// cancel; panning by drag, by keys and with the middle button or the space bar.
#include "doc/tool_move.h"
#include "doc/tool_pan.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

class move_test : public tool_fixture_t {
protected:
  move_test() {
    a = item("a", 13, 12, 33, 32);  // its top on the grid, its left 1 past it
    b = item("b", 60, 42, 80, 62);
    fixed = item("fixed", 100, 100, 120, 120, "");
    db.flush_undo();
  }
  ~move_test() override { app::preferences.items().set("skeleton_mode", "true"); }
  odb3::instance_t *a, *b, *fixed;
};

TEST_F(move_test, a_drag_moves_the_selection_so_its_corner_lands_on_the_grid_in_one_step) {
  doc::viewer_t* v = open_with("move");
  const struct {
    int dx, dy;
    unsigned keys;
    std::string rect;
  } cases[] = {
      {7, 0, none, "18,12,38,32"},    // 13 + 7 lands on the grid line 18
      {-50, 0, none, "0,12,20,32"},   // never left of the page origin
      {9, 9, shift, "12,21,32,41"},   // equal movement: vertical (x only joins the grid)
      {10, 4, shift, "21,12,41,32"},  // the dominant axis only
      {1, 1, none, "12,12,32,32"},    // the snapped offset 0 plus the remainder
  };
  for (const auto& k : cases) {
    set(a, "rc_add_left", 13.0);
    set(a, "rc_add_top", 12.0);
    set(a, "rc_add_right", 33.0);
    set(a, "rc_add_bottom", 32.0);
    db.flush_undo();
    v->graphic_manager_t::deselect_all();
    const std::string before = dump();
    down(v, 20, 20);  // shift at the press would only extend the selection
    move(v, 20 + k.dx / 2, 20 + k.dy / 2, k.keys | MK_LBUTTON);
    move(v, 20 + k.dx, 20 + k.dy, k.keys | MK_LBUTTON);
    up(v, 20 + k.dx, 20 + k.dy, k.keys);
    EXPECT_EQ(rect_of(a), k.rect) << k.dx << "," << k.dy;
    expect_one_step(before, "Move objects");
    EXPECT_EQ(rect_of(b), "60,42,80,62");
  }
}

// A press let go where it was is a click: nothing moves and no step is kept, also where snapping
// would put the corner on the grid. Inside a group a drag moves by the snapped offset alone: the
// group's open limits add no remainder. The snap of the shipped preferences, 5, shows both.
TEST_F(move_test, a_click_moves_nothing_and_a_drag_inside_a_group_moves_by_the_snapped_offset) {
  app::preferences.section("graphics").set_int("snap", 5);
  odb3::instance_t* group = add(doc::group::class_name, page, 200, 100, 300, 200);
  set(group, "flags", odb3::value_t("move"));
  odb3::instance_t* inner = add("box", group, 13, 12, 33, 32);
  set(inner, "name", odb3::value_t("inner"));
  set(inner, "flags", odb3::value_t("move"));
  doc::viewer_t* v = open_with("move");
  const struct {
    odb3::instance_t* item;
    int x, y, dx, dy;
    bool live;
    std::string rect;
  } cases[] = {
      {a, 20, 20, 0, 0, false, "13,12,33,32"},  // 13 is off the grid: a drag would join it
      {a, 20, 20, 0, 0, true, "13,12,33,32"},
      {inner, 220, 120, 0, 0, false, "13,12,33,32"},
      {inner, 220, 120, 0, 0, true, "13,12,33,32"},
      {inner, 220, 120, 100, 0, false, "113,12,133,32"},
      {inner, 220, 120, 7, 8, false, "18,22,38,42"},  // 7 and 8 snapped to 5 and 10
      {inner, 220, 120, 100, 0, true, "113,12,133,32"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(rect_of(k.item) + " by " + std::to_string(k.dx) + "," + std::to_string(k.dy) +
                 (k.live ? " live" : ""));
    app::preferences.items().set("skeleton_mode", k.live ? "false" : "true");
    db.flush_undo();
    v->graphic_manager_t::deselect_all();
    const std::string before = dump(), moved = rect_of(k.item);
    down(v, k.x, k.y);
    move(v, k.x, k.y);  // the pointer's own report of where it was pressed
    move(v, k.x + k.dx, k.y + k.dy);
    up(v, k.x + k.dx, k.y + k.dy);
    EXPECT_EQ(rect_of(k.item), k.rect);
    EXPECT_EQ(selected(v), k.item == a ? "a" : "inner");
    if (k.dx == 0 && k.dy == 0) {
      EXPECT_EQ(dump(), before);
      EXPECT_FALSE(db.can_undo());
    } else {
      expect_one_step(before, "Move objects");
      db.undo();
    }
    EXPECT_EQ(rect_of(k.item), moved);
  }
}

TEST_F(move_test, the_whole_movable_selection_moves_and_a_ctrl_click_without_moving_deselects) {
  doc::viewer_t* v = open_with("move");
  v->rebuild_if_needed();
  for (auto* i : {a, b, fixed}) v->find_graphic(i)->select();
  drag(v, 20, 20, 26, 20);
  EXPECT_EQ(rect_of(a), "18,12,38,32");  // the snapped 6 less the remainder 1
  EXPECT_EQ(rect_of(b), "65,42,85,62");
  EXPECT_EQ(rect_of(fixed), "100,100,120,120");
  EXPECT_EQ(selected(v), "a,b");
  db.flush_undo();

  down(v, 70, 50, ctrl);
  up(v, 70, 50, ctrl);
  EXPECT_EQ(selected(v), "a");
  EXPECT_FALSE(db.can_undo());
  // Below the ctrl threshold (max(snap, 12) x zoom) nothing moves or is duplicated.
  down(v, 25, 20, ctrl);
  move(v, 30, 25, ctrl | MK_LBUTTON);
  up(v, 30, 25, ctrl);
  EXPECT_FALSE(db.can_undo());
  EXPECT_EQ(rect_of(a), "18,12,38,32");
}

TEST_F(move_test, shift_arrows_nudge_by_one_snap_step_also_when_ignoring_the_mouse) {
  for (const char* type : {"move", "move_ignoring_mouse_events"}) {
    doc::viewer_t* v = open_with(type);
    v->rebuild_if_needed();
    v->find_graphic(a)->select();
    v->find_graphic(b)->select();
    db.flush_undo();
    const std::string before = dump();
    hold(VK_SHIFT);
    key(v, VK_RIGHT);
    release(VK_SHIFT);
    expect_one_step(before, "Move objects");
    db.undo();
    hold(VK_SHIFT);
    key(v, VK_UP);
    release(VK_SHIFT);
    EXPECT_EQ(rect_of(a), "13,9,33,29");
    EXPECT_EQ(rect_of(b), "60,39,80,59");
    db.undo();
    // Without shift the arrow is not the move tool's.
    key(v, VK_RIGHT);
    EXPECT_EQ(rect_of(a), "13,12,33,32");
    DestroyWindow(v->hwnd());
  }
  doc::viewer_t* v = open_with("move_ignoring_mouse_events");
  drag(v, 20, 20, 40, 20);
  EXPECT_EQ(rect_of(a), "13,12,33,32");
}

TEST_F(move_test, live_moves_follow_the_mouse_in_one_step_and_a_cancel_rolls_them_back) {
  app::preferences.items().set("skeleton_mode", "false");
  doc::viewer_t* v = open_with("move");
  const std::string before = dump();
  down(v, 20, 20);
  move(v, 26, 20);
  EXPECT_EQ(rect_of(a), "18,12,38,32");  // already moved, the operation still open
  move(v, 32, 23);
  up(v, 32, 23);
  EXPECT_EQ(rect_of(a), "24,15,44,35");  // the overshoot of the first step is taken back
  expect_one_step(before, "Move objects");
  db.undo();

  down(v, 20, 20);
  move(v, 41, 20);
  EXPECT_NE(rect_of(a), "13,12,33,32");
  SendMessageA(v->hwnd(), WM_CHAR, 27, 0);  // Escape: the viewer cancels the drag
  EXPECT_EQ(rect_of(a), "13,12,33,32");
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db.can_undo());
  EXPECT_FALSE(v->current_tool()->dragging);
}

// ---- pan ------------------------------------------------------------------------------------------

class pan_test : public tool_fixture_t {
protected:
  pan_test() { item("big", 0, 0, 3000, 3000); }
};

TEST_F(pan_test, dragging_keeps_the_pressed_point_under_the_mouse_and_keys_scroll) {
  doc::viewer_t* v = open_with("pan");
  v->set_scroll_position(100, 100);
  down(v, 20, 20);
  move(v, 70, 30);
  up(v, 70, 30);
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{50, 90}));
  EXPECT_FALSE(v->current_tool()->dragging);

  const struct {
    int vk;
    bool moves_x, moves_y;
  } keys[] = {{VK_DOWN, false, true}, {VK_RIGHT, true, false}, {VK_NEXT, false, true}, {VK_UP, false, true},
              {VK_LEFT, true, false}, {VK_HOME, false, true},  {VK_END, false, true},  {VK_PRIOR, false, true}};
  for (const auto& k : keys) {
    const doc::pointd_t s = v->get_scroll_position();
    EXPECT_EQ(v->current_tool()->on_keydown(k.vk).code, doc::tool_result_t::handled);
    kit.pump_until_idle();
    const doc::pointd_t t = v->get_scroll_position();
    EXPECT_EQ(t.x != s.x, k.moves_x) << k.vk;
    EXPECT_EQ(t.y != s.y, k.moves_y) << k.vk;
  }
  EXPECT_EQ(v->current_tool()->on_keydown('A').code, doc::tool_result_t::not_handled);
}

TEST_F(pan_test, middle_pan_drags_with_the_middle_button_or_space_unless_a_text_object_is_selected) {
  doc::viewer_t* v = open_with("middle_pan");
  v->set_scroll_position(100, 100);
  send(v, WM_MBUTTONDOWN, 20, 20, MK_MBUTTON);
  send(v, WM_MOUSEMOVE, 30, 40, MK_MBUTTON);
  send(v, WM_MBUTTONUP, 30, 40);
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{90, 80}));
  // A left drag without the space bar is not the tool's.
  doc::tool_t* tool = v->current_tool();
  EXPECT_EQ(tool->on_left_down(nullptr, 20, 20, false, false).code, doc::tool_result_t::not_handled);

  hold(VK_SPACE);
  EXPECT_EQ(tool->on_left_down(nullptr, 120, 120, false, false).code, doc::tool_result_t::capture);
  tool->on_mouse_move(nullptr, 130, 120, false, false);
  tool->on_left_up(nullptr, 130, 120, false, false);
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{80, 80}));
  release(VK_SPACE);

  // With a text object selected the space bar belongs to typing.
  odb3::class_t* label = db.create_subclass_by_name("label", doc::object_base::class_name);
  label->add_member_string("text", "", 0);
  odb3::instance_t* l = add("label", page, 0, 0, 50, 20);
  set(l, "flags", odb3::value_t("move"));
  v->rebuild_if_needed();
  v->find_graphic(l)->select();
  hold(VK_SPACE);
  EXPECT_EQ(tool->on_left_down(nullptr, 120, 120, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(tool->on_mouse_move(nullptr, 150, 150, false, false).code, doc::tool_result_t::not_handled);
  release(VK_SPACE);
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{80, 80}));
}

}  // namespace
}  // namespace doc_test
