// The tool windows beside the viewers: property editor rows, its in-place editor, status cells
// bound to members, the panel viewer following a block and the palette.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "doc/palette.h"
#include "doc/property_editor.h"
#include "doc/status.h"
#include "ox/files.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "status_cells.h"
#include "viewer_fixture.h"
#include "win/factory.h"
#include "win/status_bar.h"

namespace doc_test {
namespace {

using strings = std::vector<std::string>;

// A top-level window that takes input (the fixture's STATIC host lets clicks through).
class frame_t : public win::window_t {
public:
  frame_t() : win::window_t(true) {}
  const char* get_class_name() const override { return "oxw::views_test_frame"; }
};

// Each test starts with a class "tagged" in the database and a 300 by 200 viewer. The helpers then
// work from outside: select() changes the selection, rows() reads the list back through list view
// messages, and double_click() and replace_text() act as mouse and keyboard.
class views_test : public viewer_fixture_t {
protected:
  // One member for each value type, so that a row of every kind can be checked. Only label, count
  // and on carry the simple flag, which makes them the three rows of a simple editor. The
  // defaults, such as 3 for count, are what the tests expect wherever they set nothing.
  views_test() {
    odb3::class_t* tagged = db.create_subclass_by_name("tagged", doc::object_base::class_name);
    tagged->add_member_string("label", "L", doc::member_flag_simple);
    tagged->add_member_int("count", 3, doc::member_flag_simple);
    tagged->add_member_double("gain", 0.5, 0);
    tagged->add_member_bool("on", true, doc::member_flag_simple);
    tagged->add_member_float("level", 1.5f, 0);
    tagged->add_member_void("poke", 0);
    tagged->add_member_string("name", "", 0);
    viewer = open(300, 200);
  }

