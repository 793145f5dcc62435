/*
 * Holds the base behaviour of a graphic and the proxy that reports insertions to the managers. A
 * graphic registers its instance on construction and passes selection, repaint and staleness on to
 * its manager. Managers of one context share one proxy, which exists while at least one of them is
 * attached. After reporting an insertion the proxy stays silent until its guard is cleared.
 */
#include "doc/graphic.h"

#include <map>

#include "odb3/context.h"

namespace doc {

graphic_t::graphic_t(graphic_manager_t* manager_, odb3::instance_t* instance_, const rectd_t& bounds_,
                     std::int32_t z_level_)
    : odb3::instance_observer_t(manager_->context()),
      manager(manager_),
      instance(instance_),
      bounds(bounds_),
      z_level(z_level_),
      serial(instance_->serial),
      hit_box(bounds_) {
  watch(instance);
}

void graphic_t::instance_removed(odb3::instance_t*) { mark_stale(); }

bool graphic_t::hit_test(const pointd_t&) { return false; }

bool graphic_t::intersects(const rectd_t&) { return false; }

void graphic_t::draw_hilite(ox::gdi::dc_t& dc) { dc.draw_rect(to_int_rect(bounds)); }

// The flag is set before the manager is told, so a nested call from selection_changed returns at
// once.
void graphic_t::select() {
  if (selected) return;
  selected = true;
  if (manager->selection_.insert(this).second) manager->selection_changed();
  invalidate();
}

void graphic_t::deselect() {
  if (!selected) return;
  selected = false;
  if (manager->selection_.erase(this)) manager->selection_changed();
  invalidate();
}

void graphic_t::invalidate() { manager->invalidate_rect(bounds); }

void graphic_t::mark_stale() { manager->mark_stale(); }

// The insert proxy.

namespace {
// Managers of different contexts are kept apart: each context has its own insertions.
std::map<odb3::context_t*, insert_notify_proxy_t*>& proxies() {
  // The map is never deleted, so it stays usable for managers destroyed at program exit.
  static auto* map = new std::map<odb3::context_t*, insert_notify_proxy_t*>;
  return *map;
}
}  // namespace

insert_notify_proxy_t::insert_notify_proxy_t(odb3::context_t* context)
    : odb3::instance_observer_t(context), context_(context) {
  watch_inserts(true);
}

insert_notify_proxy_t& insert_notify_proxy_t::attach(graphic_manager_t* manager) {
  insert_notify_proxy_t*& proxy = proxies()[manager->context()];
  if (!proxy) proxy = new insert_notify_proxy_t(manager->context());
  proxy->managers[manager->sequence] = manager;
  proxy->guard = false;
  return *proxy;
}

// While a delivery is running the proxy must not be deleted under its own loop; instance_inserted
// then does it at the end.
void insert_notify_proxy_t::detach(graphic_manager_t* manager) {
  auto found = proxies().find(manager->context());
  if (found == proxies().end()) return;
  insert_notify_proxy_t* proxy = found->second;
  proxy->managers.erase(manager->sequence);
  if (proxy->managers.empty() && !proxy->delivering_) {
    proxies().erase(found);
    delete proxy;
  }
}

insert_notify_proxy_t* insert_notify_proxy_t::find(odb3::context_t* context) {
  auto found = proxies().find(context);
  return found == proxies().end() ? nullptr : found->second;
}

// One report is enough until the next rebuild clears the guard: a hundred insertions in a row mark
// the managers stale once.
void insert_notify_proxy_t::instance_inserted(odb3::instance_t* instance) {
  if (guard) return;
  guard = true;
  delivering_ = true;
  // The loop runs over a copy because a manager may detach during it; the lookup by sequence skips
  // those that have gone.
  const auto targets = managers;
  for (const auto& [sequence, m] : targets)
    if (managers.count(sequence)) m->instance_inserted(instance);
  delivering_ = false;
  if (managers.empty()) {
    // The last manager went away during the delivery.
    proxies().erase(context_);
    delete this;
  }
}

}  // namespace doc
