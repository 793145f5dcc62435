// Menus as data, the menu bar's effect on the frame, popup tracking by keyboard, mouse and
// scripted answer, and accelerator translation.
#include "plat/keyboard_nav.h"
#include "plat/menu.h"
#include "wnd_fixture.h"

#include <algorithm>
#include <cairo.h>
#include <climits>
#include <cstdint>
#include <functional>

namespace {

using namespace wnd_test;
using plat::wnd::modal_answer_t;

constexpr UINT id_open = 100, id_save = 101, id_exit = 102, id_marker = 103;

// File popup: Open, Save (tab shortcut), separator, owner-drawn zero-height marker, E&xit.
struct file_menu_t {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  file_menu_t() {
    AppendMenuA(file, MF_STRING, id_open, "&Open");
    AppendMenuA(file, MF_STRING, id_save, "&Save\tCtrl+S");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_OWNERDRAW, id_marker, reinterpret_cast<LPCSTR>(std::uintptr_t{0x1234}));
    AppendMenuA(file, MF_STRING, id_exit, "E&xit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  }
};

class menu_test : public window_test {
protected:
  HWND frame() {
    HWND w = top("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetFocus(w);
    kit.pump_until_idle();
    return w;
  }
  // Pumps like a main loop that offers every message to an accelerator table first.
  void pump_with(HWND hwnd, HACCEL table) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateAcceleratorA(hwnd, table, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  std::vector<WPARAM> commands;
  void record_commands(HWND hwnd) {
    handlers()[hwnd] = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_COMMAND) commands.push_back(w);
      return std::nullopt;
    };
  }
};

TEST_F(menu_test, entries_are_found_by_position_and_by_command_through_sub_menus) {
  file_menu_t m;
  EXPECT_EQ(GetMenuItemCount(m.bar), 1);
  EXPECT_EQ(GetMenuItemCount(m.file), 5);
  EXPECT_EQ(GetMenuItemID(m.bar, 0), 0xFFFFFFFFu);  // sub-menu
  EXPECT_EQ(GetMenuItemID(m.file, 2), 0u);          // separator
  EXPECT_EQ(GetMenuItemID(m.file, 4), id_exit);
  EXPECT_EQ(GetMenuItemID(m.file, 5), 0xFFFFFFFFu);
  EXPECT_EQ(GetSubMenu(m.bar, 0), m.file);

  // states through the bar's handle reach the nested entry; both calls return the old state
  EXPECT_EQ(EnableMenuItem(m.bar, id_save, MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(m.bar, id_save, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(m.file, 1, MF_BYPOSITION | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(GetMenuState(m.bar, id_save, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(m.file, 2, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(m.bar, 0, MF_BYPOSITION), (5u << 8) | MF_POPUP);  // count in the high byte
  EXPECT_EQ(GetMenuState(m.bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(EnableMenuItem(m.bar, 999, MF_GRAYED), 0xFFFFFFFFu);

  // the label with its shortcut is replaced by command; state flags come from the caller
  UINT keep = GetMenuState(m.bar, id_save, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED);
  ASSERT_TRUE(ModifyMenuA(m.bar, id_save, MF_BYCOMMAND | MF_STRING | keep, id_save, "&Save\tF12"));
  char text[32];
  EXPECT_EQ(GetMenuStringA(m.file, id_save, text, sizeof text, MF_BYCOMMAND), 9);
  EXPECT_STREQ(text, "&Save\tF12");
  EXPECT_EQ(GetMenuState(m.file, id_save, MF_BYCOMMAND), MF_CHECKED);

  // insertion by position before an entry; past the end appends
  ASSERT_TRUE(InsertMenuA(m.file, 1, MF_BYPOSITION | MF_STRING, 110, "New"));
  ASSERT_TRUE(InsertMenuA(m.file, 99, MF_BYPOSITION | MF_STRING, 111, "Last"));
  EXPECT_EQ(GetMenuItemID(m.file, 1), 110u);
  EXPECT_EQ(GetMenuItemID(m.file, 6), 111u);
  DestroyMenu(m.bar);
}

TEST_F(menu_test, remove_keeps_a_sub_menu_alive_and_delete_and_destroy_free_it) {
  file_menu_t a;
  ASSERT_TRUE(RemoveMenu(a.bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(a.file));
  EXPECT_EQ(GetMenuItemCount(a.bar), 0);
  // removing entries after the marker up to the separator, by position
  ASSERT_TRUE(RemoveMenu(a.file, id_marker, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(a.file), 4);

  file_menu_t b;
  ASSERT_TRUE(DeleteMenu(b.bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(b.file));

  file_menu_t c;
  ASSERT_TRUE(DestroyMenu(c.bar));
  EXPECT_FALSE(IsMenu(c.bar));
  EXPECT_FALSE(IsMenu(c.file));

  // stale and foreign handles fail cleanly
  EXPECT_FALSE(DestroyMenu(c.bar));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetMenuItemCount(c.file), -1);
  EXPECT_FALSE(AppendMenuA(c.bar, MF_STRING, 1, "x"));
  EXPECT_FALSE(AppendMenuA(a.bar, MF_POPUP, reinterpret_cast<UINT_PTR>(c.file), "gone"));
  EXPECT_FALSE(RemoveMenu(a.file, 4, MF_BYPOSITION));
  DestroyMenu(a.bar);
  DestroyMenu(a.file);
}

TEST_F(menu_test, a_menu_bar_takes_its_height_from_the_client_area) {
  HWND w = frame();
  RECT before, with, after;
  GetClientRect(w, &before);
  file_menu_t m;
  ASSERT_TRUE(SetMenu(w, m.bar));
  EXPECT_EQ(GetMenu(w), m.bar);
  GetClientRect(w, &with);
  EXPECT_EQ(before.bottom - with.bottom, GetSystemMetrics(SM_CYMENU));
  EXPECT_TRUE(DrawMenuBar(w));
  ASSERT_TRUE(SetMenu(w, nullptr));
  GetClientRect(w, &after);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_FALSE(SetMenu(w, reinterpret_cast<HMENU>(std::uintptr_t{0x77})));
  DestroyMenu(m.bar);
}

// ---- popup menus ------------------------------------------------------------------------------

TEST_F(menu_test, popup_is_prepared_by_the_owner_and_driven_by_keyboard) {
  HWND w = frame();
  file_menu_t m;
  std::vector<UINT> seen;
  handlers()[w] = [&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_INITMENUPOPUP) {
      seen.push_back(msg);
      EXPECT_EQ(reinterpret_cast<HMENU>(wp), m.file);
      EnableMenuItem(m.file, id_open, MF_GRAYED);  // updated before the popup shows
    }
    if (msg == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      EXPECT_EQ(mi->CtlType, ODT_MENU);
      EXPECT_EQ(mi->itemData, 0x1234u);
      mi->itemHeight = 0;  // the marker takes no room
      seen.push_back(msg);
      return TRUE;
    }
    return std::nullopt;
  };
  // Down, Down: the grayed Open is passed over by Enter, so select Save and choose it
  kit.expect_modal("popup_menu", "", "Open\nSave\n-\n\nExit", modal_answer_t{0, "", [&](HWND popup) {
                     EXPECT_EQ(reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0)), m.file);
                     kit.press(VK_DOWN);
                     kit.press(VK_RETURN);  // on grayed Open: nothing happens
                     kit.press(VK_DOWN);
                     kit.press(VK_RETURN);
                   }});
  EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD | TPM_RIGHTBUTTON, 150, 150, 0, w, nullptr), BOOL(id_save));
  EXPECT_EQ(seen, (std::vector<UINT>{WM_INITMENUPOPUP, WM_MEASUREITEM}));
  EXPECT_EQ(GetFocus(), w);  // focus comes back to where it was

  // Up from the end passes over the marker, which has no room to be shown, and the separator
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) {
                     kit.press(VK_UP);
                     kit.press(VK_UP);
                     kit.press(VK_RETURN);
                   }});
  EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 150, 150, 0, w, nullptr), BOOL(id_save));

  // a mnemonic chooses at once; Escape chooses nothing
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) { kit.type_text("x"); }});
  EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 150, 150, 0, w, nullptr), BOOL(id_exit));
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) { kit.press(VK_ESCAPE); }});
  EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 150, 150, 0, w, nullptr), 0);
  EXPECT_TRUE(kit.unused_answers().empty());
  DestroyMenu(m.bar);
}