  // The frame is made on the first call and shared by later editors, which all take the same place
  // in it. The editor's window is a child of the frame, so it goes when the destructor destroys
  // the frame.
  doc::property_editor_t* editor(bool simple = false) {
    if (!frame) {
      frame = new frame_t;
      frame->create(nullptr, "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 500, 0, 300, 300, nullptr);
    }
    auto* e = new doc::property_editor_t(simple, &db);
    e->create(frame->hwnd(), "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 250, 200, nullptr);
    return e;
  }
  // Runs before the base fixture is torn down, so the editors' windows are gone while the database
  // they point to still exists.
  ~views_test() override {
    if (frame) DestroyWindow(frame->hwnd());
  }
  // Selects in the viewer and tells the watchers, as a tool does.
  void select(std::initializer_list<odb3::instance_t*> instances, doc::viewer_t* in = nullptr) {
    // A null viewer means the fixture's own one; the panel test passes its panel instead.
    doc::viewer_t* v = in ? in : viewer;
    // Must come before the lookups below: an instance inserted just before needs its graphic
    // built, or find_graphic has nothing to return.
    v->rebuild_if_needed();
    // Declared ahead of the changes and alive to the end of the function, so its destructor runs
    // after the flag below is set.
    doc::selection_notifier_t notify(v);
    v->deselect_all();
    for (odb3::instance_t* i : instances) {
      // The assertion on the result leaves only this function when it fails; the calling test
      // records the failure and goes on.
      doc::graphic_t* g = v->find_graphic(i);
      ASSERT_TRUE(g);
      g->select();
    }
    // Set even for an empty list, so select({}) counts as a change and clears what the watchers
    // show.
    v->set_selection_changed_flag(true);
  }
  // The list as "name=value:type" rows, after a paint.
  static strings rows(doc::property_editor_t* e) {
    // UpdateWindow sends a pending WM_PAINT straight to the window, so the list is brought up to
    // date here without pumping other messages.
    UpdateWindow(e->hwnd());
    strings out;
    const int n = int(SendMessageA(e->list_view(), LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < n; ++row) {
      std::string line;
      for (int column = 0; column < 3; ++column) {
        // Zeroed for each cell, so a cell without text adds an empty string and not the text of
        // the cell before.
        char text[256] = {};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(e->list_view(), LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&item));
        // The separator goes before the text of columns 1 and 2: the cells "label", "A" and
        // "string" give "label=A:string".
        line += std::string(column == 1 ? "=" : column == 2 ? ":" : "") + text;
      }
      out.push_back(line);
    }
    return out;
  }
  // Double-clicks the cell of the row and column.
  void double_click(doc::property_editor_t* e, int row, int column) {
    RECT cell{};
    // LVM_GETSUBITEMRECT reads its input from the rectangle it later fills: top holds the column
    // and left the kind of bounds wanted.
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    SendMessageA(e->list_view(), LVM_GETSUBITEMRECT, WPARAM(row), LPARAM(&cell));
    // The bounds of column 0 are the whole row: click near its left end.
    const int x = column == 0 ? cell.left + 10 : (cell.left + cell.right) / 2;
    kit.double_click(e->list_view(), POINT{x, (cell.top + cell.bottom) / 2});
    // The editor may open in answer to queued messages, so these are worked off before the caller
    // looks for it.
    kit.pump_until_idle();
  }
  // Takes the list's first child window as the editor; null means that none is open.
  static HWND in_place_editor(doc::property_editor_t* e) { return GetWindow(e->list_view(), GW_CHILD); }
  void replace_text(HWND edit, const std::string& text) {
    // Selects the whole text first, so that the typing replaces it. Otherwise "New" would be added
    // to the "~" already there.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    kit.type_text(text);
    kit.pump_until_idle();
  }

  // The argument l is the left edge of a square 20 wide. The tests pass 0, 40 and 80, so the
  // squares do not overlap.
  odb3::instance_t* tagged(const std::string& label, int l = 0) {
    odb3::instance_t* t = add("tagged", page, l, 0, l + 20, 20);
    set(t, "label", odb3::value_t(label));
    return t;
  }

  doc::viewer_t* viewer = nullptr;
  // Null until the first editor() call; tests without an editor leave the destructor nothing to
  // destroy.
  frame_t* frame = nullptr;
};

TEST_F(views_test, rows_merge_members_of_one_name) {
  doc::property_editor_t* e = editor();
  EXPECT_TRUE(rows(e).empty());
  odb3::instance_t* a = tagged("A", 0);
  odb3::instance_t* b = tagged("B", 40);
  odb3::instance_t* x = box("x", 80, 0, 100, 20);
  set(x, "flags", odb3::value_t("move"));

  select({a});
  const strings one = rows(e);
  // Every member of the class and its bases in class order; "parent" (a reference) is left out,
  // the void member reads as an int 0.
  for (const char* row : {"label=A:string", "count=3:int", "gain=0.5:double", "on=true:bool", "level=1.5:float",
                          "poke=0:int", "rc_add_right=20:int", "flags=move size:string"})
    EXPECT_NE(one.end(), std::find(one.begin(), one.end(), row)) << row;
  // Only a row that starts with "parent=" is found at position 0; a row without that text gives
  // npos and passes.
  for (const std::string& r : one) EXPECT_NE(0u, r.find("parent=")) << r;

  select({a, b, x});
  // Where the instances differ the value is "~": the labels are A and B, and the flags of x were
  // set to "move" while a has "move size". The count is 3 in both tagged instances and so is shown
  // as it is.
  const strings three = rows(e);
  for (const char* row : {"label=~:string", "count=3:int", "flags=~:string", "name=~:string", "color_rgb=255:int"})
    EXPECT_NE(three.end(), std::find(three.begin(), three.end(), row)) << row;

  // Simple mode lists only the members flagged simple.
  doc::property_editor_t* simple = editor(true);
  select({a});
  // Compares the complete list, order included. The rows come sorted by name although the class
  // adds label before count, so the later tests can address count, label and on as rows 0, 1 and
  // 2.
  EXPECT_EQ((strings{"count=3:int", "label=A:string", "on=true:bool"}), rows(simple));

  select({});
  EXPECT_TRUE(rows(e).empty());
}

TEST_F(views_test, cells_follow_changes_at_once) {
  doc::property_editor_t* e = editor(true);
  odb3::instance_t* a = tagged("A", 0);
  odb3::instance_t* b = tagged("A", 40);
  select({a, b});
  // rows: count, label, on
  ASSERT_EQ("label=A:string", rows(e)[1]);
  set(a, "label", odb3::value_t("C"));
  // Asked before rows() paints, since a repaint could hide that the change had left the list
  // waiting for a rebuild.
  EXPECT_FALSE(e->dirty());
  EXPECT_EQ("label=~:string", rows(e)[1]);
  set(b, "label", odb3::value_t("C"));
  // The merged value is worked out again for each change: A and A show "A", C and A show "~", C
  // and C show "C".
  EXPECT_EQ("label=C:string", rows(e)[1]);
  set(a, "count", odb3::value_t(7));
  EXPECT_EQ("count=~:int", rows(e)[0]);
}

TEST_F(views_test, the_value_column_opens_the_in_place_editor) {
  doc::property_editor_t* e = editor(true);
  odb3::instance_t* a = tagged("A", 0);
  odb3::instance_t* b = tagged("B", 40);
  select({a, b});
  // Called for its paint only: the rows must be in the list before a cell's rectangle can be asked
  // for.
  rows(e);
  // The name and type columns open nothing; only column 1, the value, can be edited.
  for (int column : {0, 2}) {
    double_click(e, 1, column);
    EXPECT_EQ(nullptr, in_place_editor(e)) << column;
  }
  double_click(e, 1, 1);
  HWND edit = in_place_editor(e);
  ASSERT_TRUE(edit);
  // The typing helpers name no window, so the keys below reach the editor only if it has the
  // focus.
  EXPECT_EQ(edit, GetFocus());
  auto* editor = dynamic_cast<doc::prop_edit_window_t*>(win::find_window_by_handle(edit));
  ASSERT_TRUE(editor);
  EXPECT_EQ("~", editor->initial_text());
  EXPECT_EQ("label", editor->member());

  // Typed and entered: every instance of the row, one undo step.
  const std::int32_t undo_count = db.get_undo_count();
  replace_text(edit, "New");
  kit.press(VK_RETURN);
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ("New", a->get_string("label"));
  EXPECT_EQ("New", b->get_string("label"));
  // Two instances were written but the count rises by one, so a single undo takes back the whole
  // edit.
  EXPECT_EQ(undo_count + 1, db.get_undo_count());
  EXPECT_EQ("edit property", db.get_undo_description());
  EXPECT_EQ("label=New:string", rows(e)[1]);
}

TEST_F(views_test, escape_unchanged_and_refused_texts_write_nothing) {
  doc::property_editor_t* e = editor(true);
  odb3::instance_t* a = tagged("A", 0);
  odb3::instance_t* b = tagged("B", 40);
  select({a, b});
  rows(e);
  const std::int32_t undo_count = db.get_undo_count();
  // The rows are 0 for count, 1 for label and 2 for on. The refused numbers cover trailing
  // letters, exponent notation and a value above 2147483647, the largest 32-bit int.
  struct case_t {
    int row;
    const char* text;  // null: leave the text
    int key;
    bool refused;
  } cases[] = {
      {1, "Typed", VK_ESCAPE, false},  // escape
      {1, nullptr, VK_RETURN, false},  // "~" kept
      {0, "12abc", VK_RETURN, true},   // not an int
      {0, "1e3", VK_RETURN, true},
      {0, "99999999999", VK_RETURN, true},
      {2, "yes", VK_RETURN, true},     // not a bool
  };
  // The cases share the same two instances, so each one also relies on the one before having left
  // the values alone.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(kept)");
    double_click(e, c.row, 1);
    HWND edit = in_place_editor(e);
    ASSERT_TRUE(edit);
    if (c.text) replace_text(edit, c.text);
    // The answer is laid down before the key is pressed, because the box comes up while the key is
    // being handled.
    if (c.refused) kit.expect_message_box("edit property", ".*not a valid value.*", IDOK);
    kit.press(c.key);
    kit.pump_until_idle();
    EXPECT_FALSE(IsWindow(edit));
    // An unchanged count shows that not even an empty undo step was left behind.
    EXPECT_EQ(undo_count, db.get_undo_count());
    EXPECT_EQ("A", a->get_string("label"));
    EXPECT_EQ(3, a->get_int("count"));
    EXPECT_TRUE(a->get_bool("on"));
    // An answer still unused would mean that the expected message box did not appear.
    EXPECT_TRUE(kit.unused_answers().empty());
  }
}

TEST_F(views_test, the_editor_writes_to_the_instances_it_was_opened_for) {
  doc::property_editor_t* e = editor(true);
  odb3::instance_t* a = tagged("A", 0);
  odb3::instance_t* b = tagged("B", 40);
  odb3::instance_t* c = tagged("C", 80);
  select({a, b});
  rows(e);
  double_click(e, 0, 1);
  HWND edit = in_place_editor(e);
  ASSERT_TRUE(edit);
  replace_text(edit, "42");
  // The selection moves on and one of the instances goes before the editor closes.
  select({c});
  {
    // The inner block ends the operation, so the removal is complete before Enter reaches the
    // editor.
    op_t op(db);
    b->remove();
  }
  // Sent to the editor's handle directly, so it does not depend on where the focus is after the
  // selection has changed.
  SendMessageA(edit, WM_CHAR, 13, 0);
  kit.pump_until_idle();
  // The remaining instance of the old selection gets 42, while c, selected by now, keeps its
  // default of 3.
  EXPECT_EQ(42, a->get_int("count"));
  EXPECT_EQ(3, c->get_int("count"));
}

// ---- status cells

TEST_F(views_test, bound_cells_show_the_first_selected_instance) {
  status_cells_t cells(host, kit.folder(),
                       "<cells><cell name='pos' text='-' watch_member='label'/><cell name='n' text='-'"
                       " watch_member='count'/><cell name='plain' text='-'/><cell name='' watch_member='gain'/>"
                       "<cell name='page' text='-'/></cells>",
                       &db);
  ASSERT_TRUE(cells.bar);
  const doc::status_t& status = *cells.status;
  // The map runs from member to cell name, the reverse of the layout's order. The cells "plain"
  // and "page" have no watch_member and so do not appear in it.
  EXPECT_EQ((std::map<std::string, std::string>{{"count", "n"}, {"label", "pos"}}), status.bindings());
  auto cell = [&](const std::string& name) { return cells.cell(name); };

  odb3::instance_t* a = tagged("12:30", 0);
  odb3::instance_t* b = tagged("B", 40);
  odb3::instance_t* x = box("x", 80, 0, 100, 20);
  select({a, b});
  EXPECT_EQ("12:30", cell("pos"));
  EXPECT_EQ("3", cell("n"));
  // The page of the viewer in use, renamed as it is renamed.
  set(page, doc::page_base::title, odb3::value_t("Mixer"));
  EXPECT_EQ("Mixer", cell("page"));
  set(a, "count", odb3::value_t(5));
  EXPECT_EQ("5", cell("n"));
  set(b, "count", odb3::value_t(6));
  // b is second in the selection, so its new 6 does not replace the 5 of a.
  EXPECT_EQ("5", cell("n"));
  select({x});
  // x offers no label, and the cell is emptied instead of keeping the text of a.
  EXPECT_EQ("", cell("pos"));
  select({});
  EXPECT_EQ("", cell("pos"));
  select({b});
  {
    op_t op(db);
    b->remove();
  }
  // The watched pointer has to be dropped with the removal, or the next refresh would read an
  // instance that is gone.
  EXPECT_EQ(nullptr, status.watched_instance());
  EXPECT_EQ("", cell("pos"));  // no removed instance is shown

  // A layout file that cannot be found leaves the bindings empty; the construction itself still
  // succeeds.
  doc::status_t missing(cells.bar, kit.folder() + "/none.xml", &db);
  EXPECT_TRUE(missing.bindings().empty());
}

// ---- panel viewer and palette

TEST_F(views_test, the_panel_viewer_shows_the_one_selected_block) {
  auto* panel = new doc::panel_viewer_t(&db);
  ASSERT_TRUE(panel->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 100, 100, nullptr));
  EXPECT_EQ(nullptr, panel->root());
  odb3::instance_t* block = box("block", 0, 0, 50, 50);
  odb3::instance_t* other = box("other", 60, 0, 100, 50);
  odb3::instance_t* plain = box("plain", 120, 0, 150, 50);
  set(plain, "flags", odb3::value_t("move size"));
  odb3::instance_t* inner[2] = {};
  // Both blocks get the "parent" flag and an inner page whose parent is the block. That page is
  // what the panel takes as its root; plain has neither.
  for (odb3::instance_t* b : {block, other}) {
    set(b, "flags", odb3::value_t("move size parent"));
    op_t op(db);
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    p->set("parent", odb3::value_t(b));
    p->insert();
    // The comparison serves as index: false is 0 for block, true is 1 for other.
    inner[b == other] = p;
  }
  odb3::instance_t* in_block = add("box", inner[0], 5, 5, 10, 10);

