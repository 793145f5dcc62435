// What was drawn into the top-level stores reaching the presenter: each top-level window gathers
// the areas drawn since they were last presented, and the thread that drew them hands them over
// once per paint cycle, so that a run of paints (a pane laid out again, its children erased and
// painted one by one) sends each area of the screen once, not once per device context. A thread
// presents only what it drew: never a store another thread may be drawing into.
// What a thread draws outside any window procedure (a program building and laying out its
// windows call by call before its message loop runs) waits for the thread's next paint cycle, so
// that the calls of a layout are presented together; a thread that keeps calling the window
// system without taking a message presents it with the first call after most_damage_wait_ms.
#include "wnd_internal.h"

#include <cairo.h>

#include <utility>

namespace plat::wnd {

namespace {

long area_of(const RECT& r) {
  return static_cast<long>(r.right - r.left) * static_cast<long>(r.bottom - r.top);
}

// Beyond this many separate areas one rectangle around them all is cheaper to send.
constexpr std::size_t most_areas = 16;

// Whether this thread drew something not presented yet, and whether all of that waits from its
// own code outside any window procedure (left by defer_damage, not joined by a paint cycle).
thread_local bool t_damaged = false;
thread_local bool t_deferred = false;

}  // namespace

void damage_locked(window_t* top, const RECT& area) {
  if (area.right <= area.left || area.bottom <= area.top || top->parent || !presenter_locked()) return;
  const DWORD tid = current_tid();
  // An area merges with one of the same thread's it overlaps or touches when the rectangle around
  // both holds no more pixels than the two apart.
  RECT r = area;
  std::uint64_t since = now_ms();
  auto& list = top->damage;
  std::size_t mine = 0;
  for (bool merged = true; merged;) {
    merged = false;
    mine = 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->tid != tid) continue;
      ++mine;
      const RECT both = rect_union(it->area, r);
      if (area_of(both) <= area_of(it->area) + area_of(r)) {
        r = both;
        since = std::min(since, it->since);
        list.erase(it);
        merged = true;
        break;
      }
    }
  }
  if (mine >= most_areas) {
    for (auto it = list.begin(); it != list.end();)
      if (it->tid == tid) {
        r = rect_union(r, it->area);
        since = std::min(since, it->since);
        it = list.erase(it);
      } else {
        ++it;
      }
  }
  list.push_back(damage_t{tid, r, since});
  t_damaged = true;
}

void forget_damage_locked(window_t* top) { top->damage.clear(); }

void present_damage() {
  if (!t_damaged) return;  // the common case, at every message handled
  t_damaged = false;
  t_deferred = false;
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

void defer_damage() {
  if (!t_damaged) return;
  const DWORD tid = current_tid();
  bool overdue = false;
  {
    std::lock_guard lk(state().mutex);
    const std::uint64_t now = now_ms();
    for (auto* t : state().top)
      for (const auto& d : t->damage) overdue = overdue || (d.tid == tid && now - d.since >= most_damage_wait_ms);
  }
  if (overdue) present_damage();
  else t_deferred = true;
}

void damage_joins_paint_cycle() { t_deferred = false; }

void present_before_message() {
  if (t_deferred) defer_damage();  // presented when the message has been handled
  else present_damage();
}

bool damage_waiting() { return t_damaged; }

}  // namespace plat::wnd