// The keys are the menu's while it is open, wherever the focus went meanwhile (a window activated
// by a window manager as the menu opened): Escape closes it, a mnemonic chooses.
TEST_F(menu_test, an_open_menu_takes_the_keys_sent_to_the_focus_elsewhere) {
  HWND w = frame();
  HWND field = CreateWindowExA(0, "test_wnd", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, w, nullptr, nullptr, nullptr);
  std::vector<UINT> field_keys;
  handlers()[field] = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) field_keys.push_back(msg);
    return std::nullopt;
  };
  file_menu_t m;
  struct case_t {
    const char* what;
    std::function<void()> keys;
    BOOL chosen;
  } cases[] = {{"Escape", [&] { kit.press(VK_ESCAPE); }, 0}, {"a mnemonic", [&] { kit.type_text("x"); }, BOOL(id_exit)}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND popup) {
                       SetFocus(field);
                       c.keys();
                       PostMessageA(popup, WM_CANCELMODE, 0, 0);  // after the keys: a menu that ignored them closes
                     }});
    EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 150, 150, 0, w, nullptr), c.chosen);
    EXPECT_TRUE(field_keys.empty()) << "the focused window took the menu's keys";
    field_keys.clear();
  }
  DestroyMenu(m.bar);
}

// A checked entry shows a check mark before its label, a tick whose right arm is the long one
// (not a letter); an unchecked entry shows nothing there.
TEST_F(menu_test, a_checked_entry_shows_a_tick_before_its_label) {
  HWND w = frame();
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING | MF_CHECKED, id_open, "Grid");
  AppendMenuA(m, MF_STRING, id_save, "Rulers");
  std::vector<POINT> ink;  // before the labels
  int row_height = 0;
  kit.expect_modal(
      "popup_menu", "", "Grid\nRulers",
      modal_answer_t{0, "", [&](HWND popup) {
                       UpdateWindow(popup);
                       RECT r{}, placed{};
                       GetClientRect(popup, &r);
                       GetWindowRect(popup, &placed);
                       POINT origin{0, 0};  // of the client area in the store, which holds the frame too
                       ClientToScreen(popup, &origin);
                       origin = {origin.x - placed.left, origin.y - placed.top};
                       row_height = (r.bottom - 4) / 2;
                       cairo_surface_t* store = plat::wnd::backing_store(popup);
                       ASSERT_NE(store, nullptr);
                       cairo_surface_flush(store);
                       for (int y = 0; y < r.bottom; ++y)
                         for (int x = 0; x < 18; ++x) {
                           const auto* p = cairo_image_surface_get_data(store) +
                                           (origin.y + y) * cairo_image_surface_get_stride(store) +
                                           4 * (origin.x + x);
                           if (RGB(p[2], p[1], p[0]) != GetSysColor(COLOR_MENU)) ink.push_back({x, y});
                         }
                       kit.press(VK_ESCAPE);
                     }});
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 150, 150, 0, w, nullptr), 0);
  DestroyMenu(m);
  ASSERT_FALSE(ink.empty()) << "no check mark";
  const auto [low_x, high_x] =
      std::minmax_element(ink.begin(), ink.end(), [](POINT a, POINT b) { return a.x < b.x; });
  const int lowest = std::max_element(ink.begin(), ink.end(), [](POINT a, POINT b) { return a.y < b.y; })->y;
  int left_top = INT_MAX, right_top = INT_MAX, bottom_x = INT_MAX;
  for (POINT p : ink) {
    EXPECT_LT(p.y, 2 + row_height) << "ink beside the unchecked entry at " << p.x << "," << p.y;
    if (p.x == low_x->x) left_top = std::min(left_top, static_cast<int>(p.y));
    if (p.x == high_x->x) right_top = std::min(right_top, static_cast<int>(p.y));
    if (p.y == lowest) bottom_x = std::min(bottom_x, static_cast<int>(p.x));
  }
  EXPECT_LT(right_top + 2, left_top) << "the right arm is not the long one";
  EXPECT_LT(bottom_x, (low_x->x + high_x->x) / 2) << "the mark's lowest point is not left of its middle";
}

