// What was drawn into the top-level stores reaching the presenter: each top-level window gathers
// the areas drawn since they were last presented, and the thread that drew them hands them over
// once per paint cycle, so that a run of paints (a pane laid out again, its children erased and
// painted one by one) sends each area of the screen once, not once per device context. A thread
// presents only what it drew: never a store another thread may be drawing into.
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

// Whether this thread drew something not presented yet.
thread_local bool t_damaged = false;

}  // namespace

void damage_locked(window_t* top, const RECT& area) {
  if (area.right <= area.left || area.bottom <= area.top || top->parent || !presenter_locked()) return;
  const DWORD tid = current_tid();
  // An area merges with one of the same thread's it overlaps or touches when the rectangle around
  // both holds no more pixels than the two apart.
  RECT r = area;
  auto& list = top->damage;
  std::size_t mine = 0;
  for (bool merged = true; merged;) {
    merged = false;
    mine = 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->tid != tid) continue;
      ++mine;
      const RECT both = bounds(it->area, r);
      if (area_of(both) <= area_of(it->area) + area_of(r)) {
        r = both;
        list.erase(it);
        merged = true;
        break;
      }
    }
  }
  if (mine >= most_areas) {
    for (auto it = list.begin(); it != list.end();)
      if (it->tid == tid) {
        r = bounds(r, it->area);
        it = list.erase(it);
      } else {
        ++it;
      }
  }
  list.push_back(damage_t{tid, r});
  t_damaged = true;
}

void forget_damage_locked(window_t* top) { top->damage.clear(); }

void present_damage() {
  if (!t_damaged) return;  // the common case, at every message handled
  t_damaged = false;
  const DWORD tid = current_tid();
  std::vector<std::pair<HWND, std::vector<RECT>>> drawn;
  presenter_if* presenter = nullptr;
  {
    std::lock_guard lk(state().mutex);
    presenter = presenter_locked();
    for (auto* t : state().top) {
      std::vector<RECT> areas;
      for (auto it = t->damage.begin(); it != t->damage.end();)
        if (it->tid == tid) {
          areas.push_back(it->area);
          it = t->damage.erase(it);
        } else {
          ++it;
        }
      if (areas.empty()) continue;
      if (t->store) cairo_surface_flush(t->store);
      drawn.emplace_back(t->hwnd, std::move(areas));
    }
  }
  if (presenter)
    for (const auto& [top, areas] : drawn) presenter->present_areas(top, areas);
}

bool damage_waiting() { return t_damaged; }

}  // namespace plat::wnd
