/*
 * Passes the object itself through the system's window enumerations as the callback argument, so
 * each window found reaches its on_window, where false ends the enumeration.
 */
#include "ox/window_enumerator.h"

namespace ox {

namespace {

BOOL forward(HWND hwnd, LPARAM enumerator) {
  return reinterpret_cast<window_enumerator_abc*>(enumerator)->on_window(hwnd) ? TRUE : FALSE;
}

}  // namespace

void window_enumerator_abc::enum_windows() { EnumWindows(&forward, reinterpret_cast<LPARAM>(this)); }

void window_enumerator_abc::enum_child_windows(HWND parent) {
  EnumChildWindows(parent, &forward, reinterpret_cast<LPARAM>(this));
}

}  // namespace ox
