// Command routing: the handler set, the search for the handler of an id, keys, menu commands and
// menu pop-ups.
#include "win/command_window.h"

#include "cmd/item.h"
#include "cmd/manager.h"
#include "cmd/menu.h"

#include "plat/menu.h"

#include <set>
#include <vector>

namespace win {

namespace {

// Every live handler; made on first use and kept until exit, so handlers destroyed late still
// find it.
std::set<command_handler_t*>& handlers() {
  static auto* set = new std::set<command_handler_t*>;
  return *set;
}

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

command_handler_t::command_handler_t() { handlers().insert(this); }

command_handler_t::~command_handler_t() { handlers().erase(this); }

bool command_handler_t::has_command(int) { return false; }

void command_handler_t::update_command(int id, HMENU menu, int) {
  CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_UNCHECKED);
  EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_GRAYED);
}

void command_handler_t::execute_command(int) {}

command_handler_t* find_command_handler(int id, command_handler_t* first) {
  std::set<command_handler_t*> asked;
  if (first) {
    if (first->has_command(id)) return first;
    asked.insert(first);
  }
  for (HWND hwnd = GetFocus(); hwnd && IsWindow(hwnd); hwnd = GetParent(hwnd)) {
    auto* handler = dynamic_cast<command_handler_t*>(find_window_by_handle(hwnd));
    if (!handler || asked.count(handler)) continue;
    if (handler->has_command(id)) return handler;
    asked.insert(handler);
  }
  // Copied first: a has_command may make or destroy windows.
  const std::vector<command_handler_t*> all(handlers().begin(), handlers().end());
  command_handler_t* found = nullptr;
  int count = 0;
  for (command_handler_t* handler : all) {
    if (asked.count(handler) || !handlers().count(handler) || !handler->has_command(id)) continue;
    auto* window = dynamic_cast<window_t*>(handler);
    if (!window || !IsWindowEnabled(window->hwnd()) || !IsWindowVisible(window->hwnd())) continue;
    found = handler;
    ++count;
  }
  return count == 1 ? found : nullptr;
}

bool run_command(int id, command_handler_t* first) {
  if (id == 0) return false;
  command_handler_t* handler = find_command_handler(id, first);
  if (!handler) return false;
  handler->execute_command(id);
  return true;
}

bool update_menu_items(HMENU menu, command_handler_t* first, bool keep_unhandled) {
  for (int position = 0; position < GetMenuItemCount(menu); ++position) {
    const UINT id = GetMenuItemID(menu, position);
    if (id < static_cast<UINT>(cmd::manager_t::first_id) || id == static_cast<UINT>(-1)) continue;
    if (command_handler_t* handler = find_command_handler(static_cast<int>(id), first)) {
      handler->update_command(static_cast<int>(id), menu, position);
    } else if (!keep_unhandled) {
      CheckMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_UNCHECKED);
      EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_GRAYED);
      // An entry whose whole text its command writes (no label) shows its title meanwhile: never
      // nothing, nor what a window that no longer answers for it last wrote.
      auto* entry = dynamic_cast<cmd::menu_item_t*>(cmd::get_manager().get_item(static_cast<int>(id)));
      if (const std::string title = entry ? entry->get_arg("title", "") : ""; !title.empty() && entry->label.empty())
        entry->set_text(title);
    }
  }
  return true;
}

bool handle_accelerator_key(command_handler_t* handler, unsigned virtual_key, long) {
  std::uint32_t code = virtual_key & 0xFFFFu;
  if (key_down(VK_CONTROL)) code |= cmd::accel_ctrl;
  if (key_down(VK_MENU)) code |= cmd::accel_alt;
  if (key_down(VK_SHIFT)) code |= cmd::accel_shift;
  const int id = cmd::get_manager().find_accelerator(code);
  if (id == 0) return false;
  run_command(id, handler);
  return true;
}

bool handle_menu_command(command_handler_t* handler, WPARAM wparam, LPARAM) {
  // Codes 0 and 1 are menus and accelerators; anything else is a control telling its parent of
  // itself, whose control id may well equal some command id.
  if (HIWORD(wparam) > 1) return false;
  const int id = LOWORD(wparam);
  if (!cmd::get_manager().get_item(id)) return false;
  return run_command(id, handler);
}

bool update_menu_popup(command_handler_t* handler, HMENU menu, LPARAM lparam) {
  return update_menu_items(menu, handler, HIWORD(static_cast<DWORD_PTR>(lparam)) != 0);
}

}  // namespace win
