// Window classes: module-local, global (CS_GLOBALCLASS) and system classes, with class extra
// storage. Names compare without regard to case, as Win32 does.
#include "wnd_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace plat::wnd {

namespace {

// Keeps the table of window classes in the shared state: registering, finding, describing,
// changing and removing them. RegisterClassExA, RegisterClassA and register_system_class all end
// in register_class, which checks the fields, refuses a clashing name, picks an atom and copies
// the description into a record of its own. Later calls reach that record through
// find_class_locked, by name or atom, or through the cls pointer of a window. The table is
// searched and changed under the state's mutex, which the callers of find_class_locked hold
// already.
bool same_name(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Integer atoms pass as a pointer value below 0x10000.
bool is_atom(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

}  // namespace

// Local classes of the module first, then global classes, then the system's.
std::shared_ptr<class_t> find_class_locked(LPCSTR name, HINSTANCE instance) {
  auto& classes = state().classes;
  auto matches = [&](const std::shared_ptr<class_t>& c) {
    if (is_atom(name)) return c->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    return same_name(c->name, name);
  };
  // This has to come before the first use of matches: a null name counts as an atom there and
  // would be compared as atom 0.
  if (!name) return nullptr;
  // Three passes, not one, so that the order of registration does not matter: a module's own
  // "Edit" is found before a global or system "Edit", even if it was added last.
  for (auto& c : classes)
    if (!c->global && !c->system && c->instance == instance && matches(c)) return c;
  for (auto& c : classes)
    if (c->global && matches(c)) return c;
  for (auto& c : classes)
    if (c->system && matches(c)) return c;
  return nullptr;
}

namespace {

// Returns the new atom, or 0 with the last error set. Nothing is added to the table until each
// check has passed, so a failed call leaves no half-made class behind.
ATOM register_class(const WNDCLASSEXA& wc, bool system) {
  if (!wc.lpszClassName || is_atom(wc.lpszClassName) || !*wc.lpszClassName ||
      wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 40960 || wc.cbWndExtra > 40960) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lk(state().mutex);
  auto& classes = state().classes;
  bool global = system || (wc.style & CS_GLOBALCLASS) != 0;
  for (auto& c : classes) {
    if (!same_name(c->name, wc.lpszClassName)) continue;
    // A program's class clashes with any global class of that name and with a local one of the
    // same instance. Two modules may each have a local "Pane", and a program may reuse a system
    // class's name, which then hides the system class from its own lookups. A system class clashes
    // only with another system class.
    bool clash = system ? c->system
                        : (c->global && global) || (c->global && !global) ||
                              (!c->global && !c->system && c->instance == wc.hInstance);
    if (clash) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  // Class atoms run from 0xC000 to 0xFFFF; one an unregistered class gave back is taken again, so
  // a program that registers and unregisters classes never runs out (the counter would wrap to 0).
  ATOM atom = 0;
  for (unsigned tries = 0; tries < 0x4000 && !atom; ++tries) {
    // The counter moves on even when the candidate is in use, so each turn tries another value.
    // The 0x4000 turns cover the whole range once: after 0xFFFF comes 0xC000 again.
    const ATOM candidate = state().next_atom;
    state().next_atom = candidate == 0xFFFF ? 0xC000 : static_cast<ATOM>(candidate + 1);
    if (std::none_of(classes.begin(), classes.end(), [&](const auto& c) { return c->atom == candidate; }))
      atom = candidate;
  }
  if (!atom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto c = std::make_shared<class_t>();
  c->name = wc.lpszClassName;
  c->atom = atom;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->cls_extra = wc.cbClsExtra;
  c->wnd_extra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->icon_small = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  // A menu name below 0x10000 is a number and not an address, so it must not be copied as a
  // string. The name stays empty then, and fill_info reports it as null.
  if (wc.lpszMenuName && !is_atom(wc.lpszMenuName)) c->menu_name = wc.lpszMenuName;
  c->global = global && !system;
  c->system = system;
  // The extra bytes start at zero, and the size of this vector is the bound that GetClassLongPtrA
  // and SetClassLongPtrA check offsets against.
  c->extra.assign(static_cast<std::size_t>(wc.cbClsExtra), 0);
  classes.push_back(c);
  return c->atom;
}

// The two strings are handed out as pointers into the class record, not as copies, so they hold
// only as long as that record lives.
void fill_info(const class_t& c, WNDCLASSEXA* wc) {
  wc->style = c.style;
  wc->lpfnWndProc = c.proc;
  wc->cbClsExtra = c.cls_extra;
  wc->cbWndExtra = c.wnd_extra;
  wc->hInstance = c.instance;
  wc->hIcon = c.icon;
  wc->hCursor = c.cursor;
  wc->hbrBackground = c.background;
  wc->lpszMenuName = c.menu_name.empty() ? nullptr : c.menu_name.c_str();
  wc->lpszClassName = c.name.c_str();
  wc->hIconSm = c.icon_small;
}

}  // namespace

namespace {
std::pair<HICON, HICON> g_program_icons;  // big, small; under the state's lock
}  // namespace

void set_program_icons(HICON big, HICON small) {
  std::lock_guard lk(state().mutex);
  g_program_icons = {big, small};
}

HICON program_icon(bool big) {
  std::lock_guard lk(state().mutex);
  return big ? g_program_icons.first : g_program_icons.second;
}

ATOM register_system_class(const WNDCLASSEXA& wc) { return register_class(wc, true); }

}  // namespace plat::wnd

using namespace plat::wnd;

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return register_class(*wc, false);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure has no small icon. Clearing the wider one first leaves hIconSm null, and
  // both forms then share the same checks.
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return register_class(ex, false);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
  std::lock_guard lk(state().mutex);
  auto c = find_class_locked(name, instance);
  // A system class is refused with the same error as an unknown name, so a program cannot take
  // away a class that other modules rely on.
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // Removes the record by pointer identity, so another class of the same name stays. Its atom is
  // free for register_class from here on.
  std::erase(state().classes, c);
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR name, WNDCLASSEXA* wc) {
  std::lock_guard lk(state().mutex);
  auto c = find_class_locked(name, instance);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  fill_info(*c, wc);
  // The atom serves as the TRUE answer: register_class gives none below 0xC000, so it cannot be
  // mistaken for FALSE.
  return c->atom;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc) {
  WNDCLASSEXA ex{};
  if (!GetClassInfoExA(instance, name, &ex) || !wc) return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = ex.lpszMenuName;
  wc->lpszClassName = ex.lpszClassName;
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  std::string name;
  {
    std::lock_guard lk(state().mutex);
    if (auto* w = find_locked(hwnd)) name = w->cls->name;
  }
  // An empty name means that the handle is not one of ours, since register_class refuses empty
  // class names. The desktop is asked next, after the lock has been released.
  if (name.empty()) {
    remote_window_t info;
    if (!is_remote(hwnd) || !desktop_remote_info(hwnd, &info)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = info.class_name;
  }
  if (!buffer || size <= 0) return 0;
  // One byte is held back for the terminator: "Button" with a size of 4 gives "But" and returns 3.
  // The size of 0 was refused above, so size - 1 is not negative.
  int n = static_cast<int>(std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1)));
  std::memcpy(buffer, name.data(), static_cast<std::size_t>(n));
  buffer[n] = 0;
  return n;
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& c = *w->cls;
  switch (index) {
    case GCL_STYLE: return c.style;
    case GCL_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCL_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCL_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCL_HICONSM: return reinterpret_cast<ULONG_PTR>(c.icon_small);
    default: break;
  }
  // The whole value must fit. With 12 extra bytes and an 8-byte ULONG_PTR, offset 4 passes and
  // offset 5 fails. The copy goes through memcpy because an offset need not be aligned.
  if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
    ULONG_PTR v;
    std::memcpy(&v, c.extra.data() + index, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

DWORD GetClassLongA(HWND hwnd, int index) { return static_cast<DWORD>(GetClassLongPtrA(hwnd, index)); }

// Changes the record that all windows of the class share, not just this window. The answer is the
// former value, so 0 can mean either a failure or a field that was 0.
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& c = *w->cls;
  ULONG_PTR old = 0;
  switch (index) {
    case GCL_STYLE: old = c.style; c.style = static_cast<UINT>(value); return old;
    case GCL_WNDPROC:
      old = reinterpret_cast<ULONG_PTR>(c.proc);
      c.proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GCL_HBRBACKGROUND:
      old = reinterpret_cast<ULONG_PTR>(c.background);
      c.background = reinterpret_cast<HBRUSH>(value);
      return old;
    case GCL_HCURSOR:
      old = reinterpret_cast<ULONG_PTR>(c.cursor);
      c.cursor = reinterpret_cast<HCURSOR>(value);
      return old;
    default: break;
  }
  if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= c.extra.size()) {
    std::memcpy(&old, c.extra.data() + index, sizeof old);
    std::memcpy(c.extra.data() + index, &value, sizeof value);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}