  select({block});
  EXPECT_EQ(inner[0], panel->root());
  // plain has no inner page and does not count, so block is still the only candidate. Two blocks,
  // as in the next selection, leave the panel without a root.
  select({plain, block});
  EXPECT_EQ(inner[0], panel->root());
  select({block, other});
  EXPECT_EQ(nullptr, panel->root());
  select({other});
  EXPECT_EQ(inner[1], panel->root());
  select({plain});
  EXPECT_EQ(nullptr, panel->root());

  select({block});
  select({in_block}, panel);  // its own selection does not move it
  EXPECT_EQ(inner[0], panel->root());
  // The handle is kept from before the removal, to show that the panel's window outlives the page
  // it was showing.
  HWND window = panel->hwnd();
  {
    op_t op(db);
    inner[0]->remove();
  }
  kit.pump_until_idle();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(nullptr, panel->root());
}

TEST_F(views_test, the_palette_keeps_its_colour) {
  win::window_spec_t request;
  request.parent = host;
  request.width = 120;
  request.height = 90;
  HWND hwnd = win::create_window_from_xml("win::palette_t", request);
  auto* palette = dynamic_cast<doc::palette_t*>(win::find_window_by_handle(hwnd));
  ASSERT_TRUE(palette);
  // find_palette() gives the palette while its window exists and null once it has been destroyed,
  // as the end of the test checks.
  EXPECT_EQ(palette, doc::find_palette());
  ASSERT_TRUE(palette->palette_window());
  RECT r{};
  // A client rectangle starts at 0,0, so right and bottom are the width and height: the inner
  // window fills the requested 120 by 90.
  GetClientRect(palette->palette_window(), &r);
  EXPECT_EQ(120, r.right);
  EXPECT_EQ(90, r.bottom);
  // The first colour has a different byte in each channel, so swapping red and blue on one way
  // would give 0x563412. The other two are the ends of the range.
  for (COLORREF c : {COLORREF(0x123456), COLORREF(0), COLORREF(0xFFFFFF)}) {
    palette->set_color(c);
    EXPECT_EQ(c, palette->get_color());
  }
  DestroyWindow(hwnd);
  EXPECT_EQ(nullptr, doc::find_palette());
}

TEST_F(views_test, layout_attributes_reach_the_creators) {
  win::window_spec_t request;
  request.parent = host;
  request.width = request.height = 50;
  request.attributes["simple"] = "true";
  auto* simple = dynamic_cast<doc::property_editor_t*>(
      win::find_window_by_handle(win::create_window_from_xml("win::prop_editor_t", request)));
  ASSERT_TRUE(simple);
  EXPECT_TRUE(simple->simple());
  // Compares the complete style, so an extra bit fails as well as a missing one.
  EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER),
            DWORD(GetWindowLongA(simple->list_view(), GWL_STYLE)) & 0xFFFFFFFF);
  // Only "true" is shown to turn simple mode on; "yes" is accepted without failure but gives the
  // full editor.
  request.attributes["simple"] = "yes";
  auto* full = dynamic_cast<doc::property_editor_t*>(
      win::find_window_by_handle(win::create_window_from_xml("win::prop_editor_t", request)));
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->simple());
}

}  // namespace
}  // namespace doc_test
