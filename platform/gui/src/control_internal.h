// Helpers shared by the standard controls: window extra slots, notifications, colours, edges.
#pragma once

#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"

#include <string>

namespace plat::controls {

// Every control class keeps its font and a pointer to its own state in the window extra bytes.
inline constexpr int font_slot = 0;
inline constexpr int state_slot = static_cast<int>(sizeof(LONG_PTR));
inline constexpr int image_slot = static_cast<int>(2 * sizeof(LONG_PTR));
inline constexpr int extra_bytes = static_cast<int>(3 * sizeof(LONG_PTR));

inline DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }
inline HFONT font_of(HWND hwnd) {
  auto f = reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, font_slot));
  return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

template <typename T>
T* state_of(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, state_slot));
}
// Creates the state on WM_NCCREATE and deletes it on WM_NCDESTROY.
template <typename T>
T* manage_state(HWND hwnd, UINT message) {
  if (message == WM_NCCREATE && !state_of<T>(hwnd)) SetWindowLongPtrA(hwnd, state_slot, reinterpret_cast<LONG_PTR>(new T));
  T* s = state_of<T>(hwnd);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, state_slot, 0);
    delete s;
    return nullptr;
  }
  return s;
}

std::string window_text(HWND hwnd);

// WM_COMMAND with the control's identifier and `code` to the parent.
void notify(HWND hwnd, WORD code);
// Asks the parent for the colours of a control (WM_CTLCOLOR*); its system colours otherwise.
HBRUSH control_brush(HWND hwnd, HDC dc, UINT message);
// Raised or sunken 3D edge of two pixels, inside `r`.
void draw_edge(HDC dc, const RECT& r, bool sunken);
void fill(HDC dc, const RECT& r, int sys_color);
// The tick of a checked check box, in the 13-pixel square whose corner is `left`, `top`; menus
// mark a checked entry with it too.
void draw_check_mark(HDC dc, int left, int top, COLORREF ink);
void frame_focus(HDC dc, RECT r);

// A label's text as shown and where its mnemonic is: "&x" marks x, "&&" is a literal '&'.
struct label_t {
  std::string shown;
  std::size_t mark = std::string::npos;  // byte offset of the marked character in `shown`
};
label_t parse_label(const std::string& text);
// The lower-case ASCII mnemonic of a control text, or 0.
char mnemonic_of(const std::string& text);
// DrawTextA of a label (prefix processing unless DT_NOPREFIX), the mnemonic underlined when
// the label fits on one line.
void draw_label(HDC dc, const std::string& text, RECT r, UINT format);

// Handles WM_ERASEBKGND (nothing to erase: painting covers the control), WM_PAINT and
// WM_PRINTCLIENT through `paint(HDC)`; false for other messages.
template <typename F>
bool paint_message(HWND hwnd, UINT message, WPARAM wparam, F&& paint, LRESULT* result) {
  switch (message) {
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      *result = 0;
      return true;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wparam));
      *result = 0;
      return true;
    default:
      return false;
  }
}

// Handles WM_SETFONT and WM_GETFONT for every control; false for other messages.
bool font_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT listbox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT combobox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT scrollbar_proc(HWND, UINT, WPARAM, LPARAM);

}  // namespace plat::controls
