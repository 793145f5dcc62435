// Common controls driven through their messages and by the mouse: progress bar, status bar, tabs.
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace wnd_test;

// Drives controls as children of one visible frame window, by messages or by simulated mouse and
// keyboard input, and judges them by their replies, their painted pixels and the WM_NOTIFY
// messages the frame receives. The frame's handler appends to notes and items and answers a tab
// change with veto, so a test sets veto before the input, pumps until idle, then reads the
// records. The rich text tests feed the parser directly through runs_of, or paint in a real
// control and measure the result with ink_of.
class commctrl_test : public window_test {
protected:
  // The base set-up runs first, then the classes are registered, because control() can create a
  // common control only once its class exists. The frame has to exist too, since its handle is the
  // key for the handler.
  void SetUp() override {
    window_test::SetUp();
    // The 8 is the structure's size in bytes: two 32-bit fields.
    INITCOMMONCONTROLSEX icc{8, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    frame = top("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{50, 50, 650, 450});
    // Only WM_NOTIFY gets an answer here; nullopt means the handler has none for the message.
    handlers()[frame] = [this](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
      if (m != WM_NOTIFY) return std::nullopt;
      auto* h = reinterpret_cast<NMHDR*>(l);
      // The header is copied because the sender's structure need not outlive the notification
      // call.
      notes.push_back(*h);
      // An NMMOUSE starts with an NMHDR, so the same pointer serves for both; for the status bar
      // dwItemSpec is the index of the part that was hit.
      if (h->code == NM_DBLCLK || h->code == NM_RCLICK || h->code == NM_CLICK)
        items.push_back(reinterpret_cast<NMMOUSE*>(l)->dwItemSpec);
      // A nonzero reply to TCN_SELCHANGING keeps the current tab; the other notifications get 0.
      return h->code == TCN_SELCHANGING ? veto : 0;
    };
  }
  // r is given as edges in frame coordinates and turned into a width and height here. For a child
  // window the menu argument carries the control id, which comes back as idFrom in notifications.
  HWND control(const char* cls, DWORD style, RECT r = {10, 10, 310, 210}, int id = 7) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, frame, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                           nullptr, nullptr);
  }
  // NMHDR has no comparison of its own, so tests compare this list of codes, in order of arrival,
  // with the expected sequence.
  std::vector<UINT> codes() const {
    std::vector<UINT> out;
    for (const auto& n : notes) out.push_back(n.code);
    return out;
  }

  HWND frame = nullptr;
  // Grows until a test clears it, so an exact comparison of sequences needs a clear before the
  // input.
  std::vector<NMHDR> notes;
  // Gets an entry for click codes only, so its indices match those of notes just as long as
  // nothing but clicks has been reported.
  std::vector<DWORD_PTR> items;
  // Read at the moment TCN_SELCHANGING arrives, so it must be set before the input is pumped.
  LRESULT veto = 0;
};

// A part's text is shown as it is: an ampersand is a character, not a mnemonic prefix (a page
// titled "Mix & Co" shows so).
TEST_F(commctrl_test, status_bar_parts_show_ampersands) {
  // The empty rectangle is enough, because a status bar works out its own place along the bottom
  // of its parent.
  HWND sb = control(STATUSCLASSNAMEA, 0, RECT{0, 0, 0, 0});
  ASSERT_NE(sb, nullptr);
  // These are right edges in client coordinates, not widths; -1 stretches the last part to the end
  // of the bar.
  int edges[] = {100, 200, 300, -1};
  ASSERT_TRUE(SendMessageA(sb, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges)));
  // Read as a prefix, "&" would draw nothing, "&&" would draw one ampersand, and "Mix & Co" would
  // come out as "Mix  Co" with two spaces. The fourth text is that wrong result, kept for
  // comparing widths.
  const char* texts[] = {"&", "&&", "Mix & Co", "Mix  Co"};
  // The low byte of wParam is the part and the bits above it the drawing style. Without borders,
  // no edge lines are counted as ink.
  for (int i = 0; i < 4; ++i) SendMessageA(sb, SB_SETTEXTA, static_cast<WPARAM>(i) | SBT_NOBORDERS, reinterpret_cast<LPARAM>(texts[i]));
  // Paints at once; the pixels read below would otherwise be those from before the texts were set.
  UpdateWindow(sb);
  // The pixels of each part that are not the face colour, and the rightmost of them.
  HDC dc = GetDC(sb);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // right is measured from the part's own left edge, so parts at different places on the bar can
  // be compared.
  int ink[4] = {}, right[4] = {};
  for (int i = 0; i < 4; ++i) {
    RECT part{};
    ASSERT_TRUE(SendMessageA(sb, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&part)));
    for (int y = part.top; y < part.bottom; ++y)
      for (int x = part.left; x < part.right; ++x)
        if (GetPixel(dc, x, y) != face) ++ink[i], right[i] = std::max(right[i], static_cast<int>(x - part.left));
  }
  ReleaseDC(sb, dc);
  EXPECT_GT(ink[0], 0) << "a lone ampersand is drawn";
  // Two glyphs have about twice the ink of one, and a collapsed pair would have the same ink. With
  // 30 pixels for one, the limit is 45: a pair has about 60 and passes, a single glyph fails.
  EXPECT_GT(ink[1], ink[0] * 3 / 2) << "two ampersands are two characters";
  EXPECT_GT(right[2], right[3]) << "\"Mix & Co\" is wider than \"Mix  Co\"";
}

