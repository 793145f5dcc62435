// Helpers of the common controls: per-window state in the extra bytes, WM_NOTIFY, painting.
#pragma once

#include "plat/commctrl.h"
#include "plat/gdi.h"

#include <string>

namespace plat::commctrl {

// Each class keeps a pointer to its state in the first extra slot.
inline constexpr int extra_bytes = static_cast<int>(sizeof(LONG_PTR));

template <typename T>
T* state_of(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, 0));
}
// Creates the state on WM_NCCREATE and deletes it on WM_NCDESTROY (then returns null).
template <typename T>
T* manage_state(HWND hwnd, UINT message) {
  if (message == WM_NCCREATE && !state_of<T>(hwnd)) SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(new T));
  T* s = state_of<T>(hwnd);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, 0, 0);
    delete s;
    return nullptr;
  }
  return s;
}

// Sends WM_NOTIFY with the control's id to its parent; `header` is filled in.
LRESULT notify(HWND hwnd, NMHDR& header, UINT code);
LRESULT notify(HWND hwnd, UINT code);

void fill(HDC dc, const RECT& r, int sys_color);
void draw_edge(HDC dc, const RECT& r, bool sunken);
void draw_text(HDC dc, const std::string& text, RECT r, UINT format);

void register_class(const char* name, WNDPROC proc);

// The standard toolbar images STD_CUT .. STD_PRINT as one strip of square images of `size`
// pixels on the `key` colour, which marks what is not part of an image.
inline constexpr int standard_image_count = 15;
HBITMAP standard_images(int size, COLORREF key);

LRESULT progress_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT status_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT tab_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT ipaddress_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT animate_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT listview_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT richedit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT tooltip_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT toolbar_proc(HWND, UINT, WPARAM, LPARAM);

}  // namespace plat::commctrl
