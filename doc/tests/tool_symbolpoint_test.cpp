// The symbolpoint tool: the name tree and its completions, placing the popup in the work area, the
// filter, and the popup driven by keys as a user types into it (live names, one "Edit name" step,
// Escape leaving no trace, completions taken with the arrows), with timers held off meanwhile.
#include <filesystem>

#include "app/settings.h"
#include "doc/tool_composite.h"
#include "doc/tool_symbolpoint.h"
#include "ox/files.h"
#include "plat/controls.h"
#include "tmr/timer.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// Covers name completion on its own and then the popup that edits a point's name in a viewer. The
// first tests fill a name tree and compare its completions as text, and one checks how a rectangle
// is pushed into an area. The fixture then creates ports, opens the tool, sends real keys and
// clicks, and reads the popup's edit and list through the window that has the focus. Typing writes
// the name to the instance at once; Enter or a loss of focus keeps it as one undo step, and Escape
// restores the old name.
std::string listed(const std::vector<doc::sp_completion_t>& list) {
  std::string out;
  // Three dots mark an entry with a level below it. The number after the slash is how many leading
  // characters it shares with the last typed part: "amp.in.l" gives amp.in.left/1.
  for (const auto& c : list) out += (out.empty() ? "" : " ") + c.name + (c.leaf ? "" : "...") + "/" + std::to_string(c.common);
  return out;
}

doc::sp_name_tree_t tree_of(std::initializer_list<const char*> names) {
  doc::sp_name_tree_t tree;
  for (const char* n : names) tree.insert(n);
  return tree;
}

TEST(sp_name_tree, completions_follow_the_levels_in_natural_order) {
  const doc::sp_name_tree_t amp = tree_of({"amp.in.left", "amp.in.right", "amp.out"});
  const doc::sp_name_tree_t mix = tree_of({"in10", "in2", "in1", "in01", "bus.in10", "bus.in2", "x."});
  const struct {
    const doc::sp_name_tree_t& tree;
    const char* text;
    const char* expected;
  } cases[] = {
      {amp, "amp.in.l", "amp.in.left/1 amp.in.right/0"},
      {amp, "amp", "amp.../3"},
      {amp, "amp.", "amp.in.../0 amp.out/0"},
      {amp, "amp.out.x", "amp.in.../0 amp.out/3"},  // a leaf has no level below: its own level
      {amp, "zap.q", "amp.../0"},
      {amp, "", "amp.../0"},
      {mix, "in", "bus.../0 in01/2 in1/2 in2/2 in10/2 x/0"},  // "x." is a leaf "x"
      {mix, "bus.in1", "bus.in2/2 bus.in10/3"},  // shared with the typed part "in1"
  };
  // The last typed part decides the count: for "bus.in1" the entry in2 shares "in", which is 2,
  // and in10 shares "in1", which is 3. Natural order compares numbers by value, so in2 comes
  // before in10.
  for (const auto& k : cases) EXPECT_EQ(listed(doc::sp_completions(k.tree, k.text)), k.expected) << k.text;
}

TEST(sp_name_tree, deep_and_many_names_do_not_exhaust_anything) {
  doc::sp_name_tree_t tree;
  std::string deep;
  // With 20000 levels, code that recursed once per level would need as many stack frames. The tree
  // is destroyed at the end of the test, so its cleanup is covered as well.
  for (int i = 0; i < 20000; ++i) deep += "a.";
  tree.insert(deep + "leaf");
  for (int i = 0; i < 20000; ++i) tree.insert("g" + std::to_string(i % 20) + ".s" + std::to_string(i % 7) + ".p" + std::to_string(i));
  EXPECT_EQ(listed(doc::sp_completions(tree, "g3.s")).substr(0, 17), "g3.s0.../1 g3.s1.");
  // Groups of 20 and 7 repeat every 140 names. The first i with remainders 3 and 5 is 103, and
  // from there up to 19999 there are 143 such names.
  EXPECT_EQ(doc::sp_completions(tree, "g3.s5.").size(), 143u);
}