// A list view's cells show their texts as they are too: a device named "Mix & Co" in the
// Properties window.
TEST_F(commctrl_test, list_view_cells_show_ampersands) {
  HWND lv = control(WC_LISTVIEWA, LVS_REPORT | LVS_NOSORTHEADER, RECT{10, 10, 310, 210});
  ASSERT_NE(lv, nullptr);
  LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM, LVCFMT_LEFT, 200, const_cast<char*>("value"), 0, 0};
  ASSERT_EQ(SendMessageA(lv, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)), 0);
  const char* texts[] = {"&", "&&", "Mix & Co", "Mix  Co"};
  for (int i = 0; i < 4; ++i) {
    LVITEMA it{LVIF_TEXT, i, 0, 0, 0, const_cast<char*>(texts[i]), 0, 0, 0, 0};
    ASSERT_EQ(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)), i);
  }
  UpdateWindow(lv);
  HDC dc = GetDC(lv);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  int ink[4] = {}, right[4] = {};
  for (int i = 0; i < 4; ++i) {
    // The rectangle is input as well as output: left says which bounds are wanted and top is the
    // column. The reply overwrites both, so it has to be set up afresh for each query.
    RECT cell{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageA(lv, LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell)));
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x)
        if (GetPixel(dc, x, y) != window) ++ink[i], right[i] = std::max(right[i], static_cast<int>(x - cell.left));
  }
  ReleaseDC(lv, dc);
  EXPECT_GT(ink[0], 0) << "a lone ampersand is drawn";
  EXPECT_GT(ink[1], ink[0] * 3 / 2) << "two ampersands are two characters";
  EXPECT_GT(right[2], right[3]) << "\"Mix & Co\" is wider than \"Mix  Co\"";
}

TEST_F(commctrl_test, progress_positions_stay_inside_the_range) {
  HWND bar = control(PROGRESS_CLASSA, PBS_SMOOTH, RECT{10, 10, 210, 30});
  ASSERT_NE(bar, nullptr);
  // The steps run in order on one bar, each starting from the state the last one left. result is
  // the reply, which for a set message is the old value, and pos is the position afterwards. From
  // 700, a delta of -800 gives -100 and is clipped to 0. From 800, a step of 400 gives 1200, and
  // the 200 beyond the limit of 1000 becomes the new position. Narrowing the range to 10..50 then
  // pulls 200 back to 50.
  struct step_t {
    UINT message;
    WPARAM w;
    LPARAM l;
    LRESULT result;
    int pos;
  } steps[] = {
      {PBM_SETPOS, 40, 0, 0, 40},                               // default range 0..100
      {PBM_SETPOS, 150, 0, 40, 100},                            // beyond the range: clipped
      {PBM_SETRANGE32, 0, 1000, MAKELONG(0, 100), 100},         // previous range, packed
      {PBM_SETPOS, 700, 0, 100, 700},
      {PBM_DELTAPOS, static_cast<WPARAM>(-800), 0, 700, 0},     // below the range: clipped
      {PBM_SETSTEP, 400, 0, 10, 0},
      {PBM_STEPIT, 0, 0, 0, 400},
      {PBM_STEPIT, 0, 0, 400, 800},
      {PBM_STEPIT, 0, 0, 800, 200},                             // past the end wraps round
      {PBM_SETRANGE, 0, MAKELPARAM(10, 50), MAKELONG(0, 1000), 50},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(SendMessageA(bar, s.message, s.w, s.l), s.result) << std::hex << s.message;
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), s.pos) << std::hex << s.message;
  }
  PBRANGE range{};
  // With TRUE the reply is the low limit; the structure receives both limits.
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
  EXPECT_EQ(range.iHigh, 50);
}

