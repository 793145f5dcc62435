// XOR feedback drawing and the member tests of the tools.
#include "doc_tool_feedback.h"

#include "doc/viewer.h"
#include "odb3/instance.h"
#include "plat/gdi.h"
#include "plat/window.h"

namespace doc {

namespace {

// A page DC set up for XOR outlines, released at the end of the scope.
class xor_dc_t {
public:
  explicit xor_dc_t(viewer_t* viewer) : viewer_(viewer) {
    // dc stays null here, which tells the callers to draw nothing and the destructor to restore
    // nothing.
    if (!viewer || !viewer->hwnd()) return;
    dc = viewer->get_page_dc();
    // Stock objects belong to the system, so the destructor only selects the old ones back and
    // deletes nothing.
    old_brush_ = SelectObject(dc, GetStockObject(NULL_BRUSH));
    old_pen_ = SelectObject(dc, GetStockObject(WHITE_PEN));
    old_rop_ = SetROP2(dc, R2_XORPEN);
  }
  ~xor_dc_t() {
    if (!dc) return;
    SetROP2(dc, old_rop_);
    SelectObject(dc, old_pen_);
    SelectObject(dc, old_brush_);
    viewer_->release_dc(dc);
  }
  // A copy would restore and release the same context twice.
  xor_dc_t(const xor_dc_t&) = delete;
  xor_dc_t& operator=(const xor_dc_t&) = delete;

  HDC dc = nullptr;

private:
  viewer_t* viewer_;
  HGDIOBJ old_brush_ = nullptr;
  HGDIOBJ old_pen_ = nullptr;
  int old_rop_ = 0;
};

}  // namespace

void xor_rectangles(viewer_t* viewer, const std::vector<rectd_t>& rects) {
  xor_dc_t x(viewer);
  if (!x.dc) return;
  // Rectangle leaves out the right and bottom edge: 10 to 20 outlines columns 10 to 19. Two equal
  // rectangles in one list cancel each other.
  for (const rectd_t& r : rects)
    Rectangle(x.dc, saturate_int(r.left), saturate_int(r.top), saturate_int(r.right), saturate_int(r.bottom));
}

void xor_lines(viewer_t* viewer, const std::vector<std::pair<pointd_t, pointd_t>>& lines) {
  xor_dc_t x(viewer);
  if (!x.dc) return;
  for (const auto& [a, b] : lines) {
    MoveToEx(x.dc, saturate_int(a.x), saturate_int(a.y), nullptr);
    // The end point is not drawn, so in a chain a-b, b-c the shared point is inverted once and
    // stays visible.
    LineTo(x.dc, saturate_int(b.x), saturate_int(b.y));
  }
}

bool flags_contain(const odb3::instance_t* instance, const char* word) {
  return instance && instance->has_member("flags") && instance->get_string("flags").find(word) != std::string::npos;
}

std::string member_text(const odb3::instance_t* instance, const std::string& member) {
  // The caller cannot tell a missing member from an empty one.
  return instance && instance->has_member(member) ? instance->get_string(member) : std::string();
}

// The high bit of the key state makes the value negative while the key is down. The state is that
// of the last message this thread took from its queue.
bool shift_down() { return GetKeyState(VK_SHIFT) < 0; }
bool ctrl_down() { return GetKeyState(VK_CONTROL) < 0; }
bool space_down() { return GetKeyState(VK_SPACE) < 0; }

}  // namespace doc
