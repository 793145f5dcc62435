// Menus as data: entries, sub-menus, states, and the menu bar of a top-level window.
#include "menu_internal.h"

#include "plat/base.h"
#include "wnd_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace plat::menu {

namespace {

// One menu's own entries. A sub-menu is not nested here: its entry holds only a handle, looked up
// again in the table, so that handle may outlive the menu it names.
struct menu_t {
  // Records which create call made the menu; whether an entry opens a sub-menu is a separate
  // matter, answered by item_t::popup().
  bool popup = false;
  std::vector<item_t> items;
};

// One mutex guards every menu and its entries. Functions ending in _locked expect the caller to
// hold it; the public calls take it themselves, and since std::mutex is not recursive, calling one
// of those with it held would deadlock.
struct table_t {
  std::mutex mutex;
  std::map<HMENU, std::unique_ptr<menu_t>> menus;
  // Raised by 4 before each use, so the first handle is 0x4D004. Handles of destroyed menus are
  // not handed out again, which lets a stale one be recognised by its absence from the map.
  std::uintptr_t next = 0x4D000;
};

table_t& table() {
  static table_t t;
  return t;
}

// The pointer stays good while other menus come and go, as the map owns each menu through a
// unique_ptr, but only as long as the mutex is held.
menu_t* find_locked(HMENU m) {
  auto it = table().menus.find(m);
  return it == table().menus.end() ? nullptr : it->second.get();
}

HMENU create(bool popup) {
  auto& t = table();
  std::lock_guard lk(t.mutex);
  t.next += 4;
  auto h = reinterpret_cast<HMENU>(t.next);
  t.menus[h] = std::make_unique<menu_t>();
  t.menus[h]->popup = popup;
  return h;
}

// Destroys a menu and, recursively, the sub-menus its entries name. An unknown handle is ignored.
void destroy_locked(HMENU m) {
  auto it = table().menus.find(m);
  if (it == table().menus.end()) return;
  // The menu leaves the map before its sub-menus are visited, so a handle that leads back to it
  // finds nothing and the recursion ends; owned keeps the entries alive for the loop.
  auto owned = std::move(it->second);
  table().menus.erase(it);
  for (auto& i : owned->items)
    if (i.popup()) destroy_locked(i.sub);
}

// Where an entry lives: its menu and index. By command the search goes depth first through
// sub-menus, as callers update nested entries through the bar's handle.
struct place_t {
  menu_t* menu = nullptr;
  std::size_t index = 0;
};

// By position only m itself is searched; the descent is for commands. The depth limit stops the
// search if menus contain each other. An empty place means either a dead handle or no such entry,
// so callers needing the difference ask find_locked again.
place_t locate_locked(HMENU m, UINT position, UINT flags, int depth = 0) {
  menu_t* menu = find_locked(m);
  if (!menu || depth > 32) return {};
  if (flags & MF_BYPOSITION) {
    if (position >= menu->items.size()) return {};
    return {menu, position};
  }
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    const auto& it = menu->items[i];
    // Nested entries win over later siblings: with a first sub-menu holding command 2 and a plain
    // command 2 after it, the nested one is found.
    if (it.popup()) {
      if (auto p = locate_locked(it.sub, position, flags, depth + 1); p.menu) return p;
      // a sub-menu entry may also be addressed by its handle as the command
      if (reinterpret_cast<std::uintptr_t>(it.sub) == position) return {menu, i};
    } else if (!it.separator() && it.id == position) {
      return {menu, i};
    }
  }
  return {};
}

// What item and text mean depends on flags: item is a sub-menu handle for a popup and otherwise a
// command, while text is kept as a raw pointer for owner-drawn entries, ignored for bitmaps and
// copied as a string for the rest.
item_t make_item(UINT flags, UINT_PTR item, LPCSTR text) {
  item_t it;
  it.type = flags & type_mask;
  it.state = flags & state_mask;
  if (it.popup()) it.sub = reinterpret_cast<HMENU>(item);
  else it.id = static_cast<UINT>(item);
  if (it.separator()) it.id = 0;
  else if (it.type & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(text);
  else if (!(it.type & MF_BITMAP) && text) it.text = text;
  return it;
}

// Returns false so that a BOOL function can set the error and leave in one statement.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

bool valid_item_locked(const item_t& it) {
  return !it.popup() || (it.sub && find_locked(it.sub));
}

// Shared by RemoveMenu and DeleteMenu, which differ only in whether the sub-menu dies with its
// entry; after RemoveMenu its handle stays usable.
BOOL remove(HMENU m, UINT position, UINT flags, bool destroy_sub) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, position, flags);
  if (!p.menu) return fail(find_locked(m) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  // Copied because the erase ends the entry's life, while its sub-menu handle is still needed
  // afterwards.
  item_t it = p.menu->items[p.index];
  p.menu->items.erase(p.menu->items.begin() + static_cast<std::ptrdiff_t>(p.index));
  if (destroy_sub && it.popup()) destroy_locked(it.sub);
  return TRUE;
}

}  // namespace

