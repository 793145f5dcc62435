// The select and size tools through scripted mouse and keys on a page of boxes: marquee with
// its modifiers and the drag threshold, shift+ctrl click, arrow navigation, no child (a double
// click included); handles,
// size commits with snap, proportions and the minimum, one undo step.
#include "doc/tool_move.h"
#include "call_bound.h"
#include "doc/tool_select.h"
#include "plat/cursor.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

class select_test : public tool_fixture_t {
protected:
  select_test() {
    a = item("a", 10, 10, 30, 30);
    b = item("b", 50, 10, 70, 30);
    c = item("c", 10, 50, 30, 70);
    d = item("d", 50, 50, 70, 70, "");  // not movable
    db.flush_undo();
  }
  doc::tool_select_t* select_tool(doc::viewer_t* v) { return dynamic_cast<doc::tool_select_t*>(v->current_tool()); }
  doc::viewer_t* open_with_move() {
    doc::viewer_t* v = open_with("select");
    select_tool(v)->insert_tool(new doc::tool_move_t(v, false));
    return v;
  }
  void select_only(doc::viewer_t* v, const std::vector<odb3::instance_t*>& items) {
    v->graphic_manager_t::deselect_all();
    v->rebuild_if_needed();
    for (odb3::instance_t* i : items) v->find_graphic(i)->select();
  }
  odb3::instance_t *a, *b, *c, *d;
};

TEST_F(select_test, marquee_selects_toggles_or_adds_and_the_childs_filter_has_the_last_word) {
  const int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
  struct case_t {
    unsigned keys;
    std::vector<odb3::instance_t*> before;
    int x0, y0, x1, y1;
    std::string after;
  };
  const case_t cases[] = {
      {none, {c}, 5, 5, 80, 40, "a,b"},       // replaces
      {shift, {c}, 5, 5, 80, 40, "a,b,c"},    // adds
      {ctrl, {a}, 5, 5, 80, 40, "b"},         // toggles
      {none, {}, 5, 5, 80, 80, "a,b,c"},      // d is refused by the move filter
      {none, {a}, 40, 40, 40 + cx, 40 + cy, ""},  // exactly the drag size: a click, clears
      {shift, {a}, 40, 40, 40 + cx, 40 + cy, "a"},
  };
  doc::viewer_t* v = open_with_move();
  for (const case_t& k : cases) {
    select_only(v, k.before);
    drag(v, k.x0, k.y0, k.x1, k.y1, k.keys);
    EXPECT_EQ(selected(v), k.after) << k.x1 << " keys " << k.keys;
    EXPECT_EQ(v->captured_tool(), nullptr);
  }
}

TEST_F(select_test, shift_ctrl_click_selects_without_the_child_and_a_plain_click_goes_to_it) {
  doc::viewer_t* v = open_with_move();
  select_only(v, {a});
  down(v, 55, 15, shift | ctrl);
  up(v, 55, 15, shift | ctrl);
  EXPECT_EQ(selected(v), "a,b");
  EXPECT_FALSE(db.can_undo());
}