TEST_F(menu_test, an_unmatched_character_asks_the_owner_which_may_close_the_menu) {
  HWND w = frame();
  file_menu_t m;
  int asked = 0;
  handlers()[w] = [&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg != WM_MENUCHAR) return std::nullopt;
    ++asked;
    EXPECT_EQ(LOWORD(wp), 'q');
    EXPECT_EQ(reinterpret_cast<HMENU>(lp), m.file);
    return MAKELRESULT(0, MNC_CLOSE);
  };
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) { kit.type_text("q"); }});
  EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 10, 10, 0, w, nullptr), 0);
  EXPECT_EQ(asked, 1);
  DestroyMenu(m.bar);
}

TEST_F(menu_test, a_mouse_click_chooses_and_without_returncmd_the_owner_gets_the_command) {
  HWND w = frame();
  record_commands(w);
  file_menu_t m;
  // rows are 19 pixels from y = 2: Open, Save, separator (8), marker (19), Exit
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND popup) {
                     kit.mouse_move(popup, POINT{30, 2 + 19 + 5});
                     kit.click(popup, POINT{30, 2 + 19 + 5});
                   }});
  EXPECT_TRUE(TrackPopupMenu(m.file, 0, 200, 120, 0, w, nullptr));
  kit.pump_until_idle();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], MAKEWPARAM(id_save, 0));

  // a press outside the menu dismisses it without a command
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) { kit.click(w, POINT{5, 5}); }});
  EXPECT_FALSE(TrackPopupMenu(m.file, 0, 200, 120, 0, w, nullptr));
  // a scripted answer gives the command directly
  kit.expect_modal("popup_menu", "", "Exit", modal_answer_t{id_exit, "", nullptr});
  EXPECT_TRUE(TrackPopupMenu(m.file, 0, 200, 120, 0, w, nullptr));
  kit.pump_until_idle();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(LOWORD(commands[1]), id_exit);
  DestroyMenu(m.bar);
}