// Hands out a copy, so callers can draw or send messages without holding the mutex. An unknown
// handle looks the same as an empty menu.
std::vector<item_t> items_of(HMENU m) {
  std::lock_guard lk(table().mutex);
  menu_t* menu = find_locked(m);
  return menu ? menu->items : std::vector<item_t>{};
}

bool is_popup_menu(HMENU m) {
  std::lock_guard lk(table().mutex);
  menu_t* menu = find_locked(m);
  return menu && menu->popup;
}

// A null out just tests for the command; out is left untouched when nothing is found.
bool find_command(HMENU m, UINT id, item_t* out) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, id, MF_BYCOMMAND);
  if (!p.menu) return false;
  if (out) *out = p.menu->items[p.index];
  return true;
}

}  // namespace plat::menu

using namespace plat::menu;

HMENU CreateMenu() { return create(false); }
HMENU CreatePopupMenu() { return create(true); }

BOOL DestroyMenu(HMENU m) {
  std::lock_guard lk(table().mutex);
  if (!find_locked(m)) return fail(ERROR_INVALID_HANDLE);
  destroy_locked(m);
  return TRUE;
}

BOOL IsMenu(HMENU m) {
  std::lock_guard lk(table().mutex);
  return find_locked(m) != nullptr;
}

// A new popup entry must name a live menu other than m itself. A command that is not found is no
// error: the entry then goes to the end of m.
BOOL InsertMenuA(HMENU m, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  std::lock_guard lk(table().mutex);
  menu_t* menu = find_locked(m);
  if (!menu) return fail(ERROR_INVALID_HANDLE);
  item_t it = make_item(flags, item, text);
  if (!valid_item_locked(it) || it.sub == m) return fail(ERROR_INVALID_PARAMETER);
  std::size_t at = menu->items.size();
  if (flags & MF_BYPOSITION) {
    // Positions past the end are clamped, which is how AppendMenuA's 0xFFFFFFFF lands at index 3
    // of a three-entry menu.
    at = std::min<std::size_t>(position, menu->items.size());
  } else if (place_t p = locate_locked(m, position, MF_BYCOMMAND); p.menu) {
    // by command: before that entry, in whichever menu holds it
    p.menu->items.insert(p.menu->items.begin() + static_cast<std::ptrdiff_t>(p.index), it);
    return TRUE;
  }
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), it);
  return TRUE;
}

BOOL AppendMenuA(HMENU m, UINT flags, UINT_PTR item, LPCSTR text) {
  return InsertMenuA(m, 0xFFFFFFFFu, flags | MF_BYPOSITION, item, text);
}

BOOL ModifyMenuA(HMENU m, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, position, flags);
  if (!p.menu) return fail(find_locked(m) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  item_t it = make_item(flags, item, text);
  // Checked before anything is destroyed, so a rejected change leaves the old entry and its
  // sub-menu as they were.
  if (!valid_item_locked(it)) return fail(ERROR_INVALID_PARAMETER);
  item_t& old = p.menu->items[p.index];
  // a sub-menu replaced by something else is destroyed with the entry, as it was owned by it
  if (old.popup() && old.sub != it.sub) destroy_locked(old.sub);
  old = it;
  return TRUE;
}

BOOL RemoveMenu(HMENU m, UINT position, UINT flags) { return remove(m, position, flags, false); }
BOOL DeleteMenu(HMENU m, UINT position, UINT flags) { return remove(m, position, flags, true); }

