// Cursors: the system cursors, program cursors from bundled art, and the current cursor.
#pragma once

#include "plat/window.h"

#include <cstddef>
#include <cstdint>

// System cursor ids, passed to LoadCursorA as integer resources.
#define OX_SYSTEM_CURSOR(n) reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n))
#define IDC_ARROW OX_SYSTEM_CURSOR(32512)
#define IDC_IBEAM OX_SYSTEM_CURSOR(32513)
#define IDC_WAIT OX_SYSTEM_CURSOR(32514)
#define IDC_CROSS OX_SYSTEM_CURSOR(32515)
#define IDC_UPARROW OX_SYSTEM_CURSOR(32516)
#define IDC_SIZENWSE OX_SYSTEM_CURSOR(32642)
#define IDC_SIZENESW OX_SYSTEM_CURSOR(32643)
#define IDC_SIZEWE OX_SYSTEM_CURSOR(32644)
#define IDC_SIZENS OX_SYSTEM_CURSOR(32645)
#define IDC_SIZEALL OX_SYSTEM_CURSOR(32646)
#define IDC_NO OX_SYSTEM_CURSOR(32648)
#define IDC_HAND OX_SYSTEM_CURSOR(32649)
#define IDC_APPSTARTING OX_SYSTEM_CURSOR(32650)

inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A system cursor when `instance` is null and `name` is an IDC_ id; otherwise a program cursor
// registered under `name` (case-insensitive). The same name gives the same handle every time.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Returns the previous cursor; null hides the cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace plat::cursor {

// Makes a program cursor loadable by name from the bytes of a cursor file bundled with the
// program. False when the bytes hold no cursor; a name registered again is replaced.
bool register_art(const char* name, const void* data, std::size_t size);
// The system cursor id of a handle from LoadCursorA, or 0 for program cursors: presenters map
// these to their own shapes.
std::uintptr_t system_id(HCURSOR cursor);

}  // namespace plat::cursor