// ---- menu bars --------------------------------------------------------------------------------

// A bar with File (the file menu) and Edit (Undo 200, Redo 201).
struct bar_t : file_menu_t {
  HMENU edit = CreatePopupMenu();
  bar_t() {
    AppendMenuA(edit, MF_STRING, 200, "&Undo");
    AppendMenuA(edit, MF_STRING, 201, "&Redo");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  }
};

TEST_F(menu_test, the_bar_opens_by_mouse_under_the_clicked_entry) {
  HWND w = frame();
  bar_t m;
  SetMenu(w, m.bar);
  record_commands(w);
  std::vector<LPARAM> opened;
  handlers()[w] = [&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_INITMENUPOPUP) opened.push_back(lp);
    if (msg == WM_COMMAND) commands.push_back(wp);
    return std::nullopt;
  };
  POINT client{0, 0};
  ClientToScreen(w, &client);
  RECT popup_at{};
  kit.expect_modal("popup_menu", "", "^Undo\nRedo$", modal_answer_t{0, "", [&](HWND popup) {
                     GetWindowRect(popup, &popup_at);
                     kit.click(popup, POINT{30, 2 + 19 + 5});  // Redo
                   }});
  POINT on_edit{client.x + 70, client.y - GetSystemMetrics(SM_CYMENU) / 2};  // File is 46 wide
  kit.screen_down(on_edit);
  kit.pump_until_idle();
  kit.screen_up(on_edit);
  kit.pump_until_idle();
  EXPECT_EQ(opened, std::vector<LPARAM>{MAKELPARAM(1, 0)});
  EXPECT_EQ(popup_at.top, client.y);  // just below the bar
  EXPECT_GT(popup_at.left, client.x);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0]), 201);
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(menu_test, the_bar_opens_by_f10_and_by_alt_mnemonic_and_arrows_move_along_it) {
  HWND w = frame();
  bar_t m;
  SetMenu(w, m.bar);
  record_commands(w);
  kit.expect_modal("popup_menu", "", "^Open", modal_answer_t{0, "", [&](HWND) { kit.press(VK_RIGHT); }});
  kit.expect_modal("popup_menu", "", "^Undo", modal_answer_t{0, "", [&](HWND) {
                     kit.press(VK_DOWN);
                     kit.press(VK_RETURN);
                   }});
  kit.press(VK_F10);
  kit.pump_until_idle();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0]), 200);

  kit.expect_modal("popup_menu", "", "^Undo", modal_answer_t{0, "", [&](HWND) { kit.press(VK_ESCAPE); }});
  kit.key_down(VK_MENU);
  kit.press('E');
  kit.key_up(VK_MENU);
  kit.pump_until_idle();
  EXPECT_EQ(commands.size(), 1u);  // Escape chose nothing
  EXPECT_TRUE(kit.unused_answers().empty());
}

