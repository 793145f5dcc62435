// What was drawn into the top-level stores reaching the presenter: each top-level window gathers
// the areas drawn since they were last presented, and they are handed over once per paint cycle,
// so that a run of paints (a pane laid out again, its children erased and painted one by one)
// sends each area of the screen once, not once per device context.
#include "wnd_internal.h"

#include <cairo.h>

#include <utility>

namespace plat::wnd {

namespace {

long area_of(const RECT& r) {
  return static_cast<long>(r.right - r.left) * static_cast<long>(r.bottom - r.top);
}

RECT bounds(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Beyond this many separate areas one rectangle around them all is cheaper to send.
constexpr std::size_t most_areas = 16;

}  // namespace

void damage_locked(window_t* top, const RECT& area) {
  if (area.right <= area.left || area.bottom <= area.top || top->parent || !presenter_locked()) return;
  // An area merges with one it overlaps or touches when the rectangle around both holds no more
  // pixels than the two apart.
  RECT r = area;
  auto& list = top->damage;
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = list.begin(); it != list.end(); ++it) {
      const RECT both = bounds(*it, r);
      if (area_of(both) <= area_of(*it) + area_of(r)) {
        r = both;
        list.erase(it);
        merged = true;
        break;
      }
    }
  }
  list.push_back(r);
  if (list.size() > most_areas) {
    RECT all = list.front();
    for (const RECT& d : list) all = bounds(all, d);
    list.assign(1, all);
  }
  state().damaged = true;
}

void forget_damage_locked(window_t* top) { top->damage.clear(); }

void present_damage() {
  std::vector<std::pair<HWND, std::vector<RECT>>> drawn;
  presenter_if* presenter = nullptr;
  if (!state().damaged.load()) return;  // the common case, at every message handled
  {
    std::lock_guard lk(state().mutex);
    if (!state().damaged.exchange(false)) return;
    presenter = presenter_locked();
    for (auto* t : state().top) {
      if (t->damage.empty()) continue;
      if (t->store) cairo_surface_flush(t->store);
      drawn.emplace_back(t->hwnd, std::move(t->damage));
      t->damage.clear();
    }
  }
  if (presenter)
    for (const auto& [top, areas] : drawn) presenter->present_areas(top, areas);
}

}  // namespace plat::wnd
