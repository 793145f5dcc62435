// Templates read back from memory, and dialogs created from them.
#include "dialog_fixture.h"

#include "ox/exception.h"

using namespace dlg_test;

namespace {

// One row describes one control. It is written into a template first, then serves as the expected
// value, both for the parsed item and for the live window.
struct item_case_t {
  WORD atom;
  const char* class_name;  // as written when atom is 0, as expected otherwise
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  const char* caption;
};

// The rows cover controls named by a class atom and one named by a string. The ids differ from
// each other, because the window test finds each control by its id.
const item_case_t items[] = {
    {0x80, "BUTTON", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 5, 190, 60, 256, "Options"},
    {0x80, "BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 15, 80, 10, 257, "Enabled"},
    {0x81, "EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 10, 30, 60, 12, 258, ""},
    {0x82, "STATIC", WS_CHILD | WS_VISIBLE | SS_RIGHT, 80, 30, 40, 8, 0xFFFF, "Gain (dB)"},
    {0x83, "LISTBOX", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL, 10, 70, 80, 40, 259, ""},
    {0x85, "COMBOBOX", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_TABSTOP, 100, 70, 80, 200, 260, ""},
    {0, "dlg_test_unregistered", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 100, 90, 80, 12, 261, ""},
    {0x80, "BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 90, 100, 50, 14, IDOK, "OK"},
};

// Passing false leaves out the row whose atom is 0, so 7 of the 8 rows remain and the dialog can
// really be created. Passing true keeps it, for parsing and for the test of failed creation.
template_writer_t table_template(bool with_unregistered_class) {
  template_writer_t t("Settings \xC3\xA9", system_dialog_style | DS_CONTEXTHELP);
  for (const auto& c : items)
    if (with_unregistered_class || c.atom) t.item(c.atom, c.class_name, c.style, c.x, c.y, c.cx, c.cy, c.id, c.caption);
  return t;
}

}  // namespace

// Writes the table into a template, parses it and compares field by field. The parsed size must
// equal the written size, which shows that the parser stopped exactly at the end of the last item.
TEST(dialog_template, parses_back_header_and_every_item) {
  auto t = table_template(true);
  auto parsed = plat::dlg::parse_template(t.get(), t.size());
  EXPECT_EQ(parsed.size, t.size());
  EXPECT_EQ(parsed.style, system_dialog_style | DS_CONTEXTHELP);
  EXPECT_EQ(parsed.x, 10);
  EXPECT_EQ(parsed.cx, 200);
  EXPECT_TRUE(parsed.menu.empty());
  EXPECT_TRUE(parsed.class_name.empty());
  EXPECT_EQ(parsed.title, "Settings \xC3\xA9");  // UTF-16 read back as UTF-8
  EXPECT_EQ(parsed.point_size, 8);
  EXPECT_EQ(parsed.face, "MS Shell Dlg");
  // This has to be an ASSERT, since the loop below indexes parsed.items by the table's length.
  ASSERT_EQ(parsed.items.size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE(i);
    const auto& want = items[i];
    const auto& got = parsed.items[i];
    EXPECT_EQ(got.class_name, want.class_name);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.title, want.caption);
  }
}

// The parser must notice that the data ends early and throw, wherever the cut falls: in the
// header, in a string or in an item.
TEST(dialog_template, a_cut_template_is_refused_at_every_length) {
  auto t = table_template(true);
  // Steps of 3 alternate between even and odd lengths, so cuts fall inside a WORD as well as
  // between two.
  for (std::size_t n = 0; n < t.size(); n += 3) {
    SCOPED_TRACE(n);
    // the last item ends with its creation-data word; anything shorter must be refused
    if (n + 2 > t.size()) break;
    EXPECT_THROW(plat::dlg::parse_template(t.get(), n), ox::exception_t);
  }
  // The same bytes at full length parse, so the exceptions above come from the length alone.
  EXPECT_NO_THROW(plat::dlg::parse_template(t.get(), t.size()));
}

// The title holds a high surrogate followed directly by the terminator. A reader that took the
// next unit as the second half of the pair would swallow the terminator and run past the end. The
// size check catches that: 14 words, all 28 bytes, must be used. The style is 0, without
// DS_SETFONT, so no font data follows the title.
TEST(dialog_template, an_unpaired_surrogate_reads_as_a_replacement_and_keeps_its_terminator) {
  // style, extended style, no items, position and size, no menu, default class, then the title
  const WORD bytes[] = {0, 0, 0, 0, 0, 0, 0, 40, 20, 0, 0, 'A', 0xD800, 0};
  auto parsed = plat::dlg::parse_template(bytes, sizeof bytes);
  // The three bytes after the A are U+FFFD in UTF-8.
  EXPECT_EQ(parsed.title, "A\xEF\xBF\xBD");
  EXPECT_EQ(parsed.size, sizeof bytes);
}

// The words 1 and 0xFFFF at the start mark the extended format. Read as an ordinary template they
// would pass for the style 0xFFFF0001, so the parser has to test for them before it reads the
// fields.
TEST(dialog_template, extended_templates_are_refused) {
  const WORD ex[] = {1, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(plat::dlg::parse_template(ex, sizeof ex), ox::exception_t);
}

// Creates the table's controls as real windows and asks each for its class, style, rectangle, text
// and font. The row with the unregistered class is left out, because it would make the whole
// creation fail.
TEST_F(dialog_test, created_controls_have_their_classes_styles_and_pixel_rectangles) {
  auto t = table_template(false);
  HWND d = CreateDialogIndirectParamA(nullptr, t.get(), owner(), test_dlg_proc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(class_of(d), "#32770");
  // DS_CONTEXTHELP in the template has to turn into the extended window style.
  EXPECT_EQ(GetWindowLongA(d, GWL_EXSTYLE) & WS_EX_CONTEXTHELP, static_cast<LONG>(WS_EX_CONTEXTHELP));
  RECT client;
  GetClientRect(d, &client);
  // The template's size describes the client area, so the frame and caption come on top of it.
  RECT whole = plat::dlg::to_pixels(RECT{0, 0, 200, 120});
  EXPECT_EQ(client.right, whole.right);
  EXPECT_EQ(client.bottom, whole.bottom);
  SIZE u = plat::dlg::base_units();
  // The horizontal unit is in the low word and the vertical one in the high word.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(static_cast<WORD>(u.cx), static_cast<WORD>(u.cy)));
  for (const auto& c : items) {
    if (!c.atom) continue;
    SCOPED_TRACE(c.class_name);
    HWND h = GetDlgItem(d, c.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(class_of(h), c.class_name);
    // The low 16 bits hold the styles that belong to the control class. The general WS_ bits above
    // them are not compared.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & 0xFFFF, c.style & 0xFFFF);
    RECT r;
    GetWindowRect(h, &r);
    // The RECT is passed as two POINTs, which turns both corners from screen into client
    // coordinates of the dialog.
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
    RECT want = plat::dlg::to_pixels(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy});
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.right, want.right);
    if (std::string(c.class_name) != "COMBOBOX") {  // a combo box is as tall as its field
      EXPECT_EQ(r.bottom, want.bottom);
    }
    EXPECT_EQ(text_of(h), c.caption);
    // Comparing handles shows that the controls share the stock font itself and not an equal copy.
    EXPECT_EQ(SendMessageA(h, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
  }
  DestroyWindow(d);
}

// One control that can't be created must undo the whole dialog. The modeless call reports this
// with a null handle and the modal call with -1. Afterwards no dialog window may be left, and the
// owner, which a modal dialog disables while it runs, must accept input.
TEST_F(dialog_test, an_unknown_control_class_fails_the_dialog_without_leaving_windows) {
  WNDCLASSEXA known{};
  known.cbSize = sizeof known;
  // If this class were registered, creation would succeed and the test would prove nothing.
  ASSERT_FALSE(GetClassInfoExA(nullptr, "dlg_test_unregistered", &known));  // no component may register it
  auto t = table_template(true);
  int destroyed = 0;
  handler() = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (m == WM_DESTROY) ++destroyed;
    return std::nullopt;
  };
  EXPECT_EQ(CreateDialogIndirectParamA(nullptr, t.get(), owner(), test_dlg_proc, 0), nullptr);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.get(), owner(), test_dlg_proc, 0), -1);
  EXPECT_EQ(FindWindowA("#32770", nullptr), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner()));
}

TEST_F(dialog_test, a_dialog_over_an_owner_at_the_screen_s_edge_stays_on_the_screen) {
  // The owner hangs past the bottom right corner of the work area; a dialog centred over it, or
  // placed by its template relative to it, would hang out too.
  MoveWindow(owner(), 1100, 900, 600, 400, TRUE);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // The first pass centres the dialog over the owner, the second places it by the template's
  // coordinates. Both would put it outside the work area.
  for (DWORD style : {system_dialog_style, system_dialog_style & ~static_cast<DWORD>(DS_CENTER)}) {
    SCOPED_TRACE(style);
    template_writer_t t("Edge", style);
    HWND d = CreateDialogIndirectParamA(nullptr, t.get(), owner(), test_dlg_proc, 0);
    ASSERT_NE(d, nullptr);
    RECT r{};
    GetWindowRect(d, &r);
    const RECT whole = plat::dlg::to_pixels(RECT{0, 0, 200, 120});
    RECT client{};
    GetClientRect(d, &client);
    EXPECT_EQ(client.right, whole.right);  // moved, not cut: it fits
    EXPECT_EQ(client.bottom, whole.bottom);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    // Equality, not just "within": the dialog is moved back only as far as needed and ends flush
    // with the corner.
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    DestroyWindow(d);
  }
}

// Records the messages that reach the handler and requires WM_INITDIALOG to be the first, with the
// creation parameter 1234 in its LPARAM. The child control is there so that messages caused by
// creating it would show up too early.
TEST_F(dialog_test, init_dialog_gets_the_parameter_before_anything_else_of_the_procedure) {
  template_writer_t t("Init", system_dialog_style & ~WS_VISIBLE);
  t.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 50, 12, 300, "x");
  std::vector<UINT> seen;
  LPARAM param = 0;
  // Set before creation, since the messages of interest are sent while the create call is still
  // running.
  handler() = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<INT_PTR> {
    seen.push_back(m);
    if (m == WM_INITDIALOG) param = l;
    return std::nullopt;
  };
  HWND d = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 1234);
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), WM_INITDIALOG);
  EXPECT_EQ(param, 1234);
  EXPECT_FALSE(IsWindowVisible(d));  // no WS_VISIBLE in the template
  DestroyWindow(d);
}
