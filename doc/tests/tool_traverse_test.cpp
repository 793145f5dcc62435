// The traverse tool: which click or key opens a block's floating viewer in each variant, the
// toggle of a second open, and Escape or Ctrl+F4 in the inner page's viewer.
#include "doc/container.h"
#include "doc/tool_traverse.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// Runs the traverse tool on a page with two blocks and a plain box, and checks which of them get a
// floating viewer. Each block holds an inner page, which is what such a viewer shows. A test opens
// an outer viewer with a tool variant, sends it mouse or key input, and then asks through is_open
// whether the block has a child container. An open viewer belongs to the block and not to the
// outer viewer, so the tests must close it themselves before they reuse the block.
class traverse_test : public tool_fixture_t {
protected:
  traverse_test() {
    odb3::class_t* c = db.create_subclass_by_name("block", doc::object_base::class_name);
    c->add_member_string("name", "", 0);
    c->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
    c->add_member_bool("show_tab", true, 0);
    c->add_member_bool("child_window_open", false, 0);
    c->add_member_string("text", "", 0);
    c->add_member_int("upper_last_child_focus", 0, 0);
    c->add_member_int("lower_last_child_focus", 0, 0);
    // The flags tell the two blocks apart: a single click in "traverse_gesture" opens the
    // "qparent" block but leaves the "parent" one shut.
    parent = block("p", 10, 10, 50, 50, "move parent");
    quick = block("q", 100, 10, 140, 50, "move qparent");
    plain = item("plain", 200, 10, 240, 50);
    db.flush_undo();
  }

  odb3::instance_t* block(const std::string& name, int l, int t, int r, int b, const std::string& flags) {
    odb3::instance_t* i = add("block", page, l, t, r, b);
    set(i, "name", odb3::value_t(name));
    set(i, "flags", odb3::value_t(flags));
    odb3::instance_t* inner = add_page(i);
    add("box", inner, 0, 0, 40, 20);
    return i;
  }
  // The parent member ties the page to its block. Both inner pages get the same title and index,
  // so this link is the one way the last test can tell them apart.
  odb3::instance_t* add_page(odb3::instance_t* holder) {
    op_t op(db);
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    p->set(doc::page_base::parent, odb3::value_t(holder));
    p->set(doc::page_base::title, odb3::value_t("inner"));
    p->set(doc::page_base::index, odb3::value_t(1));
    p->insert();
    return p;
  }
  // Condemned window objects are cleared before the lookup, so that a viewer closed just before,
  // by the toggle or by a key, does not count as open.
  static bool is_open(odb3::instance_t* holder) {
    win::delete_condemned();
    return doc::find_child_container(holder) != nullptr;
  }
  // Does nothing when the block has no container, so callers need not know whether the case opened
  // one.
  static void close(odb3::instance_t* holder) {
    if (doc::container_t* c = doc::find_child_container(holder)) DestroyWindow(c->hwnd());
    win::delete_condemned();
  }

  // The three lie side by side between y 10 and 50. Their centres are at x 30, 120 and 220 and y
  // 30, the points the tests press.
  odb3::instance_t* parent = nullptr;
  odb3::instance_t* quick = nullptr;
  odb3::instance_t* plain = nullptr;
};

TEST_F(traverse_test, clicks_and_enter_open_the_blocks_each_variant_takes) {
  enum action_t { click, double_click, enter };
  const struct {
    const char* type;
    action_t action;
    int x;  // 30 the parent, 120 the quick parent, 220 the plain box
    bool opens;
    const char* selected;
  } cases[] = {
      {"traverse", click, 120, false, "q"},          {"traverse_gesture", click, 120, true, "q"},
      {"traverse_gesture", click, 30, false, "p"},   {"traverse", double_click, 30, true, "p"},
      {"traverse", double_click, 220, false, ""},    {"traverse", enter, 30, true, "p"},
      {"traverse_gesture", enter, 220, false, ""},
  };
  for (const auto& k : cases) {
    doc::viewer_t* v = open_with(k.type);
    v->rebuild_if_needed();
    v->graphic_manager_t::deselect_all();
    odb3::instance_t* target = k.x == 30 ? parent : k.x == 120 ? quick : plain;
    // Enter acts on the selection, so the target is selected first; the mouse cases find their
    // target by position alone.
    if (k.action == enter) {
      v->find_graphic(target)->select();
      key(v, VK_RETURN);
    } else {
      down(v, k.x, 30);
      // The double click goes between the press and the release, so the tool has already seen a
      // plain press when it arrives.
      if (k.action == double_click) send(v, WM_LBUTTONDBLCLK, k.x, 30, MK_LBUTTON);
      up(v, k.x, 30);
    }
    EXPECT_EQ(v->captured_tool(), nullptr);
    EXPECT_EQ(is_open(target), k.opens) << k.type << " " << k.action << " " << k.x;
    // The Enter cases set the selection themselves, so their last column is not compared.
    if (k.action != enter) {
      EXPECT_EQ(selected(v), k.selected) << k.type << " " << k.action << " " << k.x;
    }
    // Needed because a second open toggles: the double click on the parent opens it, and the later
    // Enter case would close it again if it were still open.
    close(target);
    DestroyWindow(v->hwnd());
  }
}

