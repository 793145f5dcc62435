// Toolbar and tooltips driven through their messages, the mouse and the virtual clock.
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace wnd_test;

// CCS_NORESIZE and CCS_NOPARENTALIGN hold the bar at the rectangle given to toolbar(), so tests
// can aim at fixed points such as x 450 in a bar 500 wide. TBSTYLE_TOOLTIPS makes the bar create
// the tip window that TB_GETTOOLTIPS returns.
constexpr DWORD frame_toolbar_style = CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_TOOLTIPS |
                                      TBSTYLE_WRAPABLE | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT;

// Fixture with one visible frame as the parent of every control under test. The frame's handler
// records what the controls send: WM_COMMAND into `commands`, each WM_NOTIFY code into `notes`,
// clicked items into `items`, and requests for tip text into `asked`. A test adds buttons, drives
// the mouse through `kit`, pumps or runs the clock, and only then reads these vectors. They grow
// for the length of a test unless it clears them.
class toolbar_test : public window_test {
protected:
  // The base set-up comes first because top() and handlers() are used here. The control classes
  // must be registered before a test calls toolbar() or creates a tip or status bar.
  void SetUp() override {
    window_test::SetUp();
    INITCOMMONCONTROLSEX icc{8, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    frame = top("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{50, 50, 650, 450});
    handlers()[frame] = [this](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
      // Keeps the command id with the control that sent it, so the first click test can check for
      // 1 paired with the toolbar. WM_COMMAND is only noted here; it still leaves through the
      // nullopt below.
      if (m == WM_COMMAND) commands.push_back({LOWORD(w), reinterpret_cast<HWND>(l)});
      if (m != WM_NOTIFY) return std::nullopt;
      auto* h = reinterpret_cast<NMHDR*>(l);
      notes.push_back(h->code);
      // NMHDR is only the head of a larger structure, so the cast to NMMOUSE is made for the two
      // click codes alone. dwItemSpec is the button's command id, or -1 for a click beside the
      // buttons.
      if (h->code == NM_CLICK || h->code == NM_RCLICK) items.push_back(reinterpret_cast<NMMOUSE*>(l)->dwItemSpec);
      if (h->code == TTN_GETDISPINFOA) {
        asked.push_back(h->idFrom);
        // The tip reads this pointer after the handler has returned, so it must outlive the call.
        // parent_tip points to a string literal, which does.
        reinterpret_cast<NMTTDISPINFOA*>(l)->lpszText = const_cast<char*>(parent_tip);
      }
      return 0;
    };
  }
  // `r` holds edges in the frame's client area, not a size: the default gives a bar 500 wide and
  // 40 high.
  HWND toolbar(DWORD style, RECT r = {0, 0, 500, 40}) {
    HWND tb = CreateWindowExA(WS_EX_TOPMOST, TOOLBARCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, frame, reinterpret_cast<HMENU>(std::intptr_t{9}),
                              nullptr, nullptr);
    // The control has to be told the structure size before the first button is inserted.
    SendMessageA(tb, TB_BUTTONSTRUCTSIZE, 20, 0);
    return tb;
  }
  // Appends at the end, as the frame's toolbar does.
  void add(HWND tb, int image, int id, BYTE style, const char* text, BYTE state = TBSTATE_ENABLED) {
    // The button's data is ten times its command id, so 1002 carries 10020 and can be recognised
    // when read back. A null text becomes -1, which stands for no string. Passing 0 as `state`
    // gives a disabled button.
    TBBUTTON b{image, id, state, style, {}, static_cast<DWORD_PTR>(id) * 10,
               text ? reinterpret_cast<INT_PTR>(text) : -1};
    // The present count is the index one past the end, so the insertion appends. A failed ASSERT
    // leaves only this helper; the calling test runs on.
    ASSERT_TRUE(SendMessageA(tb, TB_INSERTBUTTONA, SendMessageA(tb, TB_BUTTONCOUNT, 0, 0), reinterpret_cast<LPARAM>(&b)));
  }
  // An unknown id is reported as a failure with the id in its message, and the caller gets an
  // all-zero rectangle.
  RECT rect_of(HWND tb, int id) {
    RECT r{};
    EXPECT_TRUE(SendMessageA(tb, TB_GETRECT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&r))) << id;
    return r;
  }
  // In the toolbar's client coordinates, as kit's mouse calls take them together with the window.
  // A button from 0 to 23 gives x 11.
  POINT centre(HWND tb, int id) {
    RECT r = rect_of(tb, id);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Narrowing turns the -1 for an unknown command into 255, which has every state bit set. Call
  // this only for ids that exist; the check of an unknown one sends TB_GETSTATE itself.
  BYTE state(HWND tb, int id) { return static_cast<BYTE>(SendMessageA(tb, TB_GETSTATE, static_cast<WPARAM>(id), 0)); }
  // Reads at most 255 characters. Tests use it on a tip window, whose window text is the text it
  // shows.
  std::string text_of(HWND w) {
    char t[256] = {};
    GetWindowTextA(w, t, sizeof t);
    return t;
  }

  HWND frame = nullptr;
  std::vector<std::pair<WORD, HWND>> commands;
  std::vector<UINT> notes;
  std::vector<DWORD_PTR> items;
  // Command ids of the tools whose text was requested through TTN_GETDISPINFOA; it stays empty
  // while the tips use the buttons' own text.
  std::vector<UINT_PTR> asked;
  const char* parent_tip = "from the parent";
};

// Follows four entries at indexes 0 to 3: Open, a separator, Save and Print. Messages address them
// either by index, where the separator counts, or by command id, and the test changes the row to
// see that both views and the rectangles stay in step.
TEST_F(toolbar_test, buttons_are_laid_out_in_order_and_kept_by_index_and_command) {
  HWND tb = toolbar(frame_toolbar_style);
  ASSERT_NE(tb, nullptr);
  // The message returns the previous extended style, 0 on a new bar. With mixed buttons only those
  // marked BTNS_SHOWTEXT draw their text, which the widths below depend on.
  EXPECT_EQ(SendMessageA(tb, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS), 0);
  TBADDBITMAP std_small{HINST_COMMCTRL, IDB_STD_SMALL_COLOR};
  // The return value is the index of the first image added. As it is 0, the STD_ constants can
  // serve directly as image indexes.
  EXPECT_EQ(SendMessageA(tb, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&std_small)), 0);
  EXPECT_EQ(ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(SendMessageA(tb, TB_GETIMAGELIST, 0, 0))), 15);