TEST_F(commctrl_test, status_bar_sits_at_the_bottom_and_reports_clicks_on_its_parts) {
  HWND sb = control(STATUSCLASSNAMEA, SBARS_TOOLTIPS, RECT{0, 0, 0, 0});
  ASSERT_NE(sb, nullptr);
  RECT fc, sr;
  GetClientRect(frame, &fc);
  GetWindowRect(sb, &sr);
  // The bottom of the frame's client area is converted to screen coordinates, because
  // GetWindowRect reports the bar in those.
  POINT corner{0, fc.bottom};
  ClientToScreen(frame, &corner);
  EXPECT_EQ(sr.bottom, corner.y);
  EXPECT_EQ(sr.right - sr.left, fc.right);
  int height = sr.bottom - sr.top;
  EXPECT_GT(height, 0);

  int edges[] = {100, 250, -1};
  ASSERT_TRUE(SendMessageA(sb, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
  // With no array to fill, the message just returns the number of parts.
  EXPECT_EQ(SendMessageA(sb, SB_GETPARTS, 0, 0), 3);
  SendMessageA(sb, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("Ready"));
  SendMessageA(sb, SB_SETTEXTA, 2 | SBT_NOBORDERS, reinterpret_cast<LPARAM>("CAP"));
  SendMessageA(sb, SB_SETTIPTEXTA, 1, reinterpret_cast<LPARAM>("state of the link"));
  char text[32] = {};
  // The low word of the reply is the text length and the high word the drawing style, which is how
  // the SBT_NOBORDERS set on part 2 is read back below.
  EXPECT_EQ(LOWORD(SendMessageA(sb, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text))), 5);
  EXPECT_STREQ(text, "Ready");
  EXPECT_EQ(HIWORD(SendMessageA(sb, SB_GETTEXTLENGTHA, 2, 0)), SBT_NOBORDERS);
  SendMessageA(sb, SB_GETTIPTEXTA, MAKEWPARAM(1, sizeof text), reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "state of the link");
  // With three parts, index 5 does not exist and the text is refused.
  EXPECT_FALSE(SendMessageA(sb, SB_SETTEXTA, 5, reinterpret_cast<LPARAM>("none")));
  RECT part{};
  ASSERT_TRUE(SendMessageA(sb, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part)));
  EXPECT_GE(part.left, 250);
  EXPECT_EQ(part.right, fc.right);

  // The parts end at 100, 250 and the bar's right edge, so x = 150 falls in part 1 and x = 400 in
  // part 2. The double click reports three notifications and the right click a fourth, hence the
  // indices 1 and 3 below.
  kit.double_click(sb, POINT{150, height / 2});
  kit.click(sb, POINT{400, height / 2}, plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  ASSERT_EQ(items.size(), 4u);  // click, double click, click, right click
  EXPECT_EQ(codes()[1], NM_DBLCLK);
  EXPECT_EQ(items[1], 1u);
  EXPECT_EQ(codes()[3], NM_RCLICK);
  EXPECT_EQ(items[3], 2u);
  EXPECT_EQ(notes[3].hwndFrom, sb);
  EXPECT_EQ(notes[3].idFrom, 7u);

  // the parent forwards its WM_SIZE and the bar follows the new bottom
  SetWindowPos(frame, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  // The test plays the parent's role here. The size in lParam is zero, so the bar has to take the
  // new width and bottom from its parent's client area.
  SendMessageA(sb, WM_SIZE, SIZE_RESTORED, 0);
  GetClientRect(frame, &fc);
  GetClientRect(sb, &sr);
  POINT origin{0, 0};
  // The bar's client origin is moved into frame coordinates; adding the bar's height must then
  // give the frame's bottom.
  MapWindowPoints(sb, frame, &origin, 1);
  EXPECT_EQ(origin.y + sr.bottom, fc.bottom);
  EXPECT_EQ(sr.right, fc.right);
}

TEST_F(commctrl_test, tabs_keep_their_values_and_a_parent_can_veto_a_change_by_click) {
  HWND tabs = control(WC_TABCONTROLA, TCS_RAGGEDRIGHT | TCS_HOTTRACK);
  ASSERT_NE(tabs, nullptr);
  const char* names[] = {"Main", "Data", "Info"};
  for (int i = 0; i < 3; ++i) {
    // The -1 stands for no image. The lParam is the caller's own value, 1000 to 1002, and must
    // come back unchanged with the item.
    TCITEMA it{TCIF_TEXT | TCIF_PARAM, 0, 0, const_cast<char*>(names[i]), 0, -1, 1000 + i};
    EXPECT_EQ(SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)), i);
  }
  // The first tab inserted becomes current without a TCM_SETCURSEL.
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 0);
  // The reply is the previously selected index, so 0 here although tab 1 is now current.
  EXPECT_EQ(SendMessageA(tabs, TCM_SETCURSEL, 1, 0), 0);
  EXPECT_TRUE(notes.empty());  // setting the selection does not notify
  char buffer[16];
  // For reading, the mask names the wanted fields, and the text goes into the caller's buffer up
  // to the given size.
  TCITEMA out{TCIF_TEXT | TCIF_PARAM, 0, 0, buffer, sizeof buffer, 0, 0};
  ASSERT_TRUE(SendMessageA(tabs, TCM_GETITEMA, 2, reinterpret_cast<LPARAM>(&out)));
  EXPECT_STREQ(buffer, "Info");
  EXPECT_EQ(out.lParam, 1002);

  RECT third{};
  ASSERT_TRUE(SendMessageA(tabs, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third)));
  POINT at{(third.left + third.right) / 2, (third.top + third.bottom) / 2};
  // Vetoed, the click yields the question alone and tab 1 stays current. Allowed, TCN_SELCHANGE
  // follows the question and tab 2 becomes current.
  veto = TRUE;
  kit.click(tabs, at);
  kit.pump_until_idle();
  EXPECT_EQ(codes(), std::vector<UINT>{TCN_SELCHANGING});
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
  notes.clear();
  veto = FALSE;
  kit.click(tabs, at);
  kit.pump_until_idle();
  EXPECT_EQ(codes(), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 2);

  // arrow keys move along the row, stop at the ends, and ask the parent like a click
  SetFocus(tabs);
  // current is the selection after the key. The steps chain on from tab 2, where the last click
  // left it: the vetoed left stays at 2, the next goes to 1, Home to 0 and End back to 2. An empty
  // codes list means the parent is not even asked.
  struct step_t { int vk; LRESULT veto; int current; std::vector<UINT> codes; };
  const step_t steps[] = {
      {VK_RIGHT, FALSE, 2, {}},                                  // already the last tab
      {VK_LEFT, TRUE, 2, {TCN_SELCHANGING}},                     // vetoed
      {VK_LEFT, FALSE, 1, {TCN_SELCHANGING, TCN_SELCHANGE}},
      {VK_HOME, FALSE, 0, {TCN_SELCHANGING, TCN_SELCHANGE}},
      {VK_LEFT, FALSE, 0, {}},                                   // already the first tab
      {VK_END, FALSE, 2, {TCN_SELCHANGING, TCN_SELCHANGE}},
  };
  for (const auto& step : steps) {
    notes.clear();
    veto = step.veto;
    kit.press(step.vk);
    kit.pump_until_idle();
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), step.current) << step.vk;
    EXPECT_EQ(codes(), step.codes) << step.vk;
  }
  veto = FALSE;

  // the display area and the window area convert into each other
  RECT r{0, 0, 300, 200};
  // FALSE turns a window rectangle into the display area inside it, below the tab row. TRUE goes
  // the other way, so applying both must restore the top of 0 and the bottom of 200.
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  EXPECT_GT(r.top, 0);
  EXPECT_LT(r.right, 300);
  SendMessageA(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 200);

  // deleting before the current tab keeps it current
  ASSERT_TRUE(SendMessageA(tabs, TCM_DELETEITEM, 0, 0));
  // Tab 2 was current; with tab 0 gone the same tab has index 1.
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_FALSE(SendMessageA(tabs, TCM_GETITEMA, 5, reinterpret_cast<LPARAM>(&out)));
}

