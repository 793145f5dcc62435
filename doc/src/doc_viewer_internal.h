// What the viewer's source files share.
#pragma once

#include <memory>

#include "doc/viewer.h"
#include "odb3/instance.h"
#include "plat/gdiplus.h"

namespace doc::detail {

bool straight_wires();
int wire_width();
void set_active_viewer(viewer_t* viewer);
// The preference "draw_grid" of the section "graphics".
bool grid_shown();
// Forgets the viewer's rendered page; every repaint request does.
void drop_page_cache(viewer_t* viewer);

// What a whole-window paint drew, kept for the paints it covers.
struct rendered_page_t {
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  RECT area{};      // window pixels covered, at the scroll position below
  pointd_t scroll;
  double zoom = 0;
  RECT client{};
  int grid = 0;     // the grid spacing, 0 without grid
  bool movable = false;  // serves other scroll positions (no stretched or drawn background)
};

// Passes changes of a page proxy (the viewer's page info) to the viewer; the graphic manager
// watches only the page shown.
class page_info_watch_t : public odb3::instance_observer_t {
public:
  explicit page_info_watch_t(viewer_t* viewer);
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;

private:
  viewer_t* viewer_;
};

}  // namespace doc::detail
