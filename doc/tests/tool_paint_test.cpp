// The paint tool and "paint_copy" with a palette window named "colors": painting the selection
// in one step, the eyedropper, no palette; the move tool's ctrl-drag duplicate into this and
// another viewer.
#include "cmd/item.h"
#include "doc/palette.h"
#include "doc/tool_caret.h"
#include "doc/tool_paint.h"
#include "tool_fixture.h"
#include "win/factory.h"

namespace doc_test {
namespace {

class paint_test : public tool_fixture_t {
protected:
  paint_test() {
    a = item("a", 10, 10, 30, 30);
    b = item("b", 50, 10, 70, 30);
    c = item("c", 90, 10, 110, 30);
    db.flush_undo();
  }
  doc::palette_t* make_palette() {
    win::window_spec_t request;
    request.parent = host;
    request.style = WS_CHILD | WS_VISIBLE;
    request.width = 200;
    request.height = 60;
    request.attributes["id"] = "colors";
    HWND w = win::create_window_from_xml("win::palette_t", request);
    return dynamic_cast<doc::palette_t*>(win::find_window_by_handle(w));
  }
  odb3::instance_t *a, *b, *c;
};

TEST_F(paint_test, a_click_paints_the_whole_selection_in_one_step_and_space_picks_a_colour) {
  doc::viewer_t* v = open_with("paint");
  doc::palette_t* palette = make_palette();
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(doc::colors_palette(), palette);
  palette->set_color(0x123456);
  const COLORREF chosen = palette->get_color();
  v->rebuild_if_needed();
  for (auto* i : {a, b, c}) v->find_graphic(i)->select();
  const std::string before = dump();
  down(v, 60, 20);
  up(v, 60, 20);
  for (auto* i : {a, b, c}) EXPECT_EQ(COLORREF(i->get_int("color_rgb")), chosen);
  expect_one_step(before, "Paint Object");

  // A plain click on an unselected object selects it alone, then paints it.
  db.undo();
  v->graphic_manager_t::deselect_all();
  down(v, 20, 20);
  EXPECT_EQ(selected(v), "a");
  EXPECT_EQ(COLORREF(a->get_int("color_rgb")), chosen);
  EXPECT_EQ(b->get_int("color_rgb"), 0x0000FF);

  // The eyedropper copies and changes nothing.
  set(b, "color_rgb", odb3::value_t(0x00AB00));
  db.flush_undo();
  hold(VK_SPACE);
  down(v, 60, 20);
  release(VK_SPACE);
  EXPECT_EQ(palette->get_color(), COLORREF(0x00AB00));
  EXPECT_FALSE(db.can_undo());

  // paint_copy takes the first selected object's colour.
  v->rebuild_if_needed();
  v->graphic_manager_t::deselect_all();
  v->find_graphic(c)->select();
  cmd::item_t item("", "paint_copy", {});
  EXPECT_TRUE(doc::get_command_map().at("paint_copy")->execute(item, v));
  EXPECT_EQ(palette->get_color(), COLORREF(c->get_int("color_rgb")));
}

TEST_F(paint_test, without_a_palette_nothing_is_painted) {
  doc::viewer_t* v = open_with("paint");
  ASSERT_EQ(doc::colors_palette(), nullptr);
  v->rebuild_if_needed();
  doc::tool_t* tool = v->current_tool();
  EXPECT_EQ(tool->on_left_down(v->find_graphic(a), 20, 20, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_FALSE(db.can_undo());
  cmd::item_t item("", "paint_copy", {});
  EXPECT_TRUE(doc::get_command_map().at("paint_copy")->execute(item, v));
  // Cursors: paint, the eyedropper with space, nothing over what cannot be painted.
  EXPECT_EQ(tool->on_mouse_move(nullptr, 5, 5, false, false).cursor, doc::program_cursor("PAINT"));
  EXPECT_EQ(tool->on_keydown(VK_SPACE).cursor, doc::program_cursor("EYEDROPPER"));
  EXPECT_EQ(tool->on_keyup(VK_SPACE).cursor, doc::program_cursor("PAINT"));
}

// ---- duplicate ------------------------------------------------------------------------------------

class duplicate_test : public paint_test {
protected:
  duplicate_test() {
    doc::toolbox()["caret"] = "caret";
    // On a grid of 1 a click moves nothing (a click snaps an object off the grid onto it).
    app::preferences.section("graphics").set_int("snap", 1);
  }
  size_t boxes() { return db.find_all("object_base").size(); }
};

TEST_F(duplicate_test, a_ctrl_drag_duplicates_at_the_mouse_in_one_step) {
  doc::viewer_t* v = open_with("move");
  ASSERT_NE(v->caret, nullptr);
  const std::string before = dump();
  const size_t count = boxes();
  down(v, 20, 20);
  up(v, 20, 20);
  down(v, 20, 20, ctrl);
  move(v, 60, 60, ctrl | MK_LBUTTON);
  move(v, 80, 80, ctrl | MK_LBUTTON);
  up(v, 80, 80, ctrl);
  ASSERT_EQ(boxes(), count + 1);
  EXPECT_EQ(rect_of(a), "10,10,30,30");  // the original stays
  odb3::instance_list_t all = db.find_all("object_base");
  std::sort(all.begin(), all.end(), odb3::instance_order_t());
  EXPECT_EQ(rect_of(all.back()), "70,70,90,90");  // where the grip puts it
  const std::string after = dump();
  ASSERT_TRUE(db.can_undo());
  db.undo();
  EXPECT_EQ(dump(), before);
  db.redo();
  EXPECT_EQ(dump(), after);
}

TEST_F(duplicate_test, a_ctrl_drag_into_another_viewer_pastes_there_and_no_paste_leaves_no_step) {
  doc::viewer_t* upper = open_with("move", 200, 100);
  odb3::instance_t* lower_page = nullptr;
  {
    op_t op(db);
    lower_page = db.create_instance(doc::page_base::class_name);
    lower_page->set(doc::page_base::parent, odb3::value_t(db.root));
    lower_page->insert();
  }
  db.flush_undo();
  auto* lower = new doc::viewer_t(&db, lower_page);
  ASSERT_TRUE(lower->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 120, 200, 100, nullptr));
  // The caret tool of the lower viewer is its caret.
  lower->set_tool("t");
  ASSERT_NE(lower->caret, nullptr);
  down(upper, 20, 20);
  up(upper, 20, 20);
  down(upper, 20, 20, ctrl);
  move(upper, 40, 80, ctrl | MK_LBUTTON);
  move(upper, 40, 150, ctrl | MK_LBUTTON);  // 30 below the lower viewer's top
  up(upper, 40, 150, ctrl);
  odb3::instance_list_t pasted = db.find_equal_to_instance("object_base", "parent", lower_page);
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(rect_of(pasted[0]), "30,20,50,40");
  EXPECT_EQ(selected(upper), "");
  EXPECT_EQ(selected(lower), "a");
  EXPECT_TRUE(db.can_undo());

  // Released over no viewer: nothing pasted and no step.
  db.flush_undo();
  upper->rebuild_if_needed();
  upper->find_graphic(a)->select();
  down(upper, 20, 20, ctrl);
  move(upper, 150, 20, ctrl | MK_LBUTTON);
  move(upper, 390, 280, ctrl | MK_LBUTTON);
  up(upper, 390, 280, ctrl);
  EXPECT_FALSE(db.can_undo());
}

}  // namespace
}  // namespace doc_test
