// A walk over windows with one per-window operation, for code that looks at every top-level
// window of the desktop (other instances included) or every descendant of a window.
#pragma once

#include "plat/window.h"

namespace ox {

class window_enumerator_abc {
public:
  virtual ~window_enumerator_abc() = default;

  // Receives each window; false ends the walk.
  virtual bool on_window(HWND hwnd) = 0;

  // Top-level windows of every process of the user, in z-order, topmost first (EnumWindows).
  void enum_windows();
  // Every descendant of the parent, depth first (EnumChildWindows).
  void enum_child_windows(HWND parent);
};

}  // namespace ox
