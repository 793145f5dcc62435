// Composite and idle tools (and the select tool as a container): their dispatch as tables over
// scripted children, then through a viewer with real tools (move and caret, the shipped "edit"),
// and their loaders with the console lines of bad files.
#include <fstream>

#include "doc/tool_caret.h"
#include "doc/tool_composite.h"
#include "doc/tool_move.h"
#include "doc/tool_pan.h"
#include "doc/tool_select.h"
#include "call_bound.h"
#include "plat/cursor.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// A child answering scripted codes, logging "<name>:<slot>"; counts its live instances.
class scripted_tool_t : public doc::tool_t {
public:
  scripted_tool_t(std::string name, std::vector<int> mouse_codes, int key_code = 2)
      : doc::tool_t(nullptr), name(std::move(name)), codes(std::move(mouse_codes)), key_code(key_code) {
    ++live;
  }
  ~scripted_tool_t() override { --live; }
  tool_t* clone(doc::viewer_t* v) override {
    auto* t = new scripted_tool_t(name, codes, key_code);
    t->viewer = v;
    return t;
  }
  void reset() override { log.push_back(name + ":reset"); }
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  void on_mouse_cancel() override { log.push_back(name + ":cancel"); }
  doc::tool_result_t answer(const char* slot) {
    log.push_back(name + ":" + slot);
    const int code = codes.empty() ? 2 : codes.front();
    if (codes.size() > 1) codes.erase(codes.begin());
    return {code, nullptr};
  }
  doc::tool_result_t on_left_down(doc::graphic_t*, double, double, bool, bool) override { return answer("down"); }
  doc::tool_result_t on_mouse_move(doc::graphic_t*, double, double, bool, bool) override { return answer("move"); }
  doc::tool_result_t on_left_up(doc::graphic_t*, double, double, bool, bool) override { return answer("up"); }
  doc::tool_result_t on_keydown(std::int32_t) override {
    log.push_back(name + ":key");
    return {key_code, nullptr};
  }