  add(tb, STD_FILEOPEN, 1001, BTNS_AUTOSIZE, "Open");
  add(tb, 0, 0, BTNS_SEP, nullptr);
  add(tb, STD_FILESAVE, 1002, BTNS_AUTOSIZE | BTNS_SHOWTEXT, "Save");
  add(tb, STD_PRINT, 1003, BTNS_AUTOSIZE, "Print", 0);
  ASSERT_EQ(SendMessageA(tb, TB_BUTTONCOUNT, 0, 0), 4);

  RECT open = rect_of(tb, 1001), save = rect_of(tb, 1002), print = rect_of(tb, 1003);
  EXPECT_EQ(open.left, 0);
  EXPECT_EQ(open.top, 0);  // no divider
  EXPECT_EQ(open.right - open.left, 23);  // image only: the text is its tip
  EXPECT_EQ(save.left, open.right + 8);   // the separator's default width
  EXPECT_GT(save.right - save.left, 40);  // image and shown text
  EXPECT_EQ(print.left, save.right);
  EXPECT_EQ(open.bottom, save.bottom);

  TBBUTTON got{};
  // Index 2 is Save, because the separator holds index 1.
  ASSERT_TRUE(SendMessageA(tb, TB_GETBUTTON, 2, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.idCommand, 1002);
  EXPECT_EQ(got.dwData, 10020u);
  EXPECT_STREQ(reinterpret_cast<const char*>(got.iString), "Save");
  // One past the last of four entries, so nothing is returned.
  EXPECT_FALSE(SendMessageA(tb, TB_GETBUTTON, 4, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(SendMessageA(tb, TB_COMMANDTOINDEX, 1003, 0), 3);

  // states by index, as an idle update sets them, and by command
  TBBUTTONINFOA info{sizeof info, TBIF_BYINDEX | TBIF_STATE, 0, 0, TBSTATE_ENABLED | TBSTATE_CHECKED, 0, 0, 0, nullptr, 0};
  // TBIF_BYINDEX makes the 3 an index instead of a command id. Print was added with state 0, so
  // both bits read back below come from this call.
  ASSERT_TRUE(SendMessageA(tb, TB_SETBUTTONINFOA, 3, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(state(tb, 1003), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_TRUE(SendMessageA(tb, TB_ISBUTTONCHECKED, 1003, 0));
  EXPECT_TRUE(SendMessageA(tb, TB_ENABLEBUTTON, 1001, FALSE));
  EXPECT_FALSE(SendMessageA(tb, TB_ISBUTTONENABLED, 1001, 0));
  // Compared as the full LRESULT, since state() would cut -1 down to 255.
  EXPECT_EQ(SendMessageA(tb, TB_GETSTATE, 4242, 0), -1);
  EXPECT_FALSE(SendMessageA(tb, TB_SETBUTTONINFOA, 9, reinterpret_cast<LPARAM>(&info)));

  // hiding, deleting and inserting move the others
  SendMessageA(tb, TB_HIDEBUTTON, 1002, TRUE);
  // A hidden button keeps its index but takes no width: Print moves to where Save began, at 23 + 8
  // = 31.
  EXPECT_EQ(rect_of(tb, 1003).left, open.right + 8);
  SendMessageA(tb, TB_HIDEBUTTON, 1002, FALSE);
  // Index 1 is the separator, so its 8 pixels go and Save then starts at Open's right edge.
  ASSERT_TRUE(SendMessageA(tb, TB_DELETEBUTTON, 1, 0));
  EXPECT_EQ(rect_of(tb, 1002).left, open.right);
  // Three buttons are left at indexes 0 to 2, which makes 3 out of range.
  EXPECT_FALSE(SendMessageA(tb, TB_DELETEBUTTON, 3, 0));
  TBBUTTON first{STD_CUT, 1000, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, -1};
  ASSERT_TRUE(SendMessageA(tb, TB_INSERTBUTTONA, 0, reinterpret_cast<LPARAM>(&first)));
  EXPECT_EQ(rect_of(tb, 1001).left, 23);
  // Deleting the separator had moved Print from 3 to 2; the insertion at the front moves it back
  // to 3.
  EXPECT_EQ(SendMessageA(tb, TB_COMMANDTOINDEX, 1003, 0), 3);
  // `open` is only an output buffer here; its edges are not needed any more.
  EXPECT_FALSE(SendMessageA(tb, TB_GETRECT, 4242, reinterpret_cast<LPARAM>(&open)));
}

// Button size follows the image size, and the row break follows from the button width. The second
// half creates another bar without the CCS_ styles to see it place itself.
TEST_F(toolbar_test, wrapping_large_images_and_autosize_follow_the_styles) {
  // large standard images make larger buttons; a narrow wrapable bar puts them on rows
  HWND tb = toolbar(CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_WRAPABLE, RECT{0, 0, 70, 200});
  TBADDBITMAP std_large{HINST_COMMCTRL, IDB_STD_LARGE_COLOR};
  EXPECT_EQ(SendMessageA(tb, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&std_large)), 0);
  for (int i = 0; i < 3; ++i) add(tb, i, 2000 + i, BTNS_AUTOSIZE, nullptr);
  RECT a = rect_of(tb, 2000), b = rect_of(tb, 2001), c = rect_of(tb, 2002);
  // The large images are 24 pixels square, so a button is 24 + 7 = 31 wide and 24 + 6 = 30 high.
  // Two fill 62 of the 70 pixels; a third would end at 93 and goes to the next row.
  EXPECT_EQ(a.right - a.left, 31);
  EXPECT_EQ(a.bottom - a.top, 30);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(c.left, 0);  // wrapped
  EXPECT_EQ(c.top, a.bottom);

  // an image list of its own sets the image size
  HIMAGELIST list = ImageList_Create(20, 20, ILC_COLOR32, 8, 3);
  SendMessageA(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
  // The same margin around the new 20 pixel images: 20 + 6 = 26. The buttons already present are
  // measured again, not only later ones.
  EXPECT_EQ(rect_of(tb, 2000).bottom - rect_of(tb, 2000).top, 26);

  // without CCS_NORESIZE the bar spans the top of its parent at the height of its rows
  HWND top_bar = toolbar(0, RECT{30, 30, 60, 60});
  add(top_bar, 0, 3000, 0, nullptr);
  // The rectangle given at creation, 30 to 60, no longer counts after this: the checks below
  // expect the frame's left and top edge and its full width.
  SendMessageA(top_bar, TB_AUTOSIZE, 0, 0);
  RECT fc, br;
  GetClientRect(frame, &fc);
  GetWindowRect(top_bar, &br);
  POINT origin{0, 0};
  // GetWindowRect answers in screen coordinates, so the frame's client origin is mapped to the
  // screen before the two are compared.
  ClientToScreen(frame, &origin);
  EXPECT_EQ(br.left, origin.x);
  EXPECT_EQ(br.top, origin.y);
  EXPECT_EQ(br.right - br.left, fc.right);
  EXPECT_EQ(br.bottom - br.top, rect_of(top_bar, 3000).bottom + 2);
  DestroyWindow(tb);
  // The test created this list and frees it itself, after the bar that draws from it is gone.
  ImageList_Destroy(list);
}

// Each click is followed by a pump before the records are read. The expected number of commands is
// carried through the whole test, so an added click changes the later counts.
TEST_F(toolbar_test, clicks_report_commands_and_check_buttons_keep_their_state) {
  HWND tb = toolbar(frame_toolbar_style);
  TBADDBITMAP std_small{HINST_COMMCTRL, IDB_STD_SMALL_COLOR};
  SendMessageA(tb, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&std_small));
  add(tb, STD_CUT, 1, BTNS_AUTOSIZE, "Cut");
  add(tb, STD_COPY, 2, BTNS_AUTOSIZE, "Copy", 0);  // disabled
  add(tb, STD_FIND, 3, BTNS_CHECK, "Find");
  add(tb, STD_UNDO, 4, BTNS_CHECKGROUP, "Left");
  add(tb, STD_REDOW, 5, BTNS_CHECKGROUP, "Right");
  kit.pump_until_idle();

  kit.click(tb, centre(tb, 1));
  kit.click(tb, centre(tb, 2));
  kit.pump_until_idle();
  // Two clicks but one command: the disabled button 2 sends neither WM_COMMAND nor NM_CLICK, as
  // `items` shows below.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, 1);
  EXPECT_EQ(commands[0].second, tb);
  EXPECT_EQ(items, std::vector<DWORD_PTR>{1});

  // pressed, dragged off and released elsewhere: nothing
  kit.mouse_down(tb, centre(tb, 1));
  kit.pump_until_idle();
  // Capture keeps the mouse messages coming to the toolbar while the button is held, so it also
  // learns of a release away from the pressed button.
  EXPECT_TRUE(GetCapture() == tb);
  kit.mouse_move(tb, POINT{450, 10});
  kit.mouse_up(tb, POINT{450, 10});
  kit.pump_until_idle();
  EXPECT_EQ(commands.size(), 1u);

  // Each row gives a button to click and the check bits expected afterwards. The rows build on
  // each other: button 3 is checked by the first and cleared by the second, and 5 takes the check
  // from 4.
  struct step_t {
    int click;
    BYTE find, left, right;
  } steps[] = {
      {3, TBSTATE_CHECKED, 0, 0},
      {3, 0, 0, 0},
      {4, 0, TBSTATE_CHECKED, 0},
      {5, 0, 0, TBSTATE_CHECKED},
      {5, 0, 0, TBSTATE_CHECKED},  // a checked group button stays checked
  };
  for (const auto& s : steps) {
    kit.click(tb, centre(tb, s.click));
    kit.pump_until_idle();
    // Masked, so that the enabled bit and other state bits do not enter the comparison.
    EXPECT_EQ(state(tb, 3) & TBSTATE_CHECKED, s.find) << s.click;
    EXPECT_EQ(state(tb, 4) & TBSTATE_CHECKED, s.left) << s.click;
    EXPECT_EQ(state(tb, 5) & TBSTATE_CHECKED, s.right) << s.click;
  }
  // One command from the plain button and one from each of the five steps. The second click on 5
  // changes no state but still reports its command.
  EXPECT_EQ(commands.size(), 6u);
  SendMessageA(tb, TB_CHECKBUTTON, 4, TRUE);  // by message too, the group stays exclusive
  // Button 5 was left checked by the last step, so a zero here means that checking 4 cleared it.
  EXPECT_EQ(state(tb, 5) & TBSTATE_CHECKED, 0);

  items.clear();
  kit.click(tb, centre(tb, 2), plat::wnd::mouse_button_t::right);
  kit.click(tb, POINT{480, 10}, plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  // A right click on the disabled button 2 is reported with its id, unlike the left click above.
  // The point at x 480 lies past the buttons and gives -1.
  EXPECT_EQ(items, (std::vector<DWORD_PTR>{2, static_cast<DWORD_PTR>(-1)}));
}

// Time passes only through run_for, so each wait is exact. The steps share one tip and one pointer
// position, and each starts from the state the previous step left.
TEST_F(toolbar_test, tips_show_a_button_text_or_ask_the_parent_after_the_hover_delay) {
  HWND tb = toolbar(frame_toolbar_style);
  SendMessageA(tb, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
  TBADDBITMAP std_small{HINST_COMMCTRL, IDB_STD_SMALL_COLOR};
  SendMessageA(tb, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&std_small));
  add(tb, STD_FILEOPEN, 11, BTNS_AUTOSIZE, "Open a design");
  add(tb, STD_FILESAVE, 12, BTNS_AUTOSIZE | BTNS_SHOWTEXT, "Save");
  HWND tip = reinterpret_cast<HWND>(SendMessageA(tb, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  // One tool per button, registered by the toolbar as the buttons were added.
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  kit.pump_until_idle();

  kit.mouse_move(tb, centre(tb, 11));
  kit.run_for(300);
  // Still hidden after 300 ms and visible at 600, so the first delay lies between the two.
  EXPECT_FALSE(IsWindowVisible(tip));
  kit.run_for(300);
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(text_of(tip), "Open a design");
  // Open draws no text on its face, so the toolbar supplies the text as the tip and the frame is
  // not asked.
  EXPECT_TRUE(asked.empty());
  RECT tr;
  GetWindowRect(tip, &tr);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_GT(tr.top, cursor.y);  // below the pointer

  // the button that shows its text asks the parent; moving on from a shown tip is quicker
  kit.mouse_move(tb, centre(tb, 12));
  // 150 ms, half of the wait that was too short for the first tip, is enough here.
  kit.run_for(150);
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(text_of(tip), "from the parent");
  EXPECT_EQ(asked, std::vector<UINT_PTR>{12});

  // a click hides it until the pointer moves to another button
  kit.click(tb, centre(tb, 12));
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindowVisible(tip));
  kit.run_for(1000);
  // Resting on the clicked button for a full second, well over the hover delay, does not bring the
  // tip back.
  EXPECT_FALSE(IsWindowVisible(tip));

  // leaving the toolbar for the frame hides it, though the toolbar sees no message of it
  kit.mouse_move(tb, centre(tb, 11));
  kit.run_for(600);
  ASSERT_TRUE(IsWindowVisible(tip));
  kit.mouse_move(frame, POINT{300, 300});
  // The tip has to notice by itself that the pointer has left, so the clock must run before the
  // check.
  kit.run_for(200);
  EXPECT_FALSE(IsWindowVisible(tip));
  DestroyWindow(tb);
  // The tip belongs to the toolbar that created it and goes with it.
  EXPECT_FALSE(IsWindow(tip));
}

// A plain child window with two tools: the whole window (subclassed) and a callback rectangle.
TEST_F(toolbar_test, tooltip_tools_by_window_and_rectangle_with_delays_text_updates_and_removal) {
  HWND area = child(frame, 5, RECT{10, 100, 210, 200});
  HWND other = child(frame, 6, RECT{300, 100, 400, 200});
  // Kept to compare later: adding the subclassing tool must replace this procedure and removing
  // the tool must put it back.
  WNDPROC own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(other, GWLP_WNDPROC));
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, frame,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  // With TTF_IDISHWND the id is the window handle itself and the tool covers the whole window, so
  // the rectangle stays empty.
  TOOLINFOA whole{sizeof whole, TTF_IDISHWND | TTF_SUBCLASS, frame, reinterpret_cast<UINT_PTR>(other), {}, nullptr,
                  const_cast<char*>("the other window"), 0, nullptr};
  ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&whole)));
  EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(other, GWLP_WNDPROC)), own);
  // Without TTF_SUBCLASS the tip sees no mouse messages of `area` on its own. The callback text
  // makes it ask `area`, the tool's window, by TTN_GETDISPINFOA.
  TOOLINFOA corner{sizeof corner, 0, area, 77, RECT{0, 0, 50, 50}, nullptr, LPSTR_TEXTCALLBACKA, 0, nullptr};
  ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&corner)));
  EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&corner)));  // once per id
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  std::vector<UINT_PTR> callbacks;
  handlers()[area] = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m != WM_NOTIFY) return std::nullopt;
    auto* di = reinterpret_cast<NMTTDISPINFOA*>(l);
    if (di->hdr.code != TTN_GETDISPINFOA) return 0;
    callbacks.push_back(di->hdr.idFrom);
    // szText lies inside the notification, so no outside string has to stay alive. The push comes
    // first, which makes the first text "corner 1" and lets the number tell how often the tip has
    // asked.
    std::snprintf(di->szText, sizeof di->szText, "corner %zu", callbacks.size());
    return 0;
  };
  // the subclassed window is seen without relaying; the rectangle tool needs the relay
  auto relay = [&](POINT p) {
    kit.mouse_move(area, p);
    MSG m{area, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y), 0, {}};
    // The kit moves the real pointer and this hands the tip a copy of the message, as an owner
    // without subclassing must do for its tools.
    SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  };

  kit.mouse_move(other, POINT{20, 20});
  kit.run_for(600);
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(text_of(tip), "the other window");
  whole.lpszText = const_cast<char*>("renamed");
  SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&whole));
  // The update reaches a tip that is already on screen, with no new hover.
  EXPECT_EQ(text_of(tip), "renamed");
  char buffer[80] = {};
  whole.lpszText = buffer;
  // For this message lpszText is the destination, and wParam gives its size.
  SendMessageA(tip, TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&whole));
  EXPECT_STREQ(buffer, "renamed");
  kit.run_for(5000);  // the automatic pop
  EXPECT_FALSE(IsWindowVisible(tip));

  relay(POINT{10, 10});
  kit.run_for(600);
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(text_of(tip), "corner 1");
  relay(POINT{100, 80});  // outside the rectangle, inside the window
  // No time is run in between: the relayed move alone hides the tip.
  EXPECT_FALSE(IsWindowVisible(tip));
  relay(POINT{10, 10});
  kit.run_for(600);
  EXPECT_EQ(text_of(tip), "corner 2");  // asked each time it shows
  EXPECT_EQ(callbacks, (std::vector<UINT_PTR>{77, 77}));

  // a narrow maximum width wraps a long text onto more lines
  RECT single;
  GetWindowRect(tip, &single);
  // Returns the previous maximum, where -1 means that there was none.
  EXPECT_EQ(SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 40), -1);
  corner.lpszText = const_cast<char*>("a text that is much wider than forty pixels");
  // A fixed text replaces the callback for this tool, and the visible tip is resized at once.
  SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&corner));
  RECT wrapped;
  GetWindowRect(tip, &wrapped);
  // A loose bound that a single line cannot meet: if one line makes the tip 20 high, the wrapped
  // one must be higher than 30.
  EXPECT_GT(wrapped.bottom - wrapped.top, 2 * (single.bottom - single.top) - 10);
  // The maximum applies to the text; the 12 pixels leave room for the tip's margins.
  EXPECT_LE(wrapped.right - wrapped.left, 40 + 12);

  // inactive: hidden and not shown again until activated
  SendMessageA(tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(tip));
  kit.mouse_move(other, POINT{30, 30});
  kit.run_for(600);
  EXPECT_FALSE(IsWindowVisible(tip));
  SendMessageA(tip, TTM_ACTIVATE, TRUE, 0);

  // The tool is found by its window and id, so it does not matter that `whole` now points its text
  // at the local buffer.
  SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&whole));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(other, GWLP_WNDPROC)), own);
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  kit.mouse_move(other, POINT{40, 40});
  kit.run_for(600);
  // The same hover that showed "the other window" at the start has no tool left to find.
  EXPECT_FALSE(IsWindowVisible(tip));
  DestroyWindow(tip);
}

