// The hot-track select tool: the selection follows the mouse until pinned, the child's answers to a
// press, the marquee, arrow keys in a cone; the menu tool's popup menu and the instance its
// commands see.
#include <filesystem>
#include <fstream>

#include "cmd/command.h"
#include "cmd/manager.h"
#include "doc/tool_hottrack.h"
#include "doc/tool_move.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

class hottrack_test : public tool_fixture_t {
protected:
  hottrack_test() {
    // Movable boxes around s; nm is not movable, so the move tool's filter refuses it.
    s = item("s", 100, 100, 120, 120);
    item("r1", 150, 130, 160, 140);
    item("r2", 200, 105, 210, 115);
    item("r3", 130, 150, 140, 160);
    item("u1", 105, 40, 115, 50);
    item("l1", 40, 60, 50, 70);
    item("l2", 20, 100, 30, 110);
    item("dg", 235, 135, 245, 145);  // on the 45-degree line right of r2
    item("nm", 130, 105, 140, 115, "");
    auto* proto = new doc::tool_hottrack_select_t(nullptr);
    proto->insert_tool(new doc::tool_move_t(nullptr, false));
    doc::tool_factory::add("hottrack_move", proto);
  }

  doc::tool_hottrack_select_t* tool(doc::viewer_t* v) { return dynamic_cast<doc::tool_hottrack_select_t*>(v->current_tool()); }
  void select_only(doc::viewer_t* v, const char* name) {
    v->rebuild_if_needed();
    v->graphic_manager_t::deselect_all();
    for (doc::graphic_t* g : v->draw_list())
      if (g->instance->get_string("name") == name) g->select();
  }

  odb3::instance_t* s = nullptr;
};

TEST_F(hottrack_test, the_selection_follows_the_mouse_until_pinned_and_a_click_on_the_page_releases_it) {
  doc::viewer_t* v = open_with("hottrack_move");
  const struct {
    int x, y;
    const char* selected;
  } walk[] = {{110, 110, "s"}, {155, 135, "r1"}, {205, 110, "r2"}, {135, 110, ""} /* nm refused: the move goes on to the page */, {300, 250, ""}};
  for (const auto& w : walk) {
    move(v, w.x, w.y, none);
    EXPECT_EQ(selected(v), w.selected) << w.x << "," << w.y;
  }
  // Shift and ctrl pin: the selection grows and stays while the mouse moves on.
  move(v, 110, 110, none);
  down(v, 155, 135, shift | ctrl);
  up(v, 155, 135, shift | ctrl);
  EXPECT_TRUE(tool(v)->pinned);
  move(v, 205, 110, none);
  move(v, 300, 250, none);
  EXPECT_EQ(selected(v), "s,r1");
  // A plain click on the empty page (a marquee below the drag threshold) clears and releases.
  down(v, 300, 250);
  up(v, 301, 251);
  EXPECT_EQ(selected(v), "");
  EXPECT_FALSE(tool(v)->pinned);
  move(v, 205, 110, none);
  EXPECT_EQ(selected(v), "r2");
}

TEST_F(hottrack_test, dragging_with_the_child_stops_following_until_the_release) {
  doc::viewer_t* v = open_with("hottrack_move");
  move(v, 110, 110, none);
  const std::string before = dump();
  down(v, 110, 110);
  move(v, 140, 110);
  move(v, 210, 140);  // over r1 and r2 during the drag: the selection stays s
  EXPECT_EQ(selected(v), "s");
  EXPECT_TRUE(tool(v)->child_drag);
  up(v, 210, 140);
  EXPECT_FALSE(tool(v)->child_drag);
  expect_one_step(before, "Move objects");
  move(v, 300, 280, none);
  EXPECT_EQ(selected(v), "");
}

