// The page editor: the list of page titles, and creating a page under a new title.
#include "doc/page_editor.h"

#include "doc_fixture.h"

#include "doc/defs.h"
#include "win/idle.h"
#include "win/subclass.h"

#include "odb3/context.h"
#include "plat/controls.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

class page_editor_test : public doc_test::fixture_t {
protected:
  page_editor_test() {
    win::register_messages();
    win::register_control_classes();
    set(page, doc::page_base::title, odb3::value_t("Main"));
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 400, nullptr, nullptr,
                           nullptr, nullptr);
    editor = new doc::page_editor_t(&db);
    editor->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 250, 350, nullptr);
    kit.pump_until_idle();
  }
  ~page_editor_test() override {
    DestroyWindow(host);
    win::delete_condemned();
  }

  std::vector<std::string> listed() {
    kit.pump_until_idle();
    std::vector<std::string> titles;
    const auto count = SendMessageA(editor->page_list(), LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[128] = {};
      SendMessageA(editor->page_list(), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      titles.push_back(text);
    }
    return titles;
  }
  void type_title(const char* title) {
    SetWindowTextA(editor->title_edit(), title);
    SendMessageA(editor->hwnd(), WM_COMMAND, MAKEWPARAM(0, EN_CHANGE), reinterpret_cast<LPARAM>(editor->title_edit()));
  }
  bool can_create() const { return IsWindowEnabled(editor->create_button()) != FALSE; }
  void press_create() {
    SendMessageA(editor->hwnd(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(editor->create_button()));
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
  doc::page_editor_t* editor = nullptr;
};

TEST_F(page_editor_test, the_initial_title_is_created_once_as_a_top_level_page) {
  EXPECT_EQ(listed(), std::vector<std::string>{"Main"});
  EXPECT_FALSE(IsWindowEnabled(editor->page_list()));
  EXPECT_TRUE(can_create());
  press_create();
  EXPECT_EQ(listed(), (std::vector<std::string>{"Main", "New Page"}));
  const odb3::instance_list_t pages = db.find_all(doc::page_base::class_name);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1]->get_instance(doc::page_base::parent), db.root);
  EXPECT_EQ(db.get_undo_description(), "create page");
  EXPECT_FALSE(can_create());  // the edit still says "New Page"
  press_create();
  EXPECT_EQ(db.find_all(doc::page_base::class_name).size(), 2u);
}

// Each created page goes after the last one (at index 0 it would share its place with the first).
TEST_F(page_editor_test, created_pages_are_appended_after_the_last_page) {
  set(page, doc::page_base::index, odb3::value_t(4));
  for (const char* title : {"Second", "Third"}) {
    type_title(title);
    press_create();
  }
  std::map<std::string, std::int32_t> index;
  for (odb3::instance_t* p : db.find_all(doc::page_base::class_name))
    index[p->get_string(doc::page_base::title)] = p->get_int(doc::page_base::index);
  EXPECT_EQ(index, (std::map<std::string, std::int32_t>{{"Main", 4}, {"Second", 5}, {"Third", 6}}));
}

TEST_F(page_editor_test, titles_are_new_by_exact_text_and_enter_creates_or_beeps) {
  struct row_t {
    const char* title;
    bool is_new;
  } rows[] = {{"", false}, {"Main", false}, {"main", true}, {"Main ", true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.title);
    type_title(row.title);
    EXPECT_EQ(can_create(), row.is_new);
    EXPECT_EQ(editor->title_is_new(), row.is_new);
  }
  type_title("");
  const unsigned beeps = plat::wnd::beep_count();
  SendMessageA(editor->hwnd(), WM_CHAR, 13, 0);
  EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);
  EXPECT_EQ(db.find_all(doc::page_base::class_name).size(), 1u);
  type_title("Second");
  SendMessageA(editor->hwnd(), WM_CHAR, 13, 0);
  EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Main", "Second"}));
}

TEST_F(page_editor_test, titles_changed_elsewhere_show_at_the_next_paint) {
  set(page, doc::page_base::title, odb3::value_t("Renamed"));
  EXPECT_EQ(listed(), std::vector<std::string>{"Renamed"});
  type_title("Main");
  EXPECT_TRUE(can_create());
}

// How many rows of pixels hold ink: those with a pixel unlike the background, in the rectangle.
int ink_height(HDC dc, const RECT& area, COLORREF background) {
  const auto unlike = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
               std::abs(GetBValue(a) - GetBValue(b)) > 24;
  };
  int top = -1, bottom = -1;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (unlike(GetPixel(dc, x, y), background)) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

// A title shows whole in the list, in any script: its ink there is as tall as the title drawn
// alone, uncut. The marks of an Arabic title reach above the line of the font that draws them,
// which a row of that line's height cut off.
TEST_F(page_editor_test, every_title_shows_whole_in_the_list) {
  for (const char* title : {"Main", "Ágúst", "الأُولى", "لِّلّه"}) {
    SCOPED_TRACE(title);
    set(page, doc::page_base::title, odb3::value_t(title));
    ASSERT_EQ(listed(), std::vector<std::string>{title});
    const HWND list = editor->page_list();
    RECT client{};
    GetClientRect(list, &client);
    HDC screen = GetDC(list);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(list, screen);
    HGDIOBJ old_picture = SelectObject(dc, picture);
    SendMessageA(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const int shown = ink_height(dc, client, GetPixel(dc, client.right - 1, client.bottom - 1));

    // Alone: black on white in a box three times its line's height, not cut.
    RECT whole{0, 0, client.right, 3 * client.bottom};
    HBITMAP alone = CreateCompatibleBitmap(dc, whole.right, whole.bottom);
    SelectObject(dc, alone);
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT line{2, client.bottom, client.right, 2 * client.bottom};
    DrawTextA(dc, title, -1, &line, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    const int drawn = ink_height(dc, whole, RGB(255, 255, 255));
    SelectObject(dc, old_font);
    SelectObject(dc, old_picture);
    DeleteObject(alone);
    DeleteObject(picture);
    DeleteDC(dc);

    ASSERT_GT(drawn, 0);
    // A row of faint edge pixels may read as ink on one side only.
    EXPECT_NEAR(shown, drawn, 1) << "ink rows in the list " << shown << ", drawn alone " << drawn;
  }
}

}  // namespace