  std::string name;
  std::vector<int> codes;  // the last one repeats
  int key_code;
  static inline std::vector<std::string> log;
  static inline int live = 0;
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(composite_tool, mouse_goes_to_the_first_child_that_takes_it_and_a_drag_stays_with_its_child) {
  struct case_t {
    std::vector<int> a, b;
    std::string log;
    int code;
  };
  const case_t cases[] = {
      {{2}, {0}, "a:down b:down a:move b:move", 0},   // each input asked anew
      {{3}, {0}, "a:down a:move", 3},                 // 3 ends the dispatch like 0
      {{2}, {2}, "a:down b:down a:move b:move", 2},   // nobody: not handled
      {{1, 1, 0}, {0}, "a:down a:move a:up", 0},      // a holds the drag until it answers otherwise
  };
  for (const case_t& k : cases) {
    scripted_tool_t::log.clear();
    doc::composite_tool_t c(nullptr);
    c.insert_tool(new scripted_tool_t("a", k.a));
    c.insert_tool(new scripted_tool_t("b", k.b));
    c.on_left_down(nullptr, 0, 0, false, false);
    const doc::tool_result_t last = c.on_mouse_move(nullptr, 0, 0, false, false);
    if (k.a.size() > 1) c.on_left_up(nullptr, 0, 0, false, false);
    EXPECT_EQ(joined(scripted_tool_t::log), k.log);
    if (k.a.size() == 1) {
      EXPECT_EQ(last.code, k.code);
    }
    EXPECT_EQ(c.active_child(), nullptr);
  }
}

TEST(composite_tool, keys_stop_only_at_a_child_answering_zero_and_go_to_the_active_child) {
  struct case_t {
    int a, b, code;
    std::string log;
  };
  const case_t cases[] = {
      {3, 0, 0, "a:key b:key"},  // 3 passes a key on
      {1, 2, 2, "a:key b:key"},
      {0, 0, 0, "a:key"},
  };
  for (const case_t& k : cases) {
    scripted_tool_t::log.clear();
    doc::composite_tool_t c(nullptr);
    c.insert_tool(new scripted_tool_t("a", {2}, k.a));
    c.insert_tool(new scripted_tool_t("b", {2}, k.b));
    EXPECT_EQ(c.on_keydown(VK_DELETE).code, k.code);
    EXPECT_EQ(joined(scripted_tool_t::log), k.log);
  }
  scripted_tool_t::log.clear();
  doc::composite_tool_t c(nullptr);
  c.insert_tool(new scripted_tool_t("a", {2}));
  c.insert_tool(new scripted_tool_t("b", {1}, 0));
  EXPECT_FALSE(c.on_autoscroll());
  c.on_left_down(nullptr, 0, 0, false, false);
  ASSERT_EQ(c.active_child(), c.children()[1]);
  EXPECT_TRUE(c.on_autoscroll());
  c.on_keydown('A');
  c.on_mouse_cancel();  // told to the active child, which stays recorded
  EXPECT_EQ(c.active_child(), c.children()[1]);
  c.reset();
  EXPECT_EQ(c.active_child(), nullptr);
  EXPECT_EQ(joined(scripted_tool_t::log), "a:down b:down b:key b:cancel a:reset b:reset");
}

TEST(composite_tool, clones_its_children_in_order_and_owns_them) {
  {
    doc::composite_tool_t c(nullptr);
    c.insert_tool(new scripted_tool_t("a", {2}));
    c.insert_tool(new scripted_tool_t("b", {2}));
    std::unique_ptr<doc::tool_t> copy(c.clone(nullptr));
    auto* cc = dynamic_cast<doc::composite_tool_t*>(copy.get());
    ASSERT_NE(cc, nullptr);
    ASSERT_EQ(cc->children().size(), 2u);
    EXPECT_EQ(static_cast<scripted_tool_t*>(cc->children()[1])->name, "b");
    EXPECT_EQ(scripted_tool_t::live, 4);
  }
  EXPECT_EQ(scripted_tool_t::live, 0);
}

TEST(idle_tool, a_replaced_child_is_deleted_and_without_a_child_nothing_is_taken) {
  doc::idle_tool_t idle(nullptr);
  EXPECT_EQ(idle.on_left_down(nullptr, 0, 0, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(idle.on_keydown('A').code, doc::tool_result_t::not_handled);
  idle.insert_tool(new scripted_tool_t("a", {2}));
  idle.insert_tool(new scripted_tool_t("b", {2}));
  EXPECT_EQ(scripted_tool_t::live, 1);
  EXPECT_EQ(static_cast<scripted_tool_t*>(idle.child)->name, "b");
}

TEST(idle_tool, a_cursor_name_leading_out_of_the_program_folder_gives_no_cursor) {
  for (const char* name : {"../cursor.cur", "sub/cursor.cur", "sub\\cursor.cur", "..", "missing.cur", ""}) {
    doc::idle_cursor_t c;
    c.name = name;
    EXPECT_EQ(c.get(), nullptr) << name;
  }
  doc::idle_cursor_t pan;
  pan.name = "PAN";
  EXPECT_EQ(pan.get(), doc::program_cursor("PAN"));
}

TEST(select_tool, a_replaced_child_is_deleted) {
  {
    doc::tool_select_t select(nullptr);
    select.insert_tool(new scripted_tool_t("a", {2}));
    select.insert_tool(new scripted_tool_t("b", {2}));
    EXPECT_EQ(scripted_tool_t::live, 1);
    EXPECT_EQ(static_cast<scripted_tool_t*>(select.child)->name, "b");
  }
  EXPECT_EQ(scripted_tool_t::live, 0);
}

// ---- through a viewer --------------------------------------------------------------------------

class composite_viewer_test : public tool_fixture_t {
protected:
  composite_viewer_test() {
    a = item("a", 10, 10, 30, 30);
    db.flush_undo();
  }
  // Registers the file's tools and returns the console.
  std::string load(const std::string& text) {
    const std::string file = std::string(kit.folder()) + "/composite.xml";
    std::ofstream(file) << text;
    return console_of([&] { doc::load_composite_tool_file(file); });
  }
  odb3::instance_t* a;
};

TEST_F(composite_viewer_test, a_press_on_an_object_drags_it_with_the_move_tool_and_the_empty_page_reaches_the_caret) {
  ASSERT_EQ(load("<t><tool name='test_move_caret' type='composite'><tool type='move'/><tool type='caret'/></tool></t>"), "");
  doc::viewer_t* v = open_with("test_move_caret");
  const std::string before = dump();
  drag(v, 15, 15, 45, 35);
  EXPECT_EQ(rect_of(a), "39,30,59,50");
  expect_one_step(before, "Move objects");
  down(v, 100, 10);
  up(v, 100, 10);
  ASSERT_NE(v->caret, nullptr);
  EXPECT_EQ(v->caret->get_position(), (doc::pointd_t{99, 9}));
}

TEST_F(composite_viewer_test, an_idle_tool_takes_the_empty_page_with_its_cursors) {
  const std::string idle_file = std::string(kit.folder()) + "/idle.xml";
  std::ofstream(idle_file) << "<i><tool name='test_idle' cursor='EDIT' shift_cursor='EDIT_MOVE'/></i>";
  app::personality.items().set("idle_tools", std::filesystem::relative(idle_file, ox::module_folder()).string());
  ASSERT_EQ(console_of([] { doc::load_idle_tools(); }), "");
  ASSERT_EQ(load("<t><tool name='test_idle_move' type='test_idle'><tool type='move'/></tool></t>"), "");
  doc::viewer_t* v = open_with("test_idle_move");
  v->rebuild_if_needed();
  doc::tool_t* t = v->current_tool();
  struct case_t {
    bool shift, ctrl, space;
    const char* cursor;
  };
  const case_t cases[] = {
      {false, false, false, "EDIT"},
      {true, false, false, "EDIT_MOVE"},
      {false, true, false, "EDIT"},  // no ctrl cursor named
      {false, false, true, "PAN"},
      {true, false, true, "EDIT_MOVE"},
  };
  for (const case_t& k : cases) {
    if (k.space) hold(VK_SPACE);
    const doc::tool_result_t r = t->on_mouse_move(nullptr, 100, 80, k.shift, k.ctrl);
    if (k.space) release(VK_SPACE);
    EXPECT_EQ(r.code, doc::tool_result_t::handled);
    EXPECT_EQ(r.cursor, doc::program_cursor(k.cursor)) << k.cursor;
  }
  // Over an object the child's answer stands.
  EXPECT_EQ(t->on_left_down(v->find_graphic(a), 15, 15, false, false).code, doc::tool_result_t::capture);
  t->on_mouse_cancel();
}

TEST_F(composite_viewer_test, a_bad_file_ends_with_its_console_line_and_keeps_what_came_before) {
  struct case_t {
    const char* text;
    const char* error;  // text after " : "
  };
  const case_t cases[] = {
      {"<t><tool name='test_ok' type='caret'/><tool name='x' type='no_such_type'/></t>", "tool_factory::create failed"},
      {"<t><tool name='test_ok' type='caret'/><tool type='caret'/></t>", "attribute name not found in element tool"},
      {"<t><tool name='test_ok' type='caret'/><tool name='x'/></t>", "attribute type not found in element tool"},
      {"<t><tool name='test_ok' type='caret'/><tool name='x' type='caret'><tool type='move'/></tool></t>",
       "cannot insert tool into non-container tool"},
  };
  for (const case_t& k : cases) {
    const std::string out = load(k.text);
    EXPECT_EQ(out.rfind("error load composite tool ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("composite.xml : ") + k.error), std::string::npos) << out;
    EXPECT_TRUE(doc::tool_factory::has("test_ok"));
    EXPECT_FALSE(doc::tool_factory::has("x"));
  }
  EXPECT_EQ(console_of([] { doc::load_composite_tool_file("no_such_dir/none.xml"); }).rfind("error load composite tool no_such_dir/none.xml : ", 0), 0u);
  // Nesting is bounded.
  std::string deep = "<t><tool name='test_deep' type='composite'>";
  for (int i = 0; i < 40; ++i) deep += "<tool type='composite'>";
  for (int i = 0; i < 40; ++i) deep += "</tool>";
  deep += "</tool></t>";
  EXPECT_NE(load(deep).find("nested too deeply"), std::string::npos);
  EXPECT_FALSE(doc::tool_factory::has("test_deep"));
  // The idle file: a missing name ends the loading with its line.
  const std::string idle_file = std::string(kit.folder()) + "/idle.xml";
  std::ofstream(idle_file) << "<i><tool cursor='EDIT'/></i>";
  app::personality.items().set("idle_tools", std::filesystem::relative(idle_file, ox::module_folder()).string());
  EXPECT_EQ(console_of([] { doc::load_idle_tools(); }), "error loading idle tools : attribute name not found in element tool\n");
}

TEST_F(composite_viewer_test, a_composite_under_a_built_in_name_replaces_it_for_later_viewers_and_may_use_earlier_names) {
  ASSERT_EQ(load("<t><tool name='test_inner' type='composite'><tool type='caret'/></tool>"
                 "<tool name='pan' type='select'><tool type='test_inner'/></tool></t>"),
            "");
  doc::viewer_t* v = open_with("pan");
  auto* select = dynamic_cast<doc::tool_select_t*>(v->current_tool());
  doc::tool_factory::add("pan", new doc::tool_pan_t(nullptr));
  ASSERT_NE(select, nullptr);
  EXPECT_NE(dynamic_cast<doc::composite_tool_t*>(select->child), nullptr);
}

// Each name is resolved to the prototype registered before it, so a tool named for a type it
// holds gets the earlier one: a finite chain whose innermost select has no child. A double click
// and the middle button go down the chain and back out.
TEST_F(composite_viewer_test, a_tool_named_for_a_type_it_holds_is_a_finite_chain_that_takes_a_double_click) {
  ASSERT_EQ(load("<t><tool name='test_self' type='select'><tool type='select'/></tool>"
                 "<tool name='test_self' type='test_self'><tool type='test_self'/></tool></t>"),
            "");
  doc::viewer_t* v = open_with("test_self");
  std::vector<doc::tool_select_t*> chain;
  for (doc::tool_t* t = v->current_tool(); t; t = chain.back()->child) {
    ASSERT_LT(chain.size(), 8u) << "the chain of children does not end";
    chain.push_back(dynamic_cast<doc::tool_select_t*>(t));
    ASSERT_NE(chain.back(), nullptr);
  }
  EXPECT_EQ(chain.size(), 3u);
  call_bound_t bound;
  for (UINT message : {WM_LBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK})
    for (POINT p : {POINT{15, 15}, POINT{200, 200}})
      bound(mouse_message(message, p), [&] { send(v, message, p.x, p.y); });
  EXPECT_EQ(v->captured_tool(), nullptr);
  EXPECT_EQ(selected(v), "");
}

TEST_F(composite_viewer_test, the_shipped_edit_tool_sizes_by_handle_moves_and_selects_by_marquee) {
  ASSERT_EQ(load_shipped_edit(), "");
  odb3::instance_t* s = item("s", 100, 10, 139, 29, "move size");
  odb3::instance_t* fixed = item("fixed", 200, 10, 239, 29, "");
  db.flush_undo();
  doc::viewer_t* v = open_with("edit");
  std::string before = dump();
  drag(v, 135, 25, 155, 35);  // the bottom-right handle
  EXPECT_EQ(rect_of(s), "100,10,158,38");
  expect_one_step(before, "size objects");
  before = dump();
  drag(v, 15, 15, 45, 35);
  EXPECT_NE(rect_of(a), "10,10,30,30");
  expect_one_step(before, "Move objects");
  drag(v, 5, 5, 300, 100);  // a marquee over the empty page: only what moves
  EXPECT_EQ(selected(v), "a,s");
  EXPECT_EQ(rect_of(fixed), "200,10,239,29");
}

// The shipped "edit" tool in two viewers, one above the other, with the mouse routed as the window
// system routes it (capture, the window under the mouse): a ctrl-drag from the upper one pastes
// into the lower one in one step. A ctrl-press at once after a selecting click on the same spot is
// a double click, which the tool passes by: nothing is dragged or pasted.
TEST_F(composite_viewer_test, the_shipped_edit_tool_duplicates_by_ctrl_drag_into_the_viewer_below) {
  ASSERT_EQ(load_shipped_edit(), "");
  app::preferences.section("graphics").set_int("snap", 1);
  odb3::instance_t* lower_page = nullptr;
  {
    op_t op(db);
    lower_page = db.create_instance(doc::page_base::class_name);
    lower_page->set(doc::page_base::parent, odb3::value_t(db.root));
    lower_page->insert();
  }
  db.flush_undo();
  doc::viewer_t* upper = open_with("edit", 200, 100);
  auto* lower = new doc::viewer_t(&db, lower_page);
  ASSERT_TRUE(lower->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 120, 200, 100, nullptr));
  lower->set_tool("edit");
  ASSERT_NE(lower->caret, nullptr);
  auto pasted = [&] { return db.find_equal_to_instance("object_base", "parent", lower_page); };
  auto ctrl_drag = [&](POINT to) {
    // Each event handled before the next is routed: the capture decides where it goes.
    hold(VK_CONTROL);
    kit.mouse_down(upper->hwnd(), {20, 20});
    kit.pump_until_idle();
    for (POINT p : {POINT{40, 80}, to}) {
      kit.mouse_move(upper->hwnd(), p);
      kit.pump_until_idle();
    }
    kit.mouse_up(upper->hwnd(), to);
    kit.pump_until_idle();
    release(VK_CONTROL);
  };

  const std::string before = dump();
  ctrl_drag({40, 150});  // 30 below the lower viewer's top
  ASSERT_EQ(pasted().size(), 1u);
  EXPECT_EQ(rect_of(pasted()[0]), "30,20,50,40");  // the grip kept
  EXPECT_EQ(rect_of(a), "10,10,30,30");
  EXPECT_EQ(selected(upper), "");
  EXPECT_EQ(selected(lower), "a");
  EXPECT_EQ(GetFocus(), lower->hwnd());
  expect_one_step(before, "Duplicate objects");

  db.undo();
  db.flush_undo();
  kit.run_for(1000);  // no earlier press makes the click a double click
  kit.click(upper->hwnd(), {20, 20});
  kit.pump_until_idle();
  EXPECT_EQ(selected(upper), "a");
  ctrl_drag({40, 150});
  EXPECT_TRUE(pasted().empty());
  EXPECT_FALSE(db.can_undo());
}

}  // namespace
}  // namespace doc_test
