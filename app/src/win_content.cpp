// Content rectangles of windows.
#include "win/content.h"

#include "win/window.h"

namespace win {

RECT content_rect_of(HWND hwnd) {
  RECT rect{};
  if (auto* content = dynamic_cast<content_t*>(find_window_by_handle(hwnd))) content->get_content_rect(rect);
  return rect;
}

}  // namespace win