// Pixels of a painted toolbar: standard images keep the face colour around them, a disabled
// image loses its colours, and a checked button is sunken.
TEST_F(toolbar_test, standard_images_draw_through_their_masks_and_disabled_ones_turn_grey) {
  HWND tb = toolbar(CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_FLAT);
  TBADDBITMAP std_small{HINST_COMMCTRL, IDB_STD_SMALL_COLOR};
  SendMessageA(tb, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&std_small));
  add(tb, STD_DELETE, 1, 0, nullptr);
  // The same image as button 1, so differences in colour between the two come from the disabled
  // state alone.
  add(tb, STD_DELETE, 2, 0, nullptr, 0);
  add(tb, STD_FILENEW, 3, 0, nullptr, TBSTATE_ENABLED | TBSTATE_CHECKED);
  // The pixels are read back from the window, so painting must be finished before GetDC.
  UpdateWindow(frame);
  kit.pump_until_idle();
  HDC dc = GetDC(tb);
  // Counts the pixels in `r` that satisfy `pred`; the right and bottom edges are excluded, as
  // usual for a RECT.
  auto count = [&](RECT r, auto pred) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += pred(GetPixel(dc, x, y)) ? 1 : 0;
    return n;
  };
  // Strong red with little green and blue: RGB(200, 0, 0) counts, a grey of 160 in each channel
  // does not.
  auto reddish = [](COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) < 80 && GetBValue(c) < 80; };
  auto magenta = [](COLORREF c) { return c == RGB(255, 0, 255); };
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  RECT enabled = rect_of(tb, 1), disabled = rect_of(tb, 2), checked = rect_of(tb, 3);
  EXPECT_GT(count(enabled, reddish), 20);
  EXPECT_EQ(count(enabled, magenta), 0);
  EXPECT_EQ(GetPixel(dc, enabled.left + 4, enabled.top + 4), face);
  EXPECT_EQ(count(disabled, reddish), 0);
  EXPECT_GT(count(disabled, [&](COLORREF c) { return c == GetSysColor(COLOR_BTNSHADOW); }), 20);
  // A sunken edge is dark at the top left, so the corner pixel is enough to tell it from the flat
  // button checked next.
  EXPECT_EQ(GetPixel(dc, checked.left, checked.top), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, enabled.left, enabled.top), face);  // flat: no edge until hot
  ReleaseDC(tb, dc);
}

