// What the viewer's source files share.
#pragma once

#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc::detail {

bool straight_wires();
int wire_width();
void set_active_viewer(viewer_t* viewer);
// Forgets the viewer's rendered page; every repaint request does.
void drop_page_cache(viewer_t* viewer);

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
