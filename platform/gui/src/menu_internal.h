// Menu objects behind HMENU handles, shared by the menu calls, popup tracking and accelerators.
#pragma once

#include "plat/menu.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat::menu {

inline constexpr UINT type_mask = MF_SEPARATOR | MF_POPUP | MF_OWNERDRAW | MF_BITMAP;
inline constexpr UINT state_mask =
    MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT | MF_MENUBREAK | MF_MENUBARBREAK;

struct item_t {
  UINT type = 0;   // MF_SEPARATOR, MF_POPUP, MF_OWNERDRAW, or 0 for a string
  UINT state = 0;  // MF_GRAYED, MF_CHECKED, ...
  UINT id = 0;
  HMENU sub = nullptr;
  std::string text;
  ULONG_PTR data = 0;  // owner-drawn item data

  bool separator() const { return (type & MF_SEPARATOR) != 0; }
  bool popup() const { return (type & MF_POPUP) != 0; }
  bool selectable() const { return !separator() && !(state & (MF_GRAYED | MF_DISABLED)); }
};

// A snapshot of one menu's entries, taken under the lock so that callers can send messages.
std::vector<item_t> items_of(HMENU menu);
bool is_popup_menu(HMENU menu);
// The entry with a command id, searched through sub-menus; false when there is none.
bool find_command(HMENU menu, UINT id, item_t* out);

// What a popup opened from a menu bar knows of the bar, and how it left it.
struct bar_link_t {
  int index = 0;                      // the bar entry the popup belongs to
  std::function<int(POINT)> entry_at;  // the bar entry at a screen point, or -1
  std::optional<int> next;             // on leaving: the entry to open instead (may run past
                                       // either end of the bar, which wraps it)
};

// Runs a popup modally and returns the chosen id (0: none). A popup opened from a bar leaves
// for another entry with Left or Right, or when the pointer moves onto it, setting `bar->next`.
UINT track_popup(HMENU menu, UINT flags, int x, int y, HWND owner, UINT position, bar_link_t* bar);
// Where a mnemonic '&x' marks an entry's label, lower case; 0 without one.
char mnemonic_of(const std::string& text);
// Whether a window is one level of a popup that drops down from a menu bar (false for context
// menus and for windows that are no menu).
bool drops_from_bar(HWND hwnd);

}  // namespace plat::menu
