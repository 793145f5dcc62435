// Sub-menus: opened and closed by arrows, Enter, mnemonics, hovering and clicks, each prepared by
// WM_INITMENUPOPUP, with the chosen command returned or posted through any depth.
#include "plat/menu.h"
#include "wnd_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using namespace wnd_test;
using plat::wnd::modal_answer_t;

// Drives real menu tracking from inside: a test queues one script for each top-level popup it
// expects, then starts tracking with TrackPopupMenu or F10, and the script presses keys or moves
// the pointer while that popup is up. Scripts are used in the order they were queued, so they must
// be queued before tracking starts. Meanwhile the owner window's handler logs which menus were
// prepared and which commands arrived. The scripts only note what they see, such as the number of
// open menus, and most checks follow once tracking has returned.
constexpr UINT id_in = 301, id_out = 302, id_grid = 303, id_mm = 311, id_inch = 312;

// View: &Zoom > (&In, &Out, &Units > (&mm, &inch)), &Grid
struct view_menu_t {
  HMENU view = CreatePopupMenu();
  HMENU zoom = CreatePopupMenu();
  HMENU units = CreatePopupMenu();
  view_menu_t() {
    AppendMenuA(units, MF_STRING, id_mm, "&mm");
    AppendMenuA(units, MF_STRING, id_inch, "&inch");
    AppendMenuA(zoom, MF_STRING, id_in, "&In");
    AppendMenuA(zoom, MF_STRING, id_out, "&Out");
    AppendMenuA(zoom, MF_POPUP, reinterpret_cast<UINT_PTR>(units), "&Units");
    AppendMenuA(view, MF_POPUP, reinterpret_cast<UINT_PTR>(zoom), "&Zoom");
    AppendMenuA(view, MF_STRING, id_grid, "&Grid");
  }
  // Zoom and Units hang below View through MF_POPUP, so destroying View frees all three;
  // destroying them here as well would be a second free.
  ~view_menu_t() { DestroyMenu(view); }
};

// The open menu windows, the first one first.
std::vector<HWND> open_menus() {
  std::vector<HWND> out;
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "#menu_popup") == 0 && IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(l)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  // EnumWindows goes by z-order, not by depth. A sub-menu opens to the right of its parent, so
  // sorting by left edge puts the root first and the deepest menu last.
  std::sort(out.begin(), out.end(), [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.left < rb.left;
  });
  return out;
}

// A point in the middle of row `row` (rows of 19 pixels from y = 2, no separators).
POINT row_point(int row) { return POINT{30, 2 + 19 * row + 9}; }

class nested_menu_test : public window_test {
protected:
  void SetUp() override {
    window_test::SetUp();
    owner = top("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetFocus(owner);
    kit.pump_until_idle();
    // Returning nullopt leaves the message to its usual handling; the handler only listens.
    handlers()[owner] = [this](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
      if (m == WM_INITMENUPOPUP) prepared.push_back({reinterpret_cast<HMENU>(w), LOWORD(l)});
      if (m == WM_COMMAND) commands.push_back(LOWORD(w));
      return std::nullopt;
    };
  }
  // With TPM_RETURNCMD the result is the chosen id, or 0 for none; with flags 0 it is only TRUE or
  // FALSE and the id arrives as WM_COMMAND.
  BOOL track(HMENU menu, UINT flags = TPM_RETURNCMD) { return TrackPopupMenu(menu, flags, 100, 100, 0, owner, nullptr); }

  HWND owner = nullptr;
  // The menu and the low word of lParam: the position of the entry that opened it in its parent, 0
  // for a root popup.
  std::vector<std::pair<HMENU, WORD>> prepared;
  std::vector<WORD> commands;
};

TEST_F(nested_menu_test, arrows_open_and_close_levels_and_the_choice_comes_back_from_any_depth) {
  view_menu_t m;
  std::vector<std::size_t> depths;
  kit.expect_modal("popup_menu", "", "^Zoom\nGrid$", modal_answer_t{0, "", [&](HWND) {
                     kit.press(VK_DOWN);
                     kit.press(VK_RIGHT);  // Zoom opens with In selected
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());
                     // From In (0) over Out (1) to Units (2), which Enter opens rather than
                     // chooses.
                     kit.press(VK_DOWN);
                     kit.press(VK_DOWN);
                     kit.press(VK_RETURN);  // Units opens too
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());
                     // Left closes the deepest level alone, so the count goes from 3 to 2 and
                     // Units stays selected in Zoom for the Right below.
                     kit.press(VK_LEFT);
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());
                     kit.press(VK_RIGHT);
                     kit.press(VK_DOWN);
                     kit.press(VK_RETURN);  // inch
                   }});
  EXPECT_EQ(track(m.view), BOOL(id_inch));
  EXPECT_EQ(depths, (std::vector<std::size_t>{2, 3, 2}));
  using prep = std::pair<HMENU, WORD>;
  // Units is listed twice because it was closed and reopened: a menu is prepared at every opening,
  // not just the first. Its 2 is its position in Zoom.
  EXPECT_EQ(prepared, (std::vector<prep>{{m.view, 0}, {m.zoom, 0}, {m.units, 2}, {m.units, 2}}));
  EXPECT_TRUE(open_menus().empty());

  // Escape closes one level at a time; mnemonics open sub-menus and choose
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) {
                     // The mnemonic opens Zoom, making two menus; the first Escape leaves the root
                     // alone, the second ends tracking with nothing chosen.
                     kit.type_text("z");
                     kit.press(VK_ESCAPE);
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());
                     kit.press(VK_ESCAPE);
                   }});
  EXPECT_EQ(track(m.view), 0);
  // One letter per level: z opens Zoom, u opens Units, m chooses mm.
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND) { kit.type_text("zum"); }});
  EXPECT_EQ(track(m.view, 0), TRUE);  // without TPM_RETURNCMD the owner gets the command
  // The command is posted, so it reaches the handler only once the queue is pumped.
  kit.pump_until_idle();
  EXPECT_EQ(depths.back(), 1u);
  // The earlier choice of inch is absent: TPM_RETURNCMD returned it without sending a command.
  EXPECT_EQ(commands, std::vector<WORD>{id_mm});
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(nested_menu_test, the_pointer_opens_a_sub_menu_after_resting_and_a_click_opens_it_at_once) {
  view_menu_t m;
  std::vector<std::size_t> depths;
  RECT root_rect{}, sub_rect{};
  kit.expect_modal("popup_menu", "", "", modal_answer_t{0, "", [&](HWND root) {
                     kit.mouse_move(root, row_point(0));
                     // Still closed after 200 and open after 300 more, so the test holds for a
                     // hover delay anywhere between 200 and 500.
                     kit.run_for(200);
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());  // not yet
                     kit.run_for(300);
                     kit.pump_until_idle();
                     auto menus = open_menus();
                     depths.push_back(menus.size());
                     // Guards menus[1] below; a failed ASSERT leaves this script only, not the
                     // test.
                     ASSERT_EQ(menus.size(), 2u);
                     // The rectangles are taken now because the menu windows are gone once
                     // tracking returns.
                     GetWindowRect(root, &root_rect);
                     GetWindowRect(menus[1], &sub_rect);
                     kit.mouse_move(root, row_point(1));  // rests on Grid: Zoom's sub-menu closes
                     kit.run_for(500);
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());
                     kit.click(root, row_point(0));  // a click opens at once
                     kit.pump_until_idle();
                     depths.push_back(open_menus().size());
                     // The rightmost window, hence the sub-menu just opened.
                     HWND sub = open_menus().back();
                     kit.mouse_move(sub, row_point(1));
                     kit.click(sub, row_point(1));  // Out
                   }});
  EXPECT_EQ(track(m.view), BOOL(id_out));
  EXPECT_EQ(depths, (std::vector<std::size_t>{1, 2, 1, 2}));
  // The sub-menu overlaps its parent by 3 pixels: a root ending at x = 200 puts it at 197.
  EXPECT_EQ(sub_rect.left, root_rect.right - 3);  // beside its entry
  // The tops are equal because Zoom is the root's first row; an entry further down would not give
  // this.
  EXPECT_EQ(sub_rect.top, root_rect.top);
}