TEST_F(commctrl_test, ip_address_goes_in_and_out_as_one_number_and_can_be_typed) {
  HWND ip = control(WC_IPADDRESSA, WS_TABSTOP, RECT{10, 10, 160, 32});
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(SendMessageA(ip, IPM_ISBLANK, 0, 0));
  SendMessageA(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 1, 20));
  // The reply is the number of fields that are filled in, so 4 means a complete address.
  DWORD a = 0;
  EXPECT_EQ(SendMessageA(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(static_cast<LPARAM>(a), MAKEIPADDRESS(192, 168, 1, 20));

  // Emptied first, so that the typed digits start from blank fields instead of meeting the old
  // address.
  SendMessageA(ip, IPM_CLEARADDRESS, 0, 0);
  SetFocus(ip);
  // The dots move the input on to the next field, so 300 lands in the third.
  kit.type_text("10.0.300.7");  // a field past 255 stops at 255
  kit.pump_until_idle();
  EXPECT_EQ(SendMessageA(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(FIRST_IPADDRESS(a), 10);
  EXPECT_EQ(SECOND_IPADDRESS(a), 0);
  EXPECT_EQ(THIRD_IPADDRESS(a), 255);
  EXPECT_EQ(FOURTH_IPADDRESS(a), 7);
}

TEST_F(commctrl_test, list_view_report_rows_cells_and_clicks_with_the_cell_hit) {
  HWND lv = control(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, RECT{10, 10, 310, 210});
  ASSERT_NE(lv, nullptr);
  // A mask of 0 in wParam applies all the given styles instead of a selection of them.
  SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const char* heads[] = {"property", "value", "type"};
  // The columns therefore cover x 0..100, 100..200 and 200..250, which the rectangle checks below
  // depend on.
  const int widths[] = {100, 100, 50};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNA c{LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM, LVCFMT_LEFT, widths[i], const_cast<char*>(heads[i]), 0, i};
    EXPECT_EQ(SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c)), i);
  }
  const char* names[] = {"gain", "mute"};
  for (int i = 0; i < 2; ++i) {
    LVITEMA it{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, const_cast<char*>(names[i]), 0, 0, 40 + i, 0};
    ASSERT_EQ(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)), i);
    LVITEMA sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>(i ? "off" : "-6 dB");
    ASSERT_TRUE(SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub)));
  }
  char buffer[16];
  LVITEMA get{};
  get.iSubItem = 1;
  get.pszText = buffer;
  get.cchTextMax = sizeof buffer;
  EXPECT_EQ(SendMessageA(lv, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&get)), 3);
  EXPECT_STREQ(buffer, "off");
  // The buffer still holds "off" from the previous read, so the empty result also proves that the
  // terminator is written.
  get.iSubItem = 2;  // a cell never set reads empty
  SendMessageA(lv, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&get));
  EXPECT_STREQ(buffer, "");

  // the value cell of the second row, for an editor placed over it
  RECT cell{LVIR_BOUNDS, 1, 0, 0};
  ASSERT_TRUE(SendMessageA(lv, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell)));
  EXPECT_EQ(cell.left, 100);
  EXPECT_EQ(cell.right, 200);
  // The header lies above the rows, so no row starts at 0 while the list is unscrolled.
  EXPECT_GT(cell.top, 0);
  // Column 0 with LVIR_BOUNDS means the whole row, not its first cell: 100 + 100 + 50 = 250.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  ASSERT_TRUE(SendMessageA(lv, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  EXPECT_EQ(row.left, 0);
  EXPECT_EQ(row.right, 250);
  RECT bad{LVIR_BOUNDS, 7, 0, 0};
  EXPECT_FALSE(SendMessageA(lv, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&bad)));

  std::vector<NMITEMACTIVATE> acts;
  // This replaces the fixture's handler for the frame, so notes and items record nothing from here
  // on. The whole NMITEMACTIVATE is copied because the row and column hit come after its header.
  handlers()[frame] = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == NM_DBLCLK)
      acts.push_back(*reinterpret_cast<NMITEMACTIVATE*>(l));
    return std::nullopt;
  };
  kit.double_click(lv, POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
  kit.pump_until_idle();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].iItem, 1);
  EXPECT_EQ(acts[0].iSubItem, 1);
  // Starting from -1 makes the search begin at the first row, row 0 included.
  EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);

  // single selection: selecting the first row clears the second
  LVITEMA sel{};
  // stateMask names the bits to change and state gives their values; setting both selects the row.
  sel.state = sel.stateMask = LVIS_SELECTED;
  SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 1, LVIS_SELECTED), 0);
  EXPECT_TRUE(SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 0);
}

