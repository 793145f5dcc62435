// The typing tool and its text editor: what the first character does to the text, how editing
// ends, which selected objects are written (only typeable ones whose text changes, in one undo
// step), the editor's font and its place over the page; typing in the shipped "edit" tool.
#include <filesystem>

#include "doc/tool_composite.h"
#include "doc/tool_typing.h"
#include "ox/files.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// Types characters into a viewer running the typing tool and checks what ends up in the selected
// objects. A test selects labels, sends the first character to the viewer, and finds the editor it
// opened by asking for the keyboard focus. Further characters go straight to that editor until
// Enter, Escape or a loss of focus ends it. The tests then compare the objects' text and the undo
// state with those from before the typing, so setup changes have to be flushed from the undo
// history first.
class typing_test : public tool_fixture_t {
protected:
  typing_test() {
    odb3::class_t* c = db.create_subclass_by_name("label", doc::object_base::class_name);
    c->add_member_string("name", "", 0);
    c->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
    c->add_member_string("text", "", 0);
    c->add_member_string("font", "", 0);
    c->add_member_int("font_size", 16, 0);
    one = label("one", 10, 10, 150, 100, "hello");
    two = label("two", 200, 10, 350, 100, "hello");
    // Passing other flags than the default "move" is what makes the tool refuse this label.
    fixed = label("fixed", 10, 150, 150, 200, "fixed text", "");
    db.flush_undo();
  }

  odb3::instance_t* label(const std::string& name, int l, int t, int r, int b, const std::string& text,
                          const std::string& flags = "move") {
    odb3::instance_t* i = add("label", page, l, t, r, b);
    set(i, "name", odb3::value_t(name));
    set(i, "text", odb3::value_t(text));
    set(i, "flags", odb3::value_t(flags));
    return i;
  }
  void select(doc::viewer_t* v, std::initializer_list<odb3::instance_t*> list) {
    // The rebuild comes first so that new objects have a graphic to find. The result is used
    // unchecked, so the list may name only objects on the viewer's page.
    v->rebuild_if_needed();
    v->graphic_manager_t::deselect_all();
    for (odb3::instance_t* i : list) v->find_graphic(i)->select();
  }
  // Types the characters into the viewer, the first one opening the editor; returns the editor.
  HWND type(doc::viewer_t* v, const std::string& chars) {
    SetFocus(v->hwnd());
    // The cast keeps a character above 127 from being sign-extended into a huge message parameter.
    SendMessageA(v->hwnd(), WM_CHAR, static_cast<unsigned char>(chars[0]), 0);
    HWND box = GetFocus();
    // An editor takes the focus when it opens. If the viewer still has it, the tool refused the
    // character and there is nothing to type into.
    if (box == v->hwnd()) return nullptr;
    for (std::size_t i = 1; i < chars.size(); ++i) SendMessageA(box, WM_CHAR, static_cast<unsigned char>(chars[i]), 0);
    return box;
  }
  // Reads at most 255 characters; a longer text would be cut off.
  static std::string text_of(HWND box) {
    char text[256] = {};
    GetWindowTextA(box, text, sizeof text);
    return text;
  }

  odb3::instance_t* one = nullptr;
  odb3::instance_t* two = nullptr;
  odb3::instance_t* fixed = nullptr;
};

TEST_F(typing_test, the_first_character_replaces_or_extends_and_the_end_decides_what_is_stored) {
  enum end_t { enter, escape, focus_lost };
  const struct {
    const char* what;
    const char* texts;  // of one and two before
    bool both;          // two selected too
    std::string typed;
    end_t end;
    const char* shown;   // the editor's text before it ends
    const char* stored;  // one's text after; two's too when selected
    // False where the text ends as it began, after Escape or after Enter on an unchanged text; no
    // undo step may appear then.
    bool step;
  } cases[] = {
      {"a letter replaces", "hello", false, "ab", enter, "ab", "ab", true},
      {"a space keeps and appends", "hello", false, " x", enter, "hello x", "hello x", true},
      {"backspace only opens", "hello", false, "\b", enter, "hello", "hello", false},
      {"escape stores nothing", "hello", false, "zz", escape, "zz", "hello", false},
      {"losing the focus stores", "hello", false, "q", focus_lost, "q", "q", true},
      {"different texts start empty", "other", true, "\bnew", enter, "new", "new", true},
      {"equal texts start from the text", "hello", true, "\b!", enter, "hello!", "hello!", true},
  };
  doc::viewer_t* v = open_with("typing");
  for (const auto& k : cases) {
    {
      // One viewer serves all cases, so both texts are set afresh each time. The block ends the
      // operation before the flush, which leaves the undo history empty for the checks at the end
      // of the loop.
      op_t op(db);
      one->set("text", odb3::value_t("hello"));
      two->set("text", odb3::value_t(k.texts));
    }
    db.flush_undo();
    if (k.both)
      select(v, {one, two});
    else
      select(v, {one});
    const std::string before = dump();
    HWND box = type(v, k.typed);
    ASSERT_NE(box, nullptr) << k.what;
    EXPECT_EQ(text_of(box), k.shown) << k.what;
    // 13 and 27 are the character codes of Enter and Escape. They go to the editor, which holds
    // the focus, and not to the viewer.
    if (k.end == enter) SendMessageA(box, WM_CHAR, 13, 0);
    if (k.end == escape) SendMessageA(box, WM_CHAR, 27, 0);
    if (k.end == focus_lost) SetFocus(v->hwnd());
    // Runs the pending messages, so that work the editor posts while ending is done before the
    // checks.
    kit.pump_until_idle();
    EXPECT_FALSE(IsWindow(box)) << k.what;
    EXPECT_EQ(one->get_string("text"), k.stored) << k.what;
    // When two is not selected it must keep its own text, whatever was typed into one.
    EXPECT_EQ(two->get_string("text"), k.both ? k.stored : k.texts) << k.what;
    if (k.step)
      expect_one_step(before, "Edit text");
    else
      EXPECT_FALSE(db.can_undo()) << k.what;
  }
}

