// Locating: bringing an instance into view in the viewer of its page, with the viewers of the
// blocks around it opened under the preference "deep_locate", and cycling through the pages of a
// list of instances one request at a time.
#pragma once

#include "odb3/instance.h"
#include "plat/types.h"


namespace odb3 {
class context_t;
}

namespace doc {

class viewer_t;

// The page that shows the instance: up through "parent" (a wire through its first end point) to
// the first page; null when there is none or the instance is not inserted.
odb3::instance_t* page_of(odb3::instance_t* instance);
// Shows the viewer of the instance's page (its holders' first, outside in) and scrolls the
// instance into view; with deep and nested, opens the instance's own floating container. The
// viewer, or null when no open viewer shows the page.
viewer_t* locate_in_viewer(odb3::context_t* context, odb3::instance_t* instance, bool deep, bool nested);
// With "deep_locate"; false when nothing was shown or something failed.
bool locate_instance(odb3::context_t* context, odb3::instance_t* instance);
// Each call with the same list shows its next page (pages in creation order) with the list's
// instances on it in view. False for no context or a failure.
bool locate_instances(odb3::context_t* context, const odb3::instance_list_t& instances);
// Shows the window and every hidden window above it.
void show_window_chain(HWND hwnd);

}  // namespace doc