// The program's main menu bar on a frame 300 pixels wide: the bar wraps onto more rows as the frame
// narrows, so that every title lies inside the frame, and each menu, opened by F10 and Right or by a
// click on its title, drops down just below that title; widened again, the bar is one row.
TEST_F(menu_test, a_narrow_frame_wraps_its_bar_and_each_menu_opens_at_its_title) {
  const std::vector<std::string> titles{"&File", "&Edit",  "&Tools",  "&Page", "&Arrange",
                                        "&Layers", "&Control", "&Window", "&Help"};
  HMENU bar = CreateMenu();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 500 + i, ("entry of " + titles[i].substr(1)).c_str());
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), titles[i].c_str());
  }
  HWND w = top("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 400});
  SetFocus(w);
  RECT without{};
  GetClientRect(w, &without);
  ASSERT_TRUE(SetMenu(w, bar));
  RECT frame{}, client{};
  GetWindowRect(w, &frame);
  GetClientRect(w, &client);
  const int rows = (without.bottom - client.bottom) / GetSystemMetrics(SM_CYMENU);
  EXPECT_EQ(without.bottom - client.bottom, rows * GetSystemMetrics(SM_CYMENU));
  EXPECT_GT(rows, 1) << "the bar did not wrap";
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  const RECT on_bar{frame.left, origin.y - rows * GetSystemMetrics(SM_CYMENU), frame.right, origin.y};

  // Where each menu dropped down, opened with the keys along the bar.
  std::vector<RECT> opened(titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i)
    kit.expect_modal("popup_menu", "", "^entry of " + titles[i].substr(1) + "$",
                     modal_answer_t{0, "", [&, i](HWND popup) {
                       GetWindowRect(popup, &opened[i]);
                       kit.press(i + 1 < titles.size() ? VK_RIGHT : VK_ESCAPE);
                     }});
  kit.press(VK_F10);
  kit.pump_until_idle();
  ASSERT_TRUE(kit.unused_answers().empty());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    const RECT& r = opened[i];
    // Below a row of the bar, inside the frame's width: its title is just above its corner.
    EXPECT_TRUE(r.left >= on_bar.left && r.left < on_bar.right) << r.left << " is outside " << on_bar.left << ".." << on_bar.right;
    EXPECT_TRUE(r.top > on_bar.top && r.top <= on_bar.bottom && (r.top - on_bar.top) % GetSystemMetrics(SM_CYMENU) == 0)
        << r.top << " is not below a row of the bar (" << on_bar.top << ".." << on_bar.bottom << ")";
    // A click there, on the title, opens the same menu at the same place.
    RECT clicked{};
    kit.expect_modal("popup_menu", "", "^entry of " + titles[i].substr(1) + "$", modal_answer_t{0, "", [&](HWND popup) {
                       GetWindowRect(popup, &clicked);
                       kit.press(VK_ESCAPE);
                     }});
    const POINT title{r.left + 4, r.top - GetSystemMetrics(SM_CYMENU) / 2};
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(title.x, title.y)), HTMENU);
    kit.screen_down(title);
    kit.pump_until_idle();
    kit.screen_up(title);
    kit.pump_until_idle();
    EXPECT_TRUE(kit.unused_answers().empty()) << "a click on the title opened no menu";
    EXPECT_TRUE(EqualRect(&clicked, &r)) << "opened at " << clicked.left << "," << clicked.top << ", not at "
                                         << r.left << "," << r.top;
  }

  // Wide enough for all, the bar is one row again and the client area grows by the others.
  SetWindowPos(w, nullptr, 0, 0, 1000, 300, SWP_NOMOVE | SWP_NOZORDER);
  RECT wide_without{}, wide{};
  GetClientRect(w, &wide);
  SetMenu(w, nullptr);
  GetClientRect(w, &wide_without);
  EXPECT_EQ(wide_without.bottom - wide.bottom, GetSystemMetrics(SM_CYMENU));
  DestroyMenu(bar);
}

