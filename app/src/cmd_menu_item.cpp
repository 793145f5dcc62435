// Menu entries and menu regions.
#include "cmd/menu.h"

#include "plat/menu.h"

#include <algorithm>
#include <memory>

namespace cmd {

namespace {

// Keeps Win32 menu entries in step with the command objects that stand for them. A menu_item_t
// finds its entry by command id, so other entries may come and go around it, while a menu_region_t
// works by position, counted from a marker entry. A region is refilled by clear(), which drops the
// old entries and sets insert_position, and then by add_item() calls that each insert there and
// step on by one.
std::string without_mnemonics(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

// The state bits of an entry that a change of its text keeps.
constexpr UINT state_flags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_MENUBREAK | MF_MENUBARBREAK;

}  // namespace

menu_item_t::menu_item_t(const std::string& label_, const std::string& shortcut_, const std::string& function_,
                         const args_t& args_, HMENU menu_, int id_)
    : item_t(without_mnemonics(label_), function_, args_), label(label_), shortcut(shortcut_), menu(menu_), id(id_) {}

void menu_item_t::enable(bool enabled) {
  EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void menu_item_t::check(bool checked) {
  CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void menu_item_t::set_text(const std::string& text_) {
  std::string display;
  // The label stays in front of the new text: label "Undo" with text "Paste" gives "Undo Paste",
  // and an empty text brings back the label alone.
  if (!label.empty() && !text_.empty())
    display = label + " " + text_;
  else
    display = text_.empty() ? label : text_;
  // The stored text loses its ampersands, but the string for the menu keeps them, as Windows
  // underlines the letter after each.
  text = without_mnemonics(display);
  std::string shown = display;
  if (!shortcut.empty()) shown += "\t" + shortcut;
  // ModifyMenuA replaces the flags as a whole, so the present state is read first and passed back;
  // a greyed or checked entry would lose it otherwise.
  const UINT state = GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1)) return;  // the entry is gone with its menu
  ModifyMenuA(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_STRING | (state & state_flags),
              static_cast<UINT_PTR>(id), shown.c_str());
}

menu_region_t::menu_region_t(const std::string& function_, const args_t& args_, HMENU menu_, int marker_id_,
                             manager_t& manager_)
    : item_t(std::string(), function_, args_), menu(menu_), marker_id(marker_id_), manager(&manager_) {}

void menu_region_t::clear() {
  const int count = GetMenuItemCount(menu);
  int marker = -1;
  for (int position = 0; position < count; ++position) {
    if (GetMenuItemID(menu, position) == static_cast<UINT>(marker_id)) {
      marker = position;
      break;
    }
  }
  if (marker < 0) return;
  insert_position = marker + 1;
  // The region runs from the marker to the next separator or the end of the menu. Removing an
  // entry moves the later ones up, so the position stands still: with the marker at 2, entries at
  // 3 and 4 and a separator at 5, position 3 is removed twice and then holds the separator.
  while (insert_position < GetMenuItemCount(menu)) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(insert_position), MF_BYPOSITION);
    if (state == static_cast<UINT>(-1) || (state & MF_SEPARATOR)) break;
    if (!RemoveMenu(menu, static_cast<UINT>(insert_position), MF_BYPOSITION)) break;
  }
}

void menu_region_t::add_item(const std::string& text_, const std::string& shortcut, const std::string& function_,
                             const args_t& args_) {
  const int id = manager->next_id();
  auto entry = std::make_unique<menu_item_t>(text_, shortcut, function_, args_, menu, id);
  const std::string shown = entry->text;
  manager->insert(id, entry.get(), 0);
  // Given up only after insert() has returned, so an exception from it still frees the entry.
  entry.release();
  InsertMenuA(menu, static_cast<UINT>(insert_position), MF_BYPOSITION | MF_STRING, static_cast<UINT_PTR>(id),
              shown.c_str());
  ++insert_position;
}

}  // namespace cmd