TEST_F(traverse_test, a_second_open_closes_and_enter_keeps_only_the_blocks_selected) {
  doc::viewer_t* v = open_with("traverse");
  v->rebuild_if_needed();
  doc::tool_t* t = v->current_tool();
  // The plain box is selected too, to show that Enter drops it from the selection while opening
  // the two blocks.
  for (odb3::instance_t* i : {parent, quick, plain}) v->find_graphic(i)->select();
  EXPECT_EQ(t->on_keydown(VK_RETURN).code, doc::tool_result_t::handled);
  EXPECT_EQ(selected(v), "p,q");
  EXPECT_TRUE(is_open(parent));
  EXPECT_TRUE(is_open(quick));
  // A double click on one of the selected blocks toggles each of them.
  send(v, WM_LBUTTONDBLCLK, 30, 30, MK_LBUTTON);
  EXPECT_FALSE(is_open(parent));
  EXPECT_FALSE(is_open(quick));
  v->find_graphic(quick)->deselect();
  send(v, WM_LBUTTONDBLCLK, 30, 30, MK_LBUTTON);
  EXPECT_TRUE(is_open(parent));
  EXPECT_FALSE(is_open(quick));
  // Closed here so that the last is_open check below can only fail if one of the refused Enter
  // keys opened it.
  close(parent);
  // Enter with a modifier, or with nothing accepted, is not the tool's.
  hold(VK_SHIFT);
  EXPECT_EQ(t->on_keydown(VK_RETURN).code, doc::tool_result_t::not_handled);
  // Released before the next check, which must be refused for its selection and not for the
  // modifier.
  release(VK_SHIFT);
  v->graphic_manager_t::deselect_all();
  v->find_graphic(plain)->select();
  EXPECT_EQ(t->on_keydown(VK_RETURN).code, doc::tool_result_t::not_handled);
  EXPECT_FALSE(is_open(parent));
  // Hover: the block cursor over blocks only.
  EXPECT_EQ(t->on_mouse_move(v->find_graphic(parent), 30, 30, false, false).cursor, doc::program_cursor("GESTURE_INACTIVE"));
  EXPECT_EQ(t->on_mouse_move(v->find_graphic(plain), 220, 30, false, false).code, doc::tool_result_t::not_handled);
}

TEST_F(traverse_test, escape_and_ctrl_f4_close_the_viewer_of_an_inner_page_and_leave_a_top_level_page) {
  doc::viewer_t* outer = open_with("traverse");
  outer->rebuild_if_needed();
  odb3::instance_t* inner = nullptr;
  odb3::instance_list_t pages;
  db.find_all(doc::page_base::class_name, pages);
  for (odb3::instance_t* p : pages)
    if (p->get_instance(doc::page_base::parent) == parent) inner = p;
  ASSERT_NE(inner, nullptr);
  const struct {
    int vk;
    bool ctrl;
    bool closes;
  } cases[] = {{VK_ESCAPE, false, true}, {VK_F4, true, true}, {VK_F4, false, false}};
  for (const auto& k : cases) {
    doc::open_child_viewer(outer, outer->find_graphic(parent), false);
    ASSERT_TRUE(is_open(parent));
    doc::viewer_t* v = open(200, 100, inner);
    v->set_tool("t");
    if (k.ctrl) hold(VK_CONTROL);
    key(v, k.vk);
    // Without the release the next case, F4 alone, would arrive as Ctrl+F4 and close the viewer.
    if (k.ctrl) release(VK_CONTROL);
    EXPECT_EQ(is_open(parent), !k.closes) << k.vk << " " << k.ctrl;
    if (IsWindow(v->hwnd())) DestroyWindow(v->hwnd());
    // The F4 case leaves the viewer open, and the part after the loop starts from a closed one.
    close(parent);
  }
  doc::open_child_viewer(outer, outer->find_graphic(parent), false);
  // The key counts as handled even though nothing closes.
  EXPECT_EQ(outer->current_tool()->on_keydown(VK_ESCAPE).code, doc::tool_result_t::handled);
  EXPECT_TRUE(is_open(parent));  // the outer viewer shows a top-level page
  close(parent);
}

}  // namespace
}  // namespace doc_test