TEST(sp_fit_rect, moves_right_bottom_then_left_top_into_the_area) {
  const RECT area{0, 0, 1000, 700};
  const struct {
    RECT in, out;
  } cases[] = {
      {{100, 100, 300, 300}, {100, 100, 300, 300}},
      {{900, 650, 1100, 850}, {800, 500, 1000, 700}},
      {{-50, -20, 150, 180}, {0, 0, 200, 200}},
      {{-10, 0, 1200, 100}, {0, 0, 1210, 100}},  // too wide: the left edge wins
  };
  for (const auto& k : cases) {
    // The size is kept. In the last case the right edge is 200 too far, so the rectangle first
    // moves to -210, and then the left edge brings it back to 0, leaving the right at 1210.
    const RECT r = doc::sp_fit_rect(k.in, area);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{k.out.left, k.out.top, k.out.right, k.out.bottom}));
  }
}

class symbolpoint_test : public tool_fixture_t {
protected:
  symbolpoint_test() {
    amp_l = port("amp.in.left", 20, 20);
    amp_r = port("amp.in.right", 20, 60);
    amp_o = port("amp.out", 20, 100);
    port("other.domain", 20, 140, "video");
    db.flush_undo();
  }
  // This body runs before the base fixture is torn down, so a popup left open by a failed
  // assertion is closed while its viewer still exists.
  ~symbolpoint_test() override { close_popup(); }