// Rows that run past the bottom: a vertical bar shows while they do; the wheel (three rows a
// notch) and the bar's arrow, page and thumb scroll by whole rows under the header, down to the
// last row; a window placed over a cell moves with its row; emptied, the list has no bar.
TEST_F(commctrl_test, list_view_rows_past_the_bottom_scroll_by_bar_and_wheel) {
  HWND lv = control(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL, RECT{10, 10, 310, 210});
  ASSERT_NE(lv, nullptr);
  LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 200, const_cast<char*>("property"), 0, 0};
  SendMessageA(lv, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  // to is the total wanted, not the number to add: filling starts at the current count, so 3 and
  // then 40 adds 37 rows. The name need only live through the SendMessageA call.
  const auto add_rows = [&](int to) {
    for (int i = static_cast<int>(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0)); i < to; ++i) {
      const std::string name = "row " + std::to_string(i);
      LVITEMA it{LVIF_TEXT, i, 0, 0, 0, const_cast<char*>(name.c_str()), 0, 0, 0, 0};
      SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
  };
  const auto bar_shown = [&] { return (GetWindowLongA(lv, GWL_STYLE) & WS_VSCROLL) != 0; };
  // Returns the row under a client point, or -1 where there is none.
  const auto row_at = [&](POINT p) {
    LVHITTESTINFO h{p, 0, -1, 0};
    return static_cast<int>(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h)));
  };
  // Positions are relative to the client area and shift as the list scrolls. They are also given
  // for rows outside the view, as the checks on row 39 need.
  const auto bounds = [&](int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(lv, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
  };
  add_rows(3);
  EXPECT_FALSE(bar_shown()) << "three rows fit";
  add_rows(40);
  ASSERT_TRUE(bar_shown()) << "the rows run past the bottom, with no bar";
  RECT client{};
  GetClientRect(lv, &client);
  const int row_height = bounds(1).top - bounds(0).top;
  // This point stays fixed in the topmost row slot, so after scrolling row_at(first) is the index
  // of the first row shown.
  const POINT first{20, bounds(0).top + row_height / 2};
  ASSERT_EQ(row_at(first), 0);
  // header must be taken before any scrolling, while row 0 still sits right under it. page counts
  // whole rows: a client bottom of 196, a header of 20 and rows of 17 would give 176 / 17 = 10.
  const int header = bounds(0).top, page = (client.bottom - header) / row_height;
  ASSERT_GT(page, 2);
  ASSERT_GT(bounds(39).bottom, client.bottom) << "the last row is shown already";

  // An editor over the third row's cell, as a property editor places one.
  plat::controls::register_classes();
  const RECT cell = bounds(2);
  // The editor is a child of the list, not of the frame, so its position is in the same
  // coordinates as the rows.
  HWND editor = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, cell.left, cell.top, 100, row_height, lv,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(editor, nullptr);
  kit.click(lv, first);  // the list takes the focus, and with it the wheel
  kit.pump_until_idle();
  // The bar lies outside the client area, so its middle is half a bar's width to the right of
  // client.right.
  const int bar_x = client.right + GetSystemMetrics(SM_CXVSCROLL) / 2, arrow = GetSystemMetrics(SM_CYVSCROLL);
  struct case_t {
    const char* what;
    std::function<void()> input;
    int first_shown;
  };
  // The order matters, as each input starts where the last one left the list. The wheel goes from
  // 0 to 3 and back, and the arrow to 1. A click below the thumb moves by one row less than a
  // page, 1 + (page - 1) = page, and the upper arrow steps back to page - 1. At the end the last
  // page fills the view, so with 10 rows a page the first shown is 30.
  const case_t cases[] = {
      {"the wheel down a notch", [&] { kit.wheel(lv, first, -WHEEL_DELTA); }, 3},
      {"the wheel up a notch", [&] { kit.wheel(lv, first, WHEEL_DELTA); }, 0},
      {"the bar's lower arrow", [&] { kit.click(lv, {bar_x, client.bottom - arrow / 2}); }, 1},
      {"the bar below its thumb", [&] { kit.click(lv, {bar_x, client.bottom - arrow - 2}); }, page},
      {"the bar's upper arrow", [&] { kit.click(lv, {bar_x, arrow / 2}); }, page - 1},
      {"the thumb dragged to the bottom",
       [&] {
         // Read when the case runs, because the thumb's place depends on the scrolling done by the
         // cases before it.
         SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
         GetScrollInfo(lv, SB_VERT, &si);
         const int track = client.bottom - 2 * arrow;
         // The thumb's top lies as far down the track as nPos is in the range, and the 2 puts the
         // pointer inside it. With a client bottom of 196, arrows of 17, nPos 9 and nMax 39, the
         // track is 162 and the result 17 + 36 + 2 = 55.
         const int thumb = arrow + static_cast<int>(static_cast<long long>(track) * si.nPos / (si.nMax + 1)) + 2;
         kit.mouse_down(lv, {bar_x, thumb});
         // Dragging 40 pixels past the end makes the thumb stop at its limit, whatever its length.
         kit.mouse_move(lv, {bar_x, client.bottom + 40});
         kit.mouse_up(lv, {bar_x, client.bottom + 40});
       },
       40 - page},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    c.input();
    kit.pump_until_idle();
    EXPECT_EQ(row_at(first), c.first_shown);
    // The bar counts in rows, not pixels, so its position equals the first row shown.
    EXPECT_EQ(GetScrollPos(lv, SB_VERT), c.first_shown);
    RECT at{};
    GetWindowRect(editor, &at);
    // A null source means screen coordinates; the rectangle is converted as two points so it can
    // be compared with bounds.
    MapWindowPoints(nullptr, lv, reinterpret_cast<POINT*>(&at), 2);
    EXPECT_EQ(at.top, bounds(2).top) << "the editor left its row";
  }
  const RECT last = bounds(39);
  EXPECT_LE(last.bottom, client.bottom) << "the last row is not shown whole";
  EXPECT_EQ(row_at({20, (last.top + last.bottom) / 2}), 39);
  EXPECT_TRUE(SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_FALSE(bar_shown()) << "an empty list keeps its bar";
  // The list was scrolled to its end before it was emptied, so a scroll offset left over would put
  // this row off its place under the header.
  add_rows(1);
  EXPECT_EQ(bounds(0).top, header) << "refilled, the list starts at its first row";
}

TEST_F(commctrl_test, rich_text_shows_as_its_plain_text_with_paragraph_breaks) {
  struct case_t {
    const char* rich;
    const char* plain;
  } cases[] = {
      {"plain\nstays", "plain\nstays"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 One\\par Two\\line Three}",
       "One\nTwo\nThree"},
      {"{\\rtf1 a\\tab b \\{x\\} \\\\ caf\\'e9 \\'80}", "a\tb {x} \\ caf\xc3\xa9 \xe2\x82\xac"},
      {"{\\rtf1 {\\*\\generator X;}{\\info{\\title T}}\\b bold\\b0  text\r\n}", "bold text"},
      {"{\\rtf1 unclosed \\'zz {\\par", "unclosed zz \n"},  // damaged input still gives text
      {"{\\rtf1\\ansi\\deff0\\nouicompat\\viewkind4\\uc1\\pard\\sa200\\sl276\\slmult1\\lang9 Hello\\par}", "Hello\n"},
      {"{\\rtf1 a\\u8364?b\\uc2\\u233 XYc}", "a\xe2\x82\xac" "b\xc3\xa9" "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::commctrl::rich_text_to_plain(c.rich), c.plain) << c.rich;

  HWND re = control(RICHEDIT_CLASSA, WS_VSCROLL, RECT{10, 10, 210, 110});
  ASSERT_NE(re, nullptr);
  SETTEXTEX st{ST_DEFAULT, 0};
  EXPECT_TRUE(SendMessageA(re, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                           reinterpret_cast<LPARAM>("{\\rtf1 Version 2\\par Built today}")));
  char text[64];
  // 9 characters, one line break and 11 characters make 21, the terminator not counted.
  EXPECT_EQ(GetWindowTextA(re, text, sizeof text), 21);
  EXPECT_STREQ(text, "Version 2\nBuilt today");
}

// Each run as text|b|i|u|size|face|colour, "-" for what it leaves to the control.
std::vector<std::string> runs_of(const std::string& rich) {
  std::vector<std::string> out;
  for (const auto& p : plat::commctrl::rich_text_read(rich)) {
    for (const auto& r : p.runs) {
      char colour[16] = "-";
      // CLR_DEFAULT marks a run that names no colour; others are printed as red, green, blue, the
      // reverse of their order in a COLORREF.
      if (r.color != CLR_DEFAULT)
        std::snprintf(colour, sizeof colour, "%02x%02x%02x", GetRValue(r.color), GetGValue(r.color), GetBValue(r.color));
      out.push_back(r.text + "|" + (r.bold ? "b" : "") + "|" + (r.italic ? "i" : "") + "|" + (r.underline ? "u" : "") +
                    "|" + std::to_string(r.half_points) + "|" + (r.face.empty() ? "-" : r.face) + "|" + colour);
    }
    // Only a paragraph closed by a break adds a marker, so a last one without a break can be told
    // from one with it.
    if (p.ended) out.push_back("\\par");
  }
  return out;
}

TEST(rich_text, control_words_and_groups_give_each_run_its_format) {
  struct case_t {
    const char* rich;
    std::vector<std::string> runs;
  } cases[] = {
      {"{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1 Courier New;}}"
       "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
       "\\f0\\fs20 {\\b bold} plain {\\i\\cf1 red italic}\\par\\f1\\ul\\fs32 big\\ulnone  \\cf2 blue}",
       {"bold|b|||20|Arial|-", " plain ||||20|Arial|-", "red italic||i||20|Arial|ff0000", "\\par",
        "big|||u|32|Courier New|-", " ||||32|Courier New|-", "blue||||32|Courier New|0000ff"}},
      // the default font once the table is read; \plain goes back to it, at 12 points
      {"{\\rtf1\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\b\\i\\fs18 x\\plain y\\b0 z}",
       {"x|b|i||18|Times New Roman|-", "yz||||24|Times New Roman|-"}},
      // unknown words, symbols and destinations show nothing, at any depth
      {"{\\rtf1\\ansi\\ansicpg1252\\nouicompat{\\*\\generator Riched20 10.0;}{\\*\\unknowndest {text}}"
       "\\viewkind4\\pard\\sa200\\sl276\\slmult1\\lang9\\-\\zzzzzzzz123 one{\\stylesheet{\\s1 heading;}}}",
       {"one||||24|-|-"}},
      {"{\\rtf1\\b0 a\\b1 b\\b0\\i0\\ul0 c}", {"a||||24|-|-", "b|b|||24|-|-", "c||||24|-|-"}},
      {"plain\ntext", {"plain||||0|-|-", "\\par", "text||||0|-|-"}},
  };
  for (const auto& c : cases) EXPECT_EQ(runs_of(c.rich), c.runs) << c.rich;
}

TEST(rich_text, the_shipped_version_window_text_reads_formatted) {
  std::ifstream in(std::string(OX_TEST_SOURCE_DIR) + "/../../../config/version_mismatch.rtf");
  ASSERT_TRUE(in) << "the shipped version_mismatch.rtf";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string rich((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paragraphs = plat::commctrl::rich_text_read(rich);
  // Three paragraphs of text with an empty one between each pair, which show as the double line
  // breaks in the plain text below.
  ASSERT_EQ(paragraphs.size(), 5u);
  ASSERT_FALSE(paragraphs[0].runs.empty());
  EXPECT_EQ(runs_of(rich).front(), "The project is out of date.|b|||20|Arial|-");
  EXPECT_EQ(plat::commctrl::rich_text_to_plain(rich),
            "The project is out of date.\n\nThe project was last saved with version %%PROJECT_VERSION%%; this "
            "application is version %%APP_VERSION%%.\n\nPress Update Devices to bring the devices of the design "
            "up to this version, or Close to keep them as they are.\n");
}

// What the control painted: its ink (pixels not of the window colour), their box, and rows.
struct ink_t {
  int count = 0;
  // Starts inside out, so the first ink pixel replaces all four edges; right and bottom are
  // exclusive. With no ink it stays inverted, so check count before using it.
  RECT box{1 << 20, 1 << 20, -1, -1};
  int widest_row = 0;  // the longest horizontal stretch of ink
  // other counts pixels leaning towards green or blue. Greys, black and pale reds fall in neither
  // counter.
  int reddish = 0, other = 0;
};

ink_t ink_of(HWND hwnd) {
  // Pending painting has to finish first, since the measurement reads the window's pixels.
  UpdateWindow(hwnd);
  RECT c;
  GetClientRect(hwnd, &c);
  HDC dc = GetDC(hwnd);
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  ink_t ink;
  for (int y = 0; y < c.bottom; ++y) {
    int stretch = 0;
    for (int x = 0; x < c.right; ++x) {
      const COLORREF p = GetPixel(dc, x, y);
      if (p == paper) {
        stretch = 0;
        continue;
      }
      ++ink.count;
      // The stretch restarts at every paper pixel and every row, so gaps between letters break it
      // and an unbroken underline does not.
      ink.widest_row = std::max(ink.widest_row, ++stretch);
      ink.box = {std::min<LONG>(ink.box.left, x), std::min<LONG>(ink.box.top, y), std::max<LONG>(ink.box.right, x + 1),
                 std::max<LONG>(ink.box.bottom, y + 1)};
      // Pure red (255, 0, 0) counts as reddish; a blend with white such as (255, 128, 128) counts
      // as neither, so smoothed glyph edges do not upset the check that red text has no other
      // colour.
      if (GetRValue(p) > 200 && GetGValue(p) < 90 && GetBValue(p) < 90) ++ink.reddish;
      else if (GetRValue(p) < GetGValue(p) || GetRValue(p) < GetBValue(p)) ++ink.other;
    }
  }
  ReleaseDC(hwnd, dc);
  return ink;
}

TEST_F(commctrl_test, rich_text_is_drawn_bold_sized_coloured_and_underlined) {
  HWND re = control(RICHEDIT_CLASSA, WS_VSCROLL | ES_READONLY | ES_MULTILINE, RECT{10, 10, 410, 210});
  ASSERT_NE(re, nullptr);
  // Replaces the whole text of one control, so the samples differ in their formatting alone and
  // can be compared.
  auto shown = [&](const char* rich) {
    SetWindowTextA(re, rich);
    return ink_of(re);
  };
  const ink_t plain = shown("{\\rtf1\\fs20 Version}");
  ASSERT_GT(plain.count, 0);
  const ink_t bold = shown("{\\rtf1\\fs20{\\b Version}}");
  EXPECT_GT(bold.count, plain.count * 11 / 10) << "bold has more ink";
  EXPECT_GT(bold.box.right - bold.box.left, plain.box.right - plain.box.left);
  const ink_t big = shown("{\\rtf1\\fs40 Version}");
  // Integer form of a ratio of at least 1.7, leaving room for rounding of glyph heights: a plain
  // height of 10 asks for at least 17.
  EXPECT_GE((big.box.bottom - big.box.top) * 10, (plain.box.bottom - plain.box.top) * 17) << "twice the size";
  const ink_t red = shown("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\fs40\\cf1 Version}");
  // Only a quarter is asked for, because blended edge pixels are ink but not reddish.
  EXPECT_GT(red.reddish, big.count / 4);
  EXPECT_EQ(red.other, 0);
  EXPECT_EQ(big.reddish, 0);
  const ink_t underlined = shown("{\\rtf1\\fs40\\ul Version}");
  EXPECT_GE(underlined.widest_row * 10, (underlined.box.right - underlined.box.left) * 9) << "a line under the word";
  // The same word without an underline has no stretch even half its width, which shows that the
  // long stretch above comes from the line and not the letters.
  EXPECT_LT(big.widest_row * 2, big.box.right - big.box.left);
  // Words wrap at the control's width, so text never runs past it.
  const ink_t wrapped = shown("{\\rtf1\\fs40 one two three four five six seven eight nine ten}");
  EXPECT_LE(wrapped.box.right, 400);
  // More than twice the height of a single line means the words were wrapped, not merely cut off
  // at the right edge.
  EXPECT_GT(wrapped.box.bottom - wrapped.box.top, (big.box.bottom - big.box.top) * 2);
}

}  // namespace