TEST_F(hottrack_test, a_marquee_selects_what_it_meets_that_the_child_accepts_and_pins) {
  doc::viewer_t* v = open_with("hottrack_move");
  const struct {
    unsigned keys;
    const char* before;  // selected before the drag
    const char* after;
  } cases[] = {
      {none, "l2", "s,r1,r3"},      // nm is met but refused
      {shift, "l2", "s,r1,r3,l2"},  // added
      {ctrl, "s", "r1,r3"},         // toggled
  };
  for (const auto& k : cases) {
    select_only(v, k.before);
    drag(v, 95, 95, 165, 165, k.keys);
    EXPECT_EQ(selected(v), k.after) << k.keys;
    EXPECT_TRUE(tool(v)->pinned);
    EXPECT_FALSE(tool(v)->dragging);
    move(v, 205, 110, none);
    EXPECT_EQ(selected(v), k.after) << "pinned";
  }
}

TEST_F(hottrack_test, arrow_keys_select_the_nearest_object_in_the_cone_ahead) {
  doc::viewer_t* v = open_with("hottrack_move");
  SetFocus(v->hwnd());
  const struct {
    const char* from;
    int vk;
    const char* to;
  } cases[] = {
      {"s", VK_RIGHT, "r1"},  // r1 (score 85) and r2 (85): the first stays; nm is nearer but refused
      {"s", VK_UP, "u1"},
      {"s", VK_LEFT, "l2"},   // l2 (85) before l1 (145): sideways counts twice
      {"s", VK_DOWN, "r3"},
      {"r2", VK_RIGHT, "r2"}, // dg lies on the cone's edge: not ahead
      {"", VK_RIGHT, ""},     // nothing selected: nothing is ahead
  };
  for (const auto& k : cases) {
    select_only(v, k.from);
    tool(v)->pinned = false;
    key(v, k.vk);
    EXPECT_EQ(selected(v), k.to) << k.from << " " << k.vk;
    EXPECT_EQ(tool(v)->pinned, std::string(k.from) != k.to) << k.from << " " << k.vk;
  }
  // With shift the arrow is the child's: the move tool nudges instead.
  select_only(v, "s");
  hold(VK_SHIFT);
  key(v, VK_RIGHT);
  release(VK_SHIFT);
  EXPECT_EQ(selected(v), "s");
  EXPECT_EQ(rect_of(s), "103,100,123,120");
}

TEST_F(hottrack_test, a_press_follows_the_childs_code_and_an_unknown_code_throws) {
  doc::viewer_t* v = open_with("hottrack_move");
  v->rebuild_if_needed();
  doc::graphic_t* g = v->find_graphic(s);
  auto* t = new doc::tool_hottrack_select_t(v);
  t->insert_tool(new recording_tool_t(v));
  const struct {
    int child;
    bool on_graphic;
    int code;
    bool child_drag, pinned, marquee;
  } cases[] = {
      {0, true, 0, false, false, false}, {1, true, 1, true, false, false},  {3, true, 0, false, true, false},
      {2, true, 2, false, false, false}, {2, false, 1, false, false, true},
  };
  for (const auto& k : cases) {
    t->reset();
    recording_tool_t::code = k.child;
    const doc::tool_result_t r = t->on_left_down(k.on_graphic ? g : nullptr, 300, 250, false, false);
    EXPECT_EQ(r.code, k.code) << k.child;
    EXPECT_EQ(t->child_drag, k.child_drag) << k.child;
    EXPECT_EQ(t->pinned, k.pinned) << k.child;
    EXPECT_EQ(t->dragging, k.marquee) << k.child;
  }
  t->reset();
  recording_tool_t::code = 7;
  EXPECT_THROW(t->on_left_down(g, 0, 0, false, false), ox::exception_t);
  delete t;
}