  odb3::instance_t* port(const std::string& name, int x, int y, const std::string& domain = "audio", int system = 0,
                         odb3::instance_t* parent = nullptr) {
    op_t op(db);
    // Each port is 20 by 10 units, which is why tests click at 25,25 for the first one and at
    // 25,105 for amp.out.
    odb3::instance_t* p = make("port", parent ? parent : page, x, y, x + 20, y + 10);
    p->set("name", odb3::value_t(name));
    p->set("domain", odb3::value_t(domain));
    p->set("system", odb3::value_t(std::int32_t(system)));
    return p;
  }
  doc::viewer_t* open_tool() {
    doc::viewer_t* v = open_with("sympoint");
    // Needed because popup starts its search at the window with the focus.
    SetFocus(v->hwnd());
    return v;
  }
  void select_only(doc::viewer_t* v, odb3::instance_t* i) {
    v->graphic_manager_t::deselect_all();
    // Graphics are looked up after the rebuild, so that a port created since the last one has its
    // graphic.
    v->rebuild_if_needed();
    v->find_graphic(i)->select();
  }
  // The open popup, found through the focus.
  static doc::sp_popup_t* popup() {
    HWND focus = GetFocus();
    // The focus sits in a child control, so its parent is the popup. Any other window fails the
    // cast and gives null, which the tests read as no popup open.
    win::window_t* w = focus ? win::find_window_by_handle(GetParent(focus)) : nullptr;
    return dynamic_cast<doc::sp_popup_t*>(w);
  }
  static std::string edit_text() { return popup() ? popup()->edit.get_text() : "(none)"; }
  static std::vector<std::string> list_items() {
    std::vector<std::string> out;
    if (!popup()) return out;
    HWND l = popup()->list.hwnd();
    const auto n = SendMessageA(l, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[256] = {};
      SendMessageA(l, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      // The highlighted entry gets a star. Without a highlight LB_GETCURSEL returns -1, which
      // matches no index.
      const bool sel = SendMessageA(l, LB_GETCURSEL, 0, 0) == i;
      out.push_back(std::string(sel ? "*" : "") + text);
    }
    return out;
  }
  void close_popup() {
    if (doc::sp_popup_t* p = popup()) DestroyWindow(p->hwnd());
    // Destroying the window leaves its object behind until this call deletes it.
    win::delete_condemned();
  }
  void type(const std::string& text) {
    kit.type_text(text);
    // Pumping handles the queued messages, so name and list are up to date when the caller checks
    // them.
    kit.pump_until_idle();
  }
  void press(int vk) {
    kit.press(vk);
    kit.pump_until_idle();
  }

  odb3::instance_t *amp_l = nullptr, *amp_r = nullptr, *amp_o = nullptr;
};

TEST_F(symbolpoint_test, the_filter_takes_named_points_only) {
  odb3::instance_t* sys = port("sys", 200, 20, "audio", 3);
  odb3::instance_t* jack = add("jack", page, 200, 60, 220, 70);
  odb3::instance_t* box = item("box", 200, 100, 220, 110);
  db.flush_undo();
  doc::viewer_t* v = open_tool();
  v->rebuild_if_needed();
  doc::tool_symbolpoint_t::is_symbolpoint_t filter;
  EXPECT_TRUE(filter.accept(v->find_graphic(amp_l)));
  // Three refusals: a port whose system is 3 instead of 0, an instance of another class, and a
  // plain box. Each is selected before the key is sent, so an ignored key is due to the filter and
  // not to an empty selection.
  for (odb3::instance_t* i : {sys, jack, box}) {
    EXPECT_FALSE(filter.accept(v->find_graphic(i)));
    select_only(v, i);
    SendMessageA(v->hwnd(), WM_CHAR, 'x', 0);
    EXPECT_EQ(popup(), nullptr);
  }
  send(v, WM_LBUTTONDBLCLK, 210, 25);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(symbolpoint_test, opening_by_key_or_mouse_starts_from_the_character_or_the_name) {
  doc::viewer_t* v = open_tool();
  const struct {
    int how;  // a character, or 0 for a double click and -1 for a right click
    // A printable character replaces the whole name, while 8, the backspace, removes the last
    // letter of it: "amp.in.left" becomes "amp.in.lef". Both mouse ways start from the full name.
    const char* text;
  } cases[] = {{'x', "x"}, {8, "amp.in.lef"}, {0, "amp.in.left"}, {-1, "amp.in.left"}};
  for (const auto& k : cases) {
    select_only(v, amp_l);
    if (k.how > 0)
      SendMessageA(v->hwnd(), WM_CHAR, WPARAM(k.how), 0);
    else
      send(v, k.how == 0 ? WM_LBUTTONDBLCLK : WM_RBUTTONDOWN, 25, 25, k.how == 0 ? MK_LBUTTON : MK_RBUTTON);
    ASSERT_NE(popup(), nullptr) << k.how;
    EXPECT_EQ(edit_text(), k.text) << k.how;
    EXPECT_EQ(amp_l->get_string("name"), k.text) << k.how;  // written live
    press(VK_ESCAPE);
    EXPECT_EQ(popup(), nullptr);
    win::delete_condemned();
    // The live text was already in the instance, so Escape has to write the old name back and also
    // leave no undo step, as checked after the loop.
    EXPECT_EQ(amp_l->get_string("name"), "amp.in.left");
  }
  EXPECT_FALSE(db.can_undo());
}

TEST_F(symbolpoint_test, typing_lists_completions_and_enter_keeps_the_name_as_one_step) {
  doc::viewer_t* v = open_tool();
  const std::string before = dump();
  select_only(v, amp_o);
  SendMessageA(v->hwnd(), WM_CHAR, 'a', 0);
  EXPECT_EQ(list_items(), (std::vector<std::string>{"*amp..."}));
  type("mp.in.l");
  EXPECT_EQ(list_items(), (std::vector<std::string>{"*amp.in.left", "amp.in.right"}));
  EXPECT_EQ(amp_o->get_string("name"), "amp.in.l");
  // The list still has a highlighted entry, but without an arrow key Enter keeps the typed text.
  // The trailing blank is there to be trimmed.
  type("x ");
  press(VK_RETURN);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(amp_o->get_string("name"), "amp.in.lx");  // trimmed
  expect_one_step(before, "Edit name");
}

// The popup belongs to the viewer's top-level window; closing the viewer must close it, or its
// next focus change writes through the viewer and instance it kept.
TEST_F(symbolpoint_test, closing_the_viewer_closes_its_popup_keeping_the_name_as_one_step) {
  doc::viewer_t* v = open_tool();
  const std::string before = dump();
  select_only(v, amp_o);
  SendMessageA(v->hwnd(), WM_CHAR, 'z', 0);
  ASSERT_NE(popup(), nullptr);
  // The handle is saved now because popup cannot find the window once the focus has moved.
  const HWND open = GetParent(GetFocus());
  DestroyWindow(v->hwnd());
  win::delete_condemned();
  EXPECT_FALSE(IsWindow(open));
  // A focus change after the viewer is gone must not reach a popup that still points to it.
  SetFocus(host);
  kit.pump_until_idle();
  EXPECT_EQ(amp_o->get_string("name"), "z");
  expect_one_step(before, "Edit name");
}

TEST_F(symbolpoint_test, arrows_then_enter_take_the_highlighted_completion) {
  doc::viewer_t* v = open_tool();
  select_only(v, amp_o);
  send(v, WM_LBUTTONDBLCLK, 25, 105, MK_LBUTTON);
  // "amp.out" lists its own level
  EXPECT_EQ(list_items(), (std::vector<std::string>{"amp.in...", "*amp.out"}));
  press(VK_UP);
  press(VK_UP);  // never before the first
  EXPECT_EQ(list_items()[0], "*amp.in...");
  press(VK_RETURN);
  // Taking an entry with a level below it keeps the dot at the end, so the next opening lists that
  // level.
  EXPECT_EQ(amp_o->get_string("name"), "amp.in.");
  EXPECT_EQ(db.get_undo_description(), "Edit name");

  // Tab takes the entry and keeps typing one level down.
  send(v, WM_LBUTTONDBLCLK, 25, 105, MK_LBUTTON);
  // The list opens with its first entry highlighted, so a single Down reaches the second.
  press(VK_DOWN);
  EXPECT_EQ(list_items(), (std::vector<std::string>{"amp.in.left", "*amp.in.right"}));
  press(VK_TAB);
  EXPECT_EQ(edit_text(), "amp.in.right");
  type("2");
  SetFocus(v->hwnd());  // a click elsewhere keeps the name
  kit.pump_until_idle();
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(amp_o->get_string("name"), "amp.in.right2");
  // One undo goes back to the name at the popup's opening: Tab, the typed 2 and the loss of focus
  // form a single step.
  db.undo();
  EXPECT_EQ(amp_o->get_string("name"), "amp.in.");
}

TEST_F(symbolpoint_test, a_list_click_takes_the_entry_and_escape_leaves_no_trace) {
  doc::viewer_t* v = open_tool();
  const std::string before = dump();
  select_only(v, amp_r);
  SendMessageA(v->hwnd(), WM_CHAR, 'a', 0);
  type("mp.");
  HWND l = popup()->list.hwnd();
  const auto item_height = static_cast<int>(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0));
  // One and a half item heights is the middle of the second row, whatever font the list uses.
  kit.click(l, {5, item_height + item_height / 2});  // the second entry
  kit.pump_until_idle();
  // The click moves into the list, yet the popup must not take that as a loss of focus and close.
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(edit_text(), "amp.out");
  EXPECT_EQ(amp_r->get_string("name"), "amp.out");
  press(VK_ESCAPE);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(symbolpoint_test, the_popup_stays_inside_the_work_area_and_holds_the_timers) {
  RECT area{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  // The host goes near the bottom right corner of the work area, so a popup placed at the port
  // without correction would tend to stick out.
  SetWindowPos(host, nullptr, area.right - 120, area.bottom - 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  doc::viewer_t* v = open_tool();
  select_only(v, amp_l);

  struct ticks_t : tmr::event_t {
    ticks_t() : tmr::event_t(10) {}
    void on_timer() override { ++count; }
    int count = 0;
  } ticks;
  kit.run_for(50);
  const int before = ticks.count;
  // Shows that the timer does run without a popup; otherwise the unchanged count below would prove
  // nothing.
  EXPECT_GT(before, 0);

  SendMessageA(v->hwnd(), WM_CHAR, 'a', 0);
  ASSERT_NE(popup(), nullptr);
  const RECT r = popup()->get_window_rect();
  EXPECT_LE(r.right, area.right);
  EXPECT_LE(r.bottom, area.bottom);
  EXPECT_GE(r.left, area.left);
  EXPECT_GE(r.top, area.top);
  kit.run_for(50);
  EXPECT_EQ(ticks.count, before);
  press(VK_RETURN);
  // The popup object is deleted before the timers are expected to tick again.
  win::delete_condemned();
  kit.run_for(50);
  EXPECT_GT(ticks.count, before);
}

TEST_F(symbolpoint_test, the_shipped_edit_tool_names_a_point_on_a_double_click) {
  ASSERT_EQ(load_shipped_edit(), "");
  doc::viewer_t* v = open_with("edit");
  SetFocus(v->hwnd());
  const std::string before = dump();
  // The press and release before the double click reproduce the messages a real one sends, so the
  // edit tool sees the same sequence.
  down(v, 25, 105);
  up(v, 25, 105);
  send(v, WM_LBUTTONDBLCLK, 25, 105, MK_LBUTTON);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(edit_text(), "amp.out");
  press(VK_BACK);
  type("2");
  press(VK_RETURN);
  EXPECT_EQ(amp_o->get_string("name"), "amp.ou2");
  expect_one_step(before, "Edit name");
}

TEST_F(symbolpoint_test, twenty_thousand_dotted_names_open_and_complete) {
  odb3::instance_t* elsewhere = nullptr;
  {
    op_t op(db);
    // The names go on a page that is not shown, so completions must come from the whole database
    // and not from the viewer's page.
    elsewhere = db.create_instance("page_base");
    elsewhere->set("parent", odb3::value_t(db.root));
    elsewhere->insert();
    // 40 and 13 share no factor, so every rack gets all 13 cards.
    for (int i = 0; i < 20000; ++i) {
      odb3::instance_t* p = db.create_instance("port");
      p->set("parent", odb3::value_t(elsewhere));
      p->set("name", odb3::value_t("rack" + std::to_string(i % 40) + ".card" + std::to_string(i % 13) + ".in" +
                                   std::to_string(i)));
      p->set("domain", odb3::value_t("audio"));
      p->insert();
    }
  }
  db.flush_undo();
  doc::viewer_t* v = open_tool();
  select_only(v, amp_l);
  SendMessageA(v->hwnd(), WM_CHAR, 'r', 0);
  ASSERT_NE(popup(), nullptr);
  // 40 racks and amp make 41. The port other.domain is in the video domain and does not count
  // among the audio names.
  EXPECT_EQ(list_items().size(), 41u);
  EXPECT_EQ(list_items()[1], "*rack0...");
  type("ack2.card1");
  EXPECT_EQ(list_items().size(), 13u);
  EXPECT_EQ(list_items()[0], "rack2.card0...");
  // The entries card10 to card12 share the same five letters with "card1"; the first of the best
  // matches gets the highlight.
  EXPECT_EQ(list_items()[1], "*rack2.card1...");
  EXPECT_EQ(list_items()[2], "rack2.card2...");  // natural order: card2 before card10
  press(VK_ESCAPE);
  EXPECT_FALSE(db.can_undo());
}

}  // namespace
}  // namespace doc_test
