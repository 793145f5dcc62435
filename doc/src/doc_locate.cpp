// Locating instances in the open viewers, and the plug-in interface's locate and modified hooks.
#include "doc/locate.h"

#include "app/document.h"
#include "app/settings.h"
#include "doc/container.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/viewer.h"
#include "kiv/host.h"

#include "odb3/context.h"
#include "ox/crc32.h"
#include "plat/window.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace doc {

namespace {

// A document from outside may hold a parent cycle or absurd nesting: walks are bounded.
constexpr int max_walk = 1 << 16;
constexpr int max_nesting = 256;

// Remembers between calls of locate_instances() which list was shown last and which of its pages
// comes next.
struct cycle_t {
  std::uint32_t signature = 0;
  std::size_t index = 0;
} cycle;

bool deep_locate() { return app::preferences.items().get_bool("deep_locate", true); }

viewer_t* last_viewer_of_page(odb3::instance_t* page) {
  viewer_t* found = nullptr;
  for (viewer_t* viewer : all_viewers())
    if (viewer->root() == page) found = viewer;
  return found;
}

// Works from the outermost page inwards. The parent of the page is located first, with nested set,
// and in deep mode that opens a child viewer on it; this has to come before the search for our own
// page's viewer, which may not exist until then. The viewer is returned even if the instance has
// no graphic in it.
viewer_t* locate(odb3::context_t* context, odb3::instance_t* instance, bool deep, bool nested, int depth) {
  if (!context || !instance || !instance->inserted || depth > max_nesting) return nullptr;
  odb3::instance_t* page = page_of(instance);
  if (!page) return nullptr;
  if (page->has_member(page_base::parent))
    locate(context, page->get_instance(page_base::parent), deep, true, depth + 1);
  viewer_t* viewer = last_viewer_of_page(page);
  if (!viewer) return nullptr;
  show_window_chain(viewer->hwnd());
  if (graphic_t* graphic = viewer->find_graphic(instance)) {
    viewer->show_rect(graphic->bounds);
    if (deep && nested) open_child_viewer(viewer, graphic, false);
  }
  return viewer;
}

void hook_locate_instance(odb3::instance_t* instance) { locate_instance(odb3::get_context(), instance); }
void hook_locate_instances(const odb3::instance_list_t& instances) { locate_instances(odb3::get_context(), instances); }
bool hook_is_modified() { return app::is_document_modified(); }

// Initialising this constant installs the hooks before they can be asked for by hand; the value
// itself has no use.
const bool hooks_installed = [] {
  kiv::document_hooks_t hooks;
  hooks.locate_instance = &hook_locate_instance;
  hooks.locate_instances = &hook_locate_instances;
  hooks.is_modified = &hook_is_modified;
  kiv::set_document_hooks(hooks);
  return true;
}();

}  // namespace

// Climbs by parent, and from a segment by its first end, until a page is met. A removed instance
// on the way, or one without a parent member, gives null.
odb3::instance_t* page_of(odb3::instance_t* instance) {
  for (int step = 0; instance && instance->inserted && step < max_walk; ++step) {
    if (instance->is_kind_of(page_base::class_name)) return instance;
    if (instance->is_kind_of(segment_base::class_name))
      instance = instance->get_instance(segment_base::first);
    else if (instance->has_member(object_base::parent))
      instance = instance->get_instance(object_base::parent);
    else
      return nullptr;
  }
  return nullptr;
}

viewer_t* locate_in_viewer(odb3::context_t* context, odb3::instance_t* instance, bool deep, bool nested) {
  return locate(context, instance, deep, nested, 0);
}

bool locate_instance(odb3::context_t* context, odb3::instance_t* instance) {
  try {
    return locate_in_viewer(context, instance, deep_locate(), false) != nullptr;
  } catch (...) {
    return false;
  }
}

// Shows one page per call and moves on when called again with the same list: with three pages the
// index runs 0, 1, 2, 0. A different list, or the same one in another order, starts over at the
// first page.
bool locate_instances(odb3::context_t* context, const odb3::instance_list_t& instances) {
  if (!context) return false;
  try {
    const bool deep = deep_locate();
    std::map<odb3::instance_t*, std::set<odb3::instance_t*>, odb3::instance_order_t> pages;
    ox::crc32_t crc;
    for (odb3::instance_t* instance : instances) {
      // A null entry counts as serial 0 in the checksum and belongs to no page.
      const std::uint32_t serial = instance ? instance->serial : 0;
      const std::uint8_t bytes[4] = {std::uint8_t(serial), std::uint8_t(serial >> 8), std::uint8_t(serial >> 16),
                                     std::uint8_t(serial >> 24)};
      crc.update(bytes, sizeof bytes);
      if (odb3::instance_t* page = page_of(instance)) pages[page].insert(instance);
    }
    if (crc.value() != cycle.signature) {
      cycle.signature = crc.value();
      cycle.index = 0;
    }
    // Must come before the modulo below, which would otherwise divide by zero.
    if (pages.empty()) return true;
    // The same list may now span fewer pages than last time. With the index at 2 and two pages
    // left, this call shows nothing and the index becomes 1.
    if (cycle.index < pages.size()) {
      auto entry = pages.begin();
      std::advance(entry, static_cast<std::ptrdiff_t>(cycle.index));
      if (viewer_t* viewer = locate_in_viewer(context, entry->first, deep, false)) {
        // Inside out, so the first graphic sets all sides; if none is found, right stays negative
        // and nothing is scrolled to.
        rectd_t box{999999.0, 999999.0, -999999.0, -999999.0};
        for (odb3::instance_t* instance : entry->second) {
          graphic_t* graphic = viewer->find_graphic(instance);
          if (!graphic) continue;
          box.left = std::min(box.left, graphic->bounds.left);
          box.top = std::min(box.top, graphic->bounds.top);
          box.right = std::max(box.right, graphic->bounds.right);
          box.bottom = std::max(box.bottom, graphic->bounds.bottom);
        }
        if (box.right > 0) viewer->show_rect(box);
      }
    }
    // Moves on even when the page has no viewer, so such a page does not hold up the round.
    cycle.index = (cycle.index + 1) % pages.size();
    return true;
  } catch (...) {
    return false;
  }
}

void show_window_chain(HWND hwnd) {
  // The hidden windows from this one up, shown from the top down.
  std::vector<HWND> chain;
  // Stops at the first window that is already visible.
  for (HWND h = hwnd; h && IsWindow(h) && !IsWindowVisible(h) && chain.size() < max_nesting; h = GetParent(h))
    chain.push_back(h);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ShowWindow(*it, SW_SHOW);
}

}  // namespace doc