TEST_F(nested_menu_test, a_menu_bar_drop_down_opens_its_sub_menus_before_moving_along_the_bar) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu(), edit = CreatePopupMenu();
  AppendMenuA(recent, MF_STRING, 401, "&a.dsn");
  AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "&Recent");
  AppendMenuA(file, MF_STRING, 402, "E&xit");
  AppendMenuA(edit, MF_STRING, 403, "&Undo");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  SetMenu(owner, bar);
  kit.pump_until_idle();
  // One F10 runs through three popups, File, Edit and File again, so three scripts are queued in
  // that order.
  kit.expect_modal("popup_menu", "", "^Recent", modal_answer_t{0, "", [&](HWND) {
                     kit.press(VK_DOWN);
                     kit.press(VK_RIGHT);  // opens Recent instead of moving to Edit
                     kit.press(VK_LEFT);   // closes it
                     // With no sub-menu left to close, Left goes from File, the first entry, round
                     // to the last.
                     kit.press(VK_LEFT);   // now along the bar, wrapping to Edit
                   }});
  // Right on Undo, which has no sub-menu, moves along the bar and wraps from Edit back to File.
  kit.expect_modal("popup_menu", "", "^Undo", modal_answer_t{0, "", [&](HWND) { kit.press(VK_RIGHT); }});
  kit.expect_modal("popup_menu", "", "^Recent", modal_answer_t{0, "", [&](HWND) {
                     kit.press(VK_DOWN);
                     kit.press(VK_RIGHT);
                     kit.press(VK_RETURN);
                   }});
  kit.press(VK_F10);
  kit.pump_until_idle();
  EXPECT_EQ(commands, std::vector<WORD>{401});

  // with a drop-down open, the pointer moving onto another bar entry opens that one's instead
  POINT client{0, 0};
  ClientToScreen(owner, &client);
  // The bar lies directly above the client area, so half a bar height up from the client's top is
  // the middle of its single row.
  const int bar_middle = client.y - GetSystemMetrics(SM_CYMENU) / 2;
  kit.expect_modal("popup_menu", "", "^Recent", modal_answer_t{0, "", [&](HWND) {
                     kit.screen_move(POINT{client.x + 20, bar_middle});  // its own entry: stays
                     kit.screen_move(POINT{client.x + 70, bar_middle});
                   }});
  kit.expect_modal("popup_menu", "", "^Undo", modal_answer_t{0, "", [&](HWND) { kit.press(VK_ESCAPE); }});
  kit.press(VK_F10);
  kit.pump_until_idle();
  EXPECT_EQ(commands.size(), 1u);
  using prep = std::pair<HMENU, WORD>;
  // The first F10 gives the first five, with Recent prepared at both of its openings; the second
  // gives File and then Edit, reached by the pointer. Edit's 1 is its position on the bar.
  EXPECT_EQ(prepared,
            (std::vector<prep>{{file, 0}, {recent, 0}, {edit, 1}, {file, 0}, {recent, 0}, {file, 0}, {edit, 1}}));
  EXPECT_TRUE(kit.unused_answers().empty());
  // The bar is taken off the window first, so that the owner is not left with a destroyed menu;
  // DestroyMenu then frees File, Recent and Edit with it.
  SetMenu(owner, nullptr);
  DestroyMenu(bar);
}

}  // namespace