TEST_F(typing_test, only_selected_objects_the_tool_accepts_are_written) {
  doc::viewer_t* v = open_with("typing");
  // Nothing typeable selected: not the tool's.
  select(v, {fixed});
  EXPECT_EQ(v->current_tool()->on_char('x').code, doc::tool_result_t::not_handled);
  // The non-movable object's differing text neither empties the editor nor is written.
  select(v, {one, fixed});
  const std::string before = dump();
  // Backspace opens the editor on the common text, here "hello", and the question mark is
  // appended. If the refused label's text counted, the texts would differ, the editor would start
  // empty and show just "?".
  HWND box = type(v, "\b?");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text_of(box), "hello?");
  SendMessageA(box, WM_CHAR, 13, 0);
  kit.pump_until_idle();
  EXPECT_EQ(one->get_string("text"), "hello?");
  EXPECT_EQ(fixed->get_string("text"), "fixed text");
  expect_one_step(before, "Edit text");
}

// The rectangle first grows to the minimum size and is then shifted back inside. For the object at
// 380,280 it grows to 480 by 360, which is 80 and 60 past the client's edges, so its left and top
// become 300 and 220.
TEST_F(typing_test, the_editor_is_at_least_100_by_80_and_stays_inside_the_viewer) {
  const RECT client{0, 0, 400, 300};
  const struct {
    doc::rectd_t object;
    RECT client;
    doc::rectd_t editor;
  } cases[] = {
      {{10, 10, 200, 150}, client, {10, 10, 200, 150}},
      {{10, 10, 20, 20}, client, {10, 10, 110, 90}},      // grown right and down
      {{380, 280, 390, 290}, client, {300, 220, 400, 300}}, // moved back inside
      {{-30, -20, 10, 10}, client, {0, 0, 100, 80}},
      {{10, 10, 20, 20}, RECT{0, 0, 50, 40}, {0, 0, 100, 80}},  // too small: left and top win
  };
  for (const auto& k : cases) {
    const doc::rectd_t r = doc::tool_typing_t::editor_rect(k.object, k.client);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((std::vector<double>{r.left, r.top, r.right, r.bottom}),
              (std::vector<double>{k.editor.left, k.editor.top, k.editor.right, k.editor.bottom}));
  }
  // Through the viewer: a small label in the corner.
  odb3::instance_t* corner = label("corner", 385, 285, 395, 295, "c");
  doc::viewer_t* v = open_with("typing", 400, 300);
  select(v, {corner});
  HWND box = type(v, "x");
  ASSERT_NE(box, nullptr);
  RECT w{};
  // The window rectangle is in screen coordinates, so its corner is converted to the viewer's
  // before comparing; width and height need no conversion.
  GetWindowRect(box, &w);
  POINT at{w.left, w.top};
  ScreenToClient(v->hwnd(), &at);
  EXPECT_EQ((std::vector<long>{at.x, at.y, w.right - w.left, w.bottom - w.top}), (std::vector<long>{300, 220, 100, 80}));
  SendMessageA(box, WM_CHAR, 27, 0);
}

TEST_F(typing_test, the_font_comes_from_the_objects_font_members) {
  // This class adds a face under another member name and no size, so the face must come from
  // font_face while the size falls back to 16.
  odb3::class_t* c = db.create_subclass_by_name("caption", doc::object_base::class_name);
  c->add_member_string("font_face", "", 0);
  odb3::instance_t* caption = add("caption", page, 0, 0, 10, 10);
  set(caption, "font_face", odb3::value_t("Courier New"));
  odb3::instance_t* big = label("big", 0, 0, 10, 10, "");
  set(big, "font", odb3::value_t("Times New Roman"));
  set(big, "font_size", odb3::value_t(30));
  odb3::instance_t* bare = item("bare", 0, 0, 10, 10);
  const struct {
    odb3::instance_t* instance;
    const char* face;
    int size;
  } cases[] = {{one, "arial", 16}, {big, "Times New Roman", 30}, {caption, "Courier New", 16}, {bare, "arial", 16}};
  // Both functions are static and take the instance alone, so no viewer or editor is opened.
  for (const auto& k : cases) {
    EXPECT_EQ(doc::instance_text_editor_t::font_face(k.instance), k.face);
    EXPECT_EQ(doc::instance_text_editor_t::font_size(k.instance), k.size);
  }
}

TEST_F(typing_test, the_shipped_edit_tool_types_into_a_selected_text) {
  ASSERT_EQ(load_shipped_edit(), "");
  doc::viewer_t* v = open_with("edit");
  // The point lies inside label one, and press and release share it, so this is a click that
  // selects and not a drag. The selection comes from the shipped tool here, not from the select
  // helper.
  down(v, 50, 50);
  up(v, 50, 50);
  EXPECT_EQ(selected(v), "one");
  // Taken after the click, so the comparison covers the typing alone.
  const std::string before = dump();
  HWND box = type(v, "Gain");
  ASSERT_NE(box, nullptr);
  SendMessageA(box, WM_CHAR, 13, 0);
  kit.pump_until_idle();
  EXPECT_EQ(one->get_string("text"), "Gain");
  expect_one_step(before, "Edit text");
}

}  // namespace
}  // namespace doc_test