TEST_F(hottrack_test, without_a_child_it_answers_as_the_base_tool) {
  doc::viewer_t* v = open_with("hottrack_select");
  v->rebuild_if_needed();
  doc::tool_t* t = v->current_tool();
  doc::graphic_t* g = v->find_graphic(s);
  EXPECT_FALSE(t->on_filter_get()->accept(g));
  EXPECT_EQ(t->on_mouse_move(g, 110, 110, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(selected(v), "");
  EXPECT_EQ(t->on_left_down(g, 110, 110, false, false).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(t->on_keydown(VK_RIGHT).code, doc::tool_result_t::not_handled);
  EXPECT_EQ(t->on_char('a').code, doc::tool_result_t::not_handled);
  // Every other button message too, the left double click included (it once recursed for ever).
  for (int slot : {doc::slot_left_double, doc::slot_right_down, doc::slot_right_up, doc::slot_right_double})
    EXPECT_EQ(t->mouse(slot, g, 110, 110, false, false).code, doc::tool_result_t::not_handled) << slot;
  t->on_mouse_cancel();
  // The marquee works and selects nothing the base filter refuses.
  drag(v, 95, 95, 165, 165);
  EXPECT_EQ(selected(v), "");
  EXPECT_FALSE(t->dragging);
}

// ---- the menu tool ------------------------------------------------------------------------------

// Records the instance the popup menu's command sees.
class popup_probe_t : public doc::command_t {
public:
  void update(cmd::item_t& item, doc::viewer_t*) override { item.enable(true); }
  bool execute(cmd::item_t&, doc::viewer_t*) override {
    seen.push_back(doc::popup_instance ? doc::popup_instance->get_string("name") : "-");
    return true;
  }
  static inline std::vector<std::string> seen;
};

class menu_test : public tool_fixture_t {};

TEST_F(menu_test, a_right_click_selects_the_movable_object_and_its_command_sees_the_instance) {
  doc::get_command_map()["popup_probe"].reset(new popup_probe_t);
  popup_probe_t::seen.clear();
  odb3::instance_t* a = item("a", 10, 10, 40, 40);
  item("b", 60, 10, 90, 40);
  item("fixed", 110, 10, 140, 40, "");
  const std::filesystem::path file = std::filesystem::path(kit.folder()) / "popup.xml";
  app::personality.items().set("popup_menu_xml", std::filesystem::relative(file, ox::module_folder()).string());
  doc::viewer_t* v = open_with("menu");
  v->rebuild_if_needed();
  v->find_graphic(a)->select();

  // The file is missing: no menu, and nothing else changes.
  send(v, WM_RBUTTONDOWN, 20, 20);
  EXPECT_EQ(doc::popup_menu(), nullptr);
  // It is built at the next click once it exists.
  std::ofstream(file) << "<popup><item text='Probe' function='popup_probe'/></popup>";
  const struct {
    int x, y;
    const char* seen;
    const char* selected;
  } cases[] = {
      {20, 20, "a", "a"},
      {70, 20, "b", "b"},    // selected alone first
      {120, 20, "-", "b"},   // not movable: passed on to the page beneath
      {300, 200, "-", "b"},  // the empty page
  };
  for (const auto& k : cases) {
    popup_probe_t::seen.clear();
    kit.expect_modal("popup_menu", "", "^Probe$", plat::wnd::modal_answer_t{0, "", [&](HWND) {
                       kit.press(VK_DOWN);
                       kit.press(VK_RETURN);
                     }});
    send(v, WM_RBUTTONDOWN, k.x, k.y);
    kit.pump_until_idle();
    EXPECT_EQ(popup_probe_t::seen, std::vector<std::string>{k.seen}) << k.x;
    EXPECT_EQ(selected(v), k.selected) << k.x;
    EXPECT_EQ(doc::popup_instance, nullptr);
  }
  EXPECT_TRUE(kit.unused_answers().empty());
  v->rebuild_if_needed();
  doc::graphic_t* fixed = nullptr;
  for (doc::graphic_t* g : v->draw_list())
    if (g->instance->get_string("name") == "fixed") fixed = g;
  EXPECT_EQ(v->current_tool()->on_right_down(fixed, 120, 20, false, false).code, doc::tool_result_t::not_handled);
}

}  // namespace
}  // namespace doc_test