TEST_F(select_test, without_a_child_it_answers_as_the_base_tool_and_its_marquee_still_selects) {
  doc::viewer_t* v = open_with("select");
  doc::tool_select_t* t = select_tool(v);
  v->rebuild_if_needed();
  doc::graphic_t* g = v->find_graphic(a);
  EXPECT_EQ(t->on_left_down(g, 15, 15, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(t->on_right_down(g, 15, 15, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(t->on_keydown('A').code, doc::tool_result_t::not_handled);
  EXPECT_FALSE(t->on_filter_get()->accept(g));
  EXPECT_FALSE(t->on_autoscroll());
  // The slots it only forwards get the base answer too, on an object and on the empty page: none
  // of them comes back to the tool itself.
  call_bound_t bound;
  for (int slot : {doc::slot_left_double, doc::slot_middle_down, doc::slot_middle_up, doc::slot_middle_double,
                   doc::slot_right_double}) {
    const std::string on = "the tool's slot " + std::to_string(slot);
    EXPECT_EQ(bound(on + " on an object", [&] { return t->mouse(slot, g, 15, 15, false, false).code; }),
              doc::tool_result_t::not_handled)
        << slot;
    EXPECT_EQ(bound(on + " on the empty page", [&] { return t->mouse(slot, nullptr, 200, 200, false, false).code; }),
              doc::tool_result_t::not_handled)
        << slot;
  }
  for (UINT message : {WM_LBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK})
    for (POINT p : {POINT{15, 15}, POINT{200, 200}})
      bound(mouse_message(message, p), [&] { send(v, message, p.x, p.y); });
  EXPECT_EQ(v->captured_tool(), nullptr);
  EXPECT_EQ(selected(v), "");
  drag(v, 5, 5, 80, 80);
  EXPECT_EQ(selected(v), "a,b,c,d");
}

TEST_F(select_test, arrow_keys_walk_to_the_nearest_accepted_graphic) {
  doc::viewer_t* v = open_with_move();
  struct case_t {
    std::vector<odb3::instance_t*> before;
    int vk;
    bool ctrl;
    std::string after;
  };
  const case_t cases[] = {
      {{a}, VK_RIGHT, false, "b"},
      {{a}, VK_DOWN, false, "c"},
      {{b}, VK_LEFT, false, "a"},
      {{c}, VK_UP, false, "a"},
      {{a}, VK_RIGHT, true, "a,b"},  // ctrl adds
      // d below is refused; pass 2 meets a (level with b) and c at one distance: z-order decides
      {{b}, VK_DOWN, false, "a"},
      {{a}, VK_LEFT, false, "c"},  // pass 2: c lies wholly in the band left of a's right edge
      {{}, VK_RIGHT, false, "b"},  // from the page extent
      {{a, b, c}, VK_RIGHT, false, "a,b,c"},  // nothing left: unchanged
  };
  for (const case_t& k : cases) {
    select_only(v, k.before);
    if (k.ctrl) hold(VK_CONTROL);
    key(v, k.vk);
    release(VK_CONTROL);
    EXPECT_EQ(selected(v), k.after) << k.vk;
  }
  // With shift the arrow goes to the child: the move tool nudges.
  select_only(v, {a});
  hold(VK_SHIFT);
  key(v, VK_RIGHT);
  release(VK_SHIFT);
  EXPECT_EQ(rect_of(a), "13,10,33,30");
}

// ---- size -----------------------------------------------------------------------------------------

TEST(size_handles, the_first_handle_holding_the_point_wins_edges_included) {
  const doc::rectd_t b{0, 0, 40, 20};
  const struct {
    double x, y;
    int handle;
  } cases[] = {{0, 0, 0},   {8, 8, 0},   {20, 0, 1},  {40, 0, 2},  {0, 10, 3}, {40, 10, 4},
               {0, 20, 5},  {20, 20, 6}, {40, 20, 7}, {32, 12, 4}, {20, 10, 8}, {9, 9, 8},
               {-1, 0, 8},  {41, 20, 8}};
  for (const auto& k : cases) EXPECT_EQ(doc::tool_size_t::hit_handle(b, k.x, k.y), k.handle) << k.x << "," << k.y;
  // On a small box the corners overlap the middles and win.
  EXPECT_EQ(doc::tool_size_t::hit_handle({0, 0, 8, 8}, 4, 4), 0);
}

class size_test : public tool_fixture_t {
protected:
  size_test() {
    app::preferences.section("graphics").set_int("snap", 1);
    s = item("s", 10, 10, 49, 29, "move size");
    t = item("t", 100, 10, 139, 29, "move size");
    fixed = item("fixed", 100, 100, 139, 129, "move");
    db.flush_undo();
  }
  odb3::instance_t *s, *t, *fixed;
};

TEST_F(size_test, a_handle_drag_is_one_step_and_moves_only_its_edges) {
  doc::viewer_t* v = open_with("size");
  const struct {
    int px, py, qx, qy;
    bool shift;
    std::string rect;
  } cases[] = {
      {45, 25, 65, 35, false, "10,10,68,38"},  // bottom-right: moving edges land one short
      {12, 12, 2, 4, false, "0,2,49,29"},      // top-left
      {30, 27, 70, 37, false, "10,10,49,38"},  // bottom middle: only the bottom
      {45, 25, 65, 65, true, "10,10,69,39"},   // proportions kept with the x factor, the smaller
      {45, 20, -500, 20, false, "10,10,16,29"},  // shrinking stops at the minimum
  };
  for (const auto& k : cases) {
    set(s, "rc_add_left", 10.0);
    set(s, "rc_add_top", 10.0);
    set(s, "rc_add_right", 49.0);
    set(s, "rc_add_bottom", 29.0);
    db.flush_undo();
    const std::string before = dump();
    // Shift at the press would extend the selection: it is held from the first move.
    down(v, k.px, k.py);
    if (k.shift) hold(VK_SHIFT);
    move(v, k.qx, k.qy, k.shift ? shift | MK_LBUTTON : MK_LBUTTON);
    up(v, k.qx, k.qy, k.shift ? shift : none);
    release(VK_SHIFT);
    EXPECT_EQ(rect_of(s), k.rect) << k.qx << "," << k.qy;
    expect_one_step(before, "size objects");
  }
}

TEST_F(size_test, refusals_leave_no_step) {
  doc::viewer_t* v = open_with("size");
  v->rebuild_if_needed();
  doc::tool_size_t* tool = dynamic_cast<doc::tool_size_t*>(v->current_tool());
  doc::graphic_t* g = v->find_graphic(s);
  EXPECT_EQ(tool->on_left_down(g, 45, 25, false, true).code, doc::tool_result_t::not_handled);   // ctrl
  EXPECT_EQ(tool->on_left_down(g, 30, 20, false, false).code, doc::tool_result_t::not_handled);  // no handle
  EXPECT_EQ(tool->on_left_down(v->find_graphic(fixed), 100, 100, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(tool->on_left_down(nullptr, 45, 25, false, false).code, doc::tool_result_t::not_handled);
  // A shift click on a handle extends the selection and starts no drag.
  EXPECT_EQ(tool->on_left_down(g, 45, 25, true, false).code, doc::tool_result_t::not_handled);
  EXPECT_TRUE(g->selected);
  EXPECT_FALSE(tool->dragging);
  // Hover shows the handle's cursor.
  const doc::tool_result_t hover = tool->on_mouse_move(g, 10, 10, false, false);
  EXPECT_EQ(hover.code, doc::tool_result_t::handled);
  EXPECT_EQ(hover.cursor, LoadCursorA(nullptr, IDC_SIZENWSE));
  // Less than a unit changes nothing.
  drag(v, 45, 25, 45, 25);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(size_test, only_what_the_size_filter_accepts_is_resized_and_nothing_non_finite_is_stored) {
  doc::viewer_t* v = open_with("size");
  v->rebuild_if_needed();
  v->find_graphic(fixed)->select();
  v->find_graphic(t)->select();
  hold(VK_SHIFT);
  down(v, 135, 20, shift);  // shift click: extends the selection
  up(v, 135, 20, shift);
  release(VK_SHIFT);
  v->rebuild_if_needed();
  for (auto* i : {s, t, fixed}) v->find_graphic(i)->select();
  // A plain click on a selected graphic keeps the accepted rest of the selection.
  drag(v, 135, 20, 155, 20);
  EXPECT_EQ(rect_of(t), "100,10,158,29");
  EXPECT_EQ(rect_of(fixed), "100,100,139,129");

  // A flat object keeps no proportion: no division by its zero height.
  odb3::instance_t* flat = item("flat", 200, 200, 240, 200, "move size");
  v->rebuild_if_needed();
  down(v, 238, 200);
  hold(VK_SHIFT);
  move(v, 260, 230, shift | MK_LBUTTON);
  up(v, 260, 230, shift);
  release(VK_SHIFT);
  for (const char* m : {"rc_add_left", "rc_add_top", "rc_add_right", "rc_add_bottom"})
    EXPECT_TRUE(std::isfinite(flat->get_double(m))) << m;
}

}  // namespace
}  // namespace doc_test
