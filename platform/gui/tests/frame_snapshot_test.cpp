// A frame with a menu bar, a toolbar, tabs, a progress bar and a status bar, compared with a kept
// snapshot.
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/menu.h"
#include "wnd_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

// Adds nothing to window_test, whose helpers the test uses; the separate name gives it a suite of
// its own.
class frame_snapshot_test : public wnd_test::window_test {};

// Builds a top-level window with its bars, fills each control by messages, then paints everything
// synchronously and compares the picture. Only the toolbar's width is also checked as a number, so
// the other layout and state errors show up as a differing picture.
TEST_F(frame_snapshot_test, menu_bar_toolbar_tabs_and_status_bar_draw_as_kept) {
  // Registers the common control classes that the windows below are created from.
  InitCommonControls();
  HWND w = top("Design", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{20, 20, 420, 280});
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 1, "&Open");
  // MF_POPUP makes the popup part of the bar, so it isn't destroyed separately.
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_STRING | MF_GRAYED, 2, "&View");
  AppendMenuA(bar, MF_STRING, 3, "&Help");
  SetMenu(w, bar);
  // Takes the rectangle as edges and converts it to position and size. For a child window the menu
  // argument carries the control id. The toolbar and the status bar pass an empty rectangle
  // because they work out their own place along the parent's edge.
  auto child = [&](const char* cls, DWORD style, RECT r, int id) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, w, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                           nullptr);
  };
  // aligned at the top of the client area, as wide as it (a fixed width left the parent bare beside it)
  HWND toolbar = child(TOOLBARCLASSNAMEA, CCS_NODIVIDER | TBSTYLE_FLAT | TBSTYLE_LIST, RECT{}, 13);
  // Together with TBSTYLE_LIST this shows text only on buttons that have BTNS_SHOWTEXT. Of the
  // rows below only Save has it, the others draw just their image.
  SendMessageA(toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
  // HINST_COMMCTRL selects the built-in images. They are the first bitmap added, so the STD_
  // values serve directly as image indices.
  TBADDBITMAP std_small{HINST_COMMCTRL, IDB_STD_SMALL_COLOR};
  SendMessageA(toolbar, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&std_small));
  struct {
    int image, id;
    BYTE state, style;
    const char* text;
  } buttons[] = {
      {STD_FILENEW, 20, TBSTATE_ENABLED, BTNS_AUTOSIZE, "New"},
      {STD_FILEOPEN, 21, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Open"},
      {STD_FILESAVE, 22, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, "Save"},
      {0, 0, 0, BTNS_SEP, nullptr},
      {STD_CUT, 23, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Cut"},
      {STD_COPY, 24, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Copy"},
      {STD_PASTE, 25, 0, BTNS_AUTOSIZE, "Paste"},  // disabled
      {STD_DELETE, 26, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Delete"},
      {0, 0, 0, BTNS_SEP, nullptr},
      {STD_UNDO, 27, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Undo"},
      {STD_REDOW, 28, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Redo"},
      {STD_FIND, 29, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECK, "Find"},
      {STD_REPLACE, 30, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Replace"},
      {STD_PRINTPRE, 31, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Preview"},
      {STD_PRINT, 32, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Print"},
      {STD_PROPERTIES, 33, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Properties"},
      {STD_HELP, 34, TBSTATE_ENABLED, BTNS_AUTOSIZE, "Help"},
  };
  for (const auto& b : buttons) {
    // A string index of -1 means no text, as for the separators. The empty braces zero the
    // reserved bytes, whose number depends on the pointer size.
    TBBUTTON tb{b.image, b.id, b.state, b.style, {}, 0, b.text ? reinterpret_cast<INT_PTR>(b.text) : -1};
    // Inserting at the current count appends, so the buttons keep the order of the table.
    SendMessageA(toolbar, TB_INSERTBUTTONA, SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0), reinterpret_cast<LPARAM>(&tb));
  }
  // Has to follow the inserts, because the size depends on the buttons present.
  SendMessageA(toolbar, TB_AUTOSIZE, 0, 0);
  RECT client, strip;
  GetClientRect(w, &client);
  GetWindowRect(toolbar, &strip);
  // The strip is in screen coordinates, but a difference of edges needs no conversion. A client
  // rectangle starts at 0, so its right edge is its width.
  EXPECT_EQ(strip.right - strip.left, client.right);
  HWND tabs = child(WC_TABCONTROLA, 0, RECT{8, 28, 380, 150}, 10);
  const char* names[] = {"Main", "Data", "Info"};
  for (int i = 0; i < 3; ++i) {
    // The structure wants a writable pointer although inserting only reads the text. The image
    // index -1 means none.
    TCITEMA it{TCIF_TEXT, 0, 0, const_cast<char*>(names[i]), 0, -1, 0};
    SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
  HWND progress = child(PROGRESS_CLASSA, PBS_SMOOTH, RECT{8, 160, 380, 176}, 11);
  // The default range is 0 to 100, so the bar is filled to 60 percent.
  SendMessageA(progress, PBM_SETPOS, 60, 0);
  HWND status = child(STATUSCLASSNAMEA, 0, RECT{}, 12);
  // These are right edges, not widths: the first part ends at 150, and -1 extends the second to
  // the end of the bar.
  int edges[] = {150, -1};
  SendMessageA(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
  SendMessageA(status, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("Ready"));
  SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("Connected"));
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
  kit.pump_until_idle();

  std::string actual = kit.folder() + "/frame_bars.png";
  ASSERT_TRUE(plat::testkit::snapshot(w, actual));
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/frame_bars.png", 8, 199);
  EXPECT_TRUE(kept.same) << kept.message;
  DestroyWindow(w);
  DestroyMenu(bar);
}

}  // namespace
