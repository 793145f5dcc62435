// Accelerator tables held in memory, and their translation into WM_COMMAND.
#include "menu_internal.h"

#include "plat/base.h"
#include "plat/keyboard_nav.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct accel_table_t {
  std::mutex mutex;
  std::map<HACCEL, std::vector<ACCEL>> tables;
  std::uintptr_t next = 0xAC000;
};

accel_table_t& accels() {
  static accel_table_t t;
  return t;
}

bool down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool matches(const ACCEL& a, const MSG& m) {
  if (a.fVirt & FVIRTKEY) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    if (a.key != static_cast<WORD>(m.wParam)) return false;
    return down(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && down(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
           down(VK_MENU) == ((a.fVirt & FALT) != 0);
  }
  // character entries match the typed character; Alt must agree, Shift and Control are in it
  if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
  return a.key == static_cast<WORD>(m.wParam) && ((m.message == WM_SYSCHAR) == ((a.fVirt & FALT) != 0));
}

}  // namespace

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& t = accels();
  std::lock_guard lk(t.mutex);
  t.next += 4;
  auto h = reinterpret_cast<HACCEL>(t.next);
  t.tables[h].assign(entries, entries + count);
  return h;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  auto& t = accels();
  std::lock_guard lk(t.mutex);
  return t.tables.erase(table) ? TRUE : FALSE;
}

int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!hwnd || !msg) return 0;
  std::vector<ACCEL> entries;
  {
    auto& t = accels();
    std::lock_guard lk(t.mutex);
    auto it = t.tables.find(table);
    if (it == t.tables.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    entries = it->second;
  }
  for (const ACCEL& a : entries) {
    if (!matches(a, *msg)) continue;
    // A command that is an entry of the window's menu goes through WM_INITMENU first, so the
    // owner can update states; a disabled entry swallows the key without a command.
    if (HMENU bar = GetMenu(hwnd); bar && plat::menu::find_command(bar, a.cmd, nullptr)) {
      SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
      plat::menu::item_t item;
      if (plat::menu::find_command(bar, a.cmd, &item) && !item.selectable()) return 1;
    }
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