// ---- accelerators -----------------------------------------------------------------------------

TEST_F(menu_test, accelerators_match_keys_with_their_exact_modifiers) {
  HWND w = frame();
  record_commands(w);
  ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 200}, {FVIRTKEY, VK_F1, 201}, {0, 'x', 202},
                     {FVIRTKEY | FCONTROL | FSHIFT, 'S', 203}};
  HACCEL table = CreateAcceleratorTableA(entries, 4);
  ASSERT_NE(table, nullptr);

  struct case_t {
    std::vector<int> held;
    int key;
    int expected;  // command, or 0 for none
  } cases[] = {
      {{VK_CONTROL}, 'S', 200}, {{VK_CONTROL, VK_SHIFT}, 'S', 203}, {{}, 'S', 0},
      {{}, VK_F1, 201},         {{VK_SHIFT}, VK_F1, 0},              {{}, 'X', 202},
  };
  for (const auto& c : cases) {
    commands.clear();
    for (int k : c.held) kit.key_down(k);
    kit.press(c.key);
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) kit.key_up(*it);
    pump_with(w, table);
    if (c.expected) {
      ASSERT_EQ(commands.size(), 1u) << c.key;
      EXPECT_EQ(commands[0], MAKEWPARAM(static_cast<WORD>(c.expected), 1)) << c.key;
    } else {
      EXPECT_TRUE(commands.empty()) << c.key;
    }
  }
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  MSG m{w, WM_KEYDOWN, VK_F1, 0, 0, {}};
  EXPECT_EQ(TranslateAcceleratorA(w, table, &m), 0);
}

TEST_F(menu_test, an_accelerator_for_a_grayed_menu_entry_is_swallowed_after_wm_initmenu) {
  HWND w = frame();
  file_menu_t m;
  SetMenu(w, m.bar);
  int init = 0;
  handlers()[w] = [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_INITMENU) {
      ++init;
      EnableMenuItem(m.bar, id_save, MF_GRAYED);
    }
    if (msg == WM_COMMAND) commands.push_back(wp);
    return std::nullopt;
  };
  ACCEL entries[] = {{FVIRTKEY, VK_F12, static_cast<WORD>(id_save)}};
  HACCEL table = CreateAcceleratorTableA(entries, 1);
  MSG key{w, WM_KEYDOWN, VK_F12, 0, 0, {}};
  EXPECT_EQ(TranslateAcceleratorA(w, table, &key), 1);
  EXPECT_EQ(init, 1);
  EXPECT_TRUE(commands.empty());
  DestroyAcceleratorTable(table);
}

}  // namespace