UINT GetMenuState(HMENU m, UINT id, UINT flags) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, id, flags);
  if (!p.menu) return 0xFFFFFFFFu;
  const item_t& it = p.menu->items[p.index];
  UINT bits = it.state | it.type;
  if (it.popup()) {
    menu_t* sub = find_locked(it.sub);
    // For a sub-menu the entry count sits above the low byte of flags: three entries give 0x300
    // plus those flags. The cap of 255 keeps the count within one byte.
    UINT count = sub ? static_cast<UINT>(std::min<std::size_t>(sub->items.size(), 255)) : 0;
    return (count << 8) | (bits & 0xFF);
  }
  return bits;
}

// The enable argument carries both the addressing mode and the new state; with neither MF_GRAYED
// nor MF_DISABLED set, the entry becomes enabled. Returns the earlier bits, or 0xFFFFFFFF if there
// is no such entry.
UINT EnableMenuItem(HMENU m, UINT id, UINT enable) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, id, enable);
  if (!p.menu) return 0xFFFFFFFFu;
  item_t& it = p.menu->items[p.index];
  UINT old = it.state & (MF_GRAYED | MF_DISABLED);
  it.state = (it.state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU m, UINT id, UINT check) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, id, check);
  if (!p.menu) return 0xFFFFFFFFu;
  item_t& it = p.menu->items[p.index];
  DWORD old = it.state & MF_CHECKED;
  it.state = (it.state & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

int GetMenuItemCount(HMENU m) {
  std::lock_guard lk(table().mutex);
  menu_t* menu = find_locked(m);
  // -1 tells a dead handle from an empty menu, which gives 0.
  if (!menu) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return static_cast<int>(menu->items.size());
}

UINT GetMenuItemID(HMENU m, int position) {
  std::lock_guard lk(table().mutex);
  menu_t* menu = find_locked(m);
  if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size())
    return 0xFFFFFFFFu;
  const item_t& it = menu->items[static_cast<std::size_t>(position)];
  // A separator yields 0, the id make_item gives it.
  return it.popup() ? 0xFFFFFFFFu : it.id;
}

HMENU GetSubMenu(HMENU m, int position) {
  std::lock_guard lk(table().mutex);
  menu_t* menu = find_locked(m);
  if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size())
    return nullptr;
  const item_t& it = menu->items[static_cast<std::size_t>(position)];
  return it.popup() ? it.sub : nullptr;
}

int GetMenuStringA(HMENU m, UINT item, LPSTR buffer, int max_count, UINT flags) {
  std::lock_guard lk(table().mutex);
  place_t p = locate_locked(m, item, flags);
  if (!p.menu) return 0;
  const std::string& text = p.menu->items[p.index].text;
  // Without a usable buffer the full length is returned, excluding the terminator, so a caller can
  // size one.
  if (!buffer || max_count <= 0) return static_cast<int>(text.size());
  // One byte is kept for the terminator: "Open" with max_count 3 copies "Op" and returns 2.
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(max_count - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

HMENU GetMenu(HWND hwnd) {
  namespace wnd = plat::wnd;
  std::lock_guard lk(wnd::state().mutex);
  wnd::window_t* w = wnd::find_locked(hwnd);
  if (!w || w->is_child()) return nullptr;
  // A top-level window's id field holds its menu handle, stored there by SetMenu; this is why
  // child windows are turned away first.
  return reinterpret_cast<HMENU>(w->id);
}

// A null m takes the bar away. The previous menu is not destroyed, so it remains the caller's to
// free.
BOOL SetMenu(HWND hwnd, HMENU m) {
  namespace wnd = plat::wnd;
  if (m && !IsMenu(m)) return fail(ERROR_INVALID_HANDLE);
  {
    // Scoped so the window lock is released before SetWindowPos runs; IsMenu was likewise called
    // earlier, so the menu and window mutexes are not held together.
    std::lock_guard lk(wnd::state().mutex);
    wnd::window_t* w = wnd::find_locked(hwnd);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (w->is_child()) return fail(ERROR_INVALID_PARAMETER);
    w->id = reinterpret_cast<LONG_PTR>(m);
  }
  // the bar's height moves the client area
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) return fail(ERROR_INVALID_WINDOW_HANDLE);
  // Nothing moves or resizes; SWP_FRAMECHANGED alone has the frame worked out anew. The bar
  // tracking relies on this to show a change of the pressed entry.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}
