// Windows whose content has a natural size: the window rectangle that shows it in full. Hosts
// that fit themselves to their content (floating containers, splitters, page strips) ask it.
#pragma once

#include "plat/types.h"

namespace win {

class content_t {
public:
  // The window rectangle (client origin at 0, 0, grown by the window's frame) for the content.
  virtual void get_content_rect(RECT& rect) = 0;  // slot 0
  virtual ~content_t() = default;
};

// The content rectangle of the window's object, or an empty one when it is none.
RECT content_rect_of(HWND hwnd);

}  // namespace win
