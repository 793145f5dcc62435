// The animation control stands in for clip playback: it opens a clip file and shows nothing, so
// windows that carry one lay out and run as they would.
#include "commctrl_internal.h"

#include <cstdio>

namespace plat::commctrl {

LRESULT animate_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case ACM_OPENA: {
      auto path = reinterpret_cast<LPCSTR>(lparam);
      if (!path) return TRUE;  // closes the clip
      std::FILE* f = std::fopen(path, "rb");
      if (!f) return FALSE;
      std::fclose(f);
      return TRUE;
    }
    case ACM_PLAY:
    case ACM_STOP: return TRUE;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