// Status parts: the tip shows for a part with only an icon or a cut text, not for a text that fits.
TEST_F(toolbar_test, status_bar_tips_show_for_icon_only_or_cut_parts) {
  HWND sb = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_TOOLTIPS, 0, 0, 0, 0, frame,
                            nullptr, nullptr, nullptr);
  // These are right edges, not widths: the parts are 100, 40 and 60 pixels wide, and -1 runs the
  // last one to the end of the bar.
  int edges[] = {100, 140, 200, -1};
  SendMessageA(sb, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  HDC screen = GetDC(nullptr);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr), color = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  // CreateIconIndirect copies both bitmaps, so the test remains their owner and deletes them at
  // the end along with the icon.
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  SendMessageA(sb, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("Ready"));
  SendMessageA(sb, SB_SETICON, 1, reinterpret_cast<LPARAM>(icon));
  SendMessageA(sb, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("a text far too long for sixty pixels"));
  const char* tips[] = {"tip zero", "tip one", "tip two", ""};
  for (WPARAM i = 0; i < 4; ++i) SendMessageA(sb, SB_SETTIPTEXTA, i, reinterpret_cast<LPARAM>(tips[i]));
  kit.pump_until_idle();
  HWND tip = nullptr;
  // Looks for the bar's tip among the top-level windows by class name. The callback returns TRUE
  // to the end, so with several tips the last one found would be taken.
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (std::string(cls) == TOOLTIPS_CLASSA) *reinterpret_cast<HWND*>(l) = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tip));
  ASSERT_NE(tip, nullptr);
  // Each x falls into one part: 50 in the first, whose "Ready" fits; 120 in the icon part; 170 in
  // the part with the cut text; 300 in the last, which has neither text nor tip.
  struct case_t {
    int x;
    bool shown;
    const char* text;
  } cases[] = {{50, false, ""}, {120, true, "tip one"}, {170, true, "tip two"}, {300, false, ""}};
  RECT r;
  GetClientRect(sb, &r);
  for (const auto& c : cases) {
    kit.mouse_move(sb, POINT{c.x, r.bottom / 2});
    kit.run_for(600);
    EXPECT_EQ(IsWindowVisible(tip) != FALSE, c.shown) << c.x;
    // The window may keep an old text while hidden, so it is read only where a tip is expected.
    EXPECT_EQ(c.shown ? text_of(tip) : std::string(), c.text) << c.x;
  }
  DestroyWindow(sb);
  EXPECT_FALSE(IsWindow(tip));
  DestroyIcon(icon);
  DeleteObject(mask);
  DeleteObject(color);
}

}  // namespace
