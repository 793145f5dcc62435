// Creation and destruction of windows with the Win32 message order, the window tree and the
// window's own data (longs, extra bytes, text).
#include "menu_bar_hooks.h"
#include "wnd_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

namespace plat::wnd {

// The instance's number above the serial: other instances tell its windows from their own by it.
HWND make_handle_locked() {
  // The instance fills the upper 32 bits and the serial is shifted by 4: instance 3 with serial 1
  // gives 0x300000010. is_remote relies on this layout.
  auto instance = static_cast<std::uintptr_t>(desktop_instance());
  auto serial = state().next_handle++;
  return reinterpret_cast<HWND>((instance << 32) | (serial << 4));
}

// Gives the live list itself, front window first, chosen by w->parent. A window must therefore be
// taken out of its list before its parent changes.
std::vector<window_t*>& siblings_locked(window_t* w) {
  return w->parent ? w->parent->children : state().top;
}

void remove_from_z_locked(window_t* w) { std::erase(siblings_locked(w), w); }

// Gives stamps that strictly rise within this process. They come from the system's monotonic
// clock, so stamps taken by different processes on one machine can be compared.
std::int64_t z_clock() {
  static std::atomic<std::int64_t> last{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  std::int64_t previous = last.load();
  std::int64_t stamp = 0;
  // If another thread has stored a stamp meanwhile, the exchange fails and reloads previous, and
  // the stamp is worked out again. With last at 100 and the clock also at 100, the result is 101.
  do stamp = std::max(ns, previous + 1);
  while (!last.compare_exchange_weak(previous, stamp));
  return stamp;
}

namespace {

// Places w behind `after` (HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a sibling).
// Top-level windows keep WS_EX_TOPMOST ones in front of the others.
void place_z_locked(window_t* w, HWND after) {
  auto& list = siblings_locked(w);
  // w leaves the list before any iterator is taken, since the erase would invalidate them; it also
  // means that w cannot be found as its own anchor.
  std::erase(list, w);
  // The style bit changes before topmost is read below, so that the window lands in the group it
  // now belongs to.
  if (!w->parent) {
    if (after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
  }
  bool topmost = !w->parent && (w->ex_style & WS_EX_TOPMOST);
  // The border between the topmost group and the rest. In a list of children the first entry
  // already matches, so first_plain is the front of the list and HWND_TOP puts a child there.
  auto first_plain = std::find_if(list.begin(), list.end(), [](window_t* s) {
    return s->parent || !(s->ex_style & WS_EX_TOPMOST);
  });
  // The bottom for a topmost window is the end of the topmost group, not of the whole list.
  if (after == HWND_BOTTOM) {
    list.insert(topmost ? first_plain : list.end(), w);
    return;
  }
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list.insert(topmost ? list.begin() : first_plain, w);
    return;
  }
  auto it = std::find_if(list.begin(), list.end(), [&](window_t* s) { return s->hwnd == after; });
  // An anchor that is not among the siblings is treated like HWND_TOP.
  if (it == list.end()) {
    list.insert(topmost ? list.begin() : first_plain, w);
    return;
  }
  // Starts directly behind the anchor, then moves to the group border if needed. In the list T1,
  // T2, P1 with two topmost windows, a plain window placed behind T1 goes in after T2, and a
  // topmost one placed behind P1 goes in before P1.
  auto pos = it + 1;
  if (!w->parent) {  // never let a plain window in among topmost ones, nor the reverse
    if (topmost && pos > first_plain) pos = first_plain;
    if (!topmost && pos < first_plain) pos = first_plain;
  }
  list.insert(pos, w);
}

}  // namespace

// A top-level window also takes its stamp: the time now at the top, minus the time now at the
// bottom, and just below the window it is placed behind.
void insert_z_locked(window_t* w, HWND after) {
  // The window must be in its place first, because the stamp may be derived from the neighbour in
  // front of it.
  place_z_locked(w, after);
  if (w->parent) return;
  // Negated, the stamp lies below every stamp taken directly from the clock, and a window sent to
  // the bottom later gets a lower one than those sent before it.
  if (after == HWND_BOTTOM) {
    w->z_stamp = -z_clock();
    return;
  }
  auto& list = state().top;
  const auto at = std::find(list.begin(), list.end(), w);
  // Behind a named window the stamp is one less than that of the window in front: 500 there gives
  // 499 here. In the merge with other processes the window thus stays close behind its neighbour.
  w->z_stamp = at != list.begin() && after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST
                   ? (*(at - 1))->z_stamp - 1
                   : z_clock();
}

window_t* top_level_of_locked(window_t* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// True only when the window and each of its ancestors are visible; a hidden parent hides its whole
// subtree.
bool visible_chain_locked(const window_t* w) {
  for (; w; w = w->parent)
    if (!w->visible()) return false;
  return true;
}

// Each client rectangle is relative to the parent's client area, so the origins add up along the
// chain. A child's client area at (10, 20) in a top-level window whose client area starts at (104,
// 123) lies at (114, 143) on the screen.
POINT client_origin_screen_locked(const window_t* w) {
  POINT p{w->client.left, w->client.top};
  for (auto* p2 = w->parent; p2; p2 = p2->parent) {
    p.x += p2->client.left;
    p.y += p2->client.top;
  }
  return p;
}

RECT window_rect_screen_locked(const window_t* w) {
  RECT r = w->rect;
  // A top-level window's rectangle is in screen coordinates already; a child's must be moved by
  // its parent's client origin.
  if (w->parent) {
    POINT o = client_origin_screen_locked(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

RECT client_rect_screen_locked(const window_t* w) {
  POINT o = client_origin_screen_locked(w);
  return RECT{o.x, o.y, o.x + (w->client.right - w->client.left),
              o.y + (w->client.bottom - w->client.top)};
}

// WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so a test for a nonzero result would
// also accept a plain border.
bool has_caption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// The space that the frame, the caption and a one-row menu take from each side. A sizing frame
// with a caption gives 4 at the left, right and bottom and 4 + 19 = 23 at the top; a menu raises
// the top to 42.
RECT nc_insets(DWORD style, DWORD ex_style, bool menu) {
  int frame = 0;
  // One frame kind applies, the widest that the styles ask for; the client and static edges below
  // are added to it.
  if (style & WS_THICKFRAME)
    frame = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    frame = GetSystemMetrics(SM_CXBORDER);
  if (ex_style & WS_EX_CLIENTEDGE) frame += GetSystemMetrics(SM_CXEDGE);
  if (ex_style & WS_EX_STATICEDGE) frame += GetSystemMetrics(SM_CXBORDER);
  RECT in{frame, frame, frame, frame};
  if (has_caption(style))
    in.top += GetSystemMetrics((ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  if (menu && !(style & WS_CHILD)) in.top += GetSystemMetrics(SM_CYMENU);
  return in;
}

int menu_bar_height_locked(const window_t* w, LONG window_width) {
  // For a child, id is a control number and not a menu handle, so it must not reach bar_height.
  if (w->is_child() || w->id == 0) return 0;
  // The bar is measured for the width between the frames: a 200 pixel window with a 4 pixel sizing
  // frame gives 192.
  const RECT frame = nc_insets(w->style, w->ex_style, false);
  return plat::menu::bar_height(reinterpret_cast<HMENU>(w->id),
                                static_cast<int>(std::max<LONG>(0, window_width - frame.left - frame.right)));
}

RECT window_insets_locked(const window_t* w, LONG window_width) {
  RECT in = nc_insets(w->style, w->ex_style, false);
  in.top += menu_bar_height_locked(w, window_width);
  return in;
}

// Takes the insets and then the scroll bars off the window rectangle. A 200x100 window at the
// origin with a sizing frame, a caption and no menu has the client area {4, 23, 196, 96}; a
// vertical scroll bar moves the right edge to 179.
RECT compute_client_locked(const window_t* w, const RECT& rect) {
  RECT in = window_insets_locked(w, rect.right - rect.left);
  RECT c{rect.left + in.left, rect.top + in.top, rect.right - in.right, rect.bottom - in.bottom};
  if (w->style & WS_VSCROLL) c.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (w->style & WS_HSCROLL) c.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window too small for its frame gets an empty client area instead of one with crossed edges.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return c;
}

// The maximised size and position let the frame hang over the screen's edges: a 4 pixel frame on a
// 1280x1024 screen gives 1288x1032 at (-4, -4).
MINMAXINFO default_min_max_info(const window_t* w) {
  MINMAXINFO m{};
  RECT in = nc_insets(w->style, w->ex_style, false);
  int frame = in.left;
  m.ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN) + 2 * frame,
                      GetSystemMetrics(SM_CYSCREEN) + 2 * frame};
  m.ptMaxPosition = POINT{-frame, -frame};
  m.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  m.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  return m;
}

namespace {

void notify_parents(HWND child, UINT event) {
  HWND parent = nullptr;
  LONG_PTR id = 0;
  {
    // What the messages need is copied under the lock, and the messages are sent after it is
    // released, since a handler may call back into the window functions.
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(child);
    if (!w || !w->is_child() || (w->ex_style & WS_EX_NOPARENTNOTIFY)) return;
    parent = w->parent->hwnd;
    id = w->id;
  }
  // Every ancestor hears of it, up to the top-level window or one that asks not to pass it on.
  while (parent) {
    SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(event), static_cast<WORD>(id)),
                 reinterpret_cast<LPARAM>(child));
    // The parent is looked up again because its handler may have destroyed or reparented it.
    std::lock_guard lk(state().mutex);
    auto* p = find_locked(parent);
    if (!p || !p->is_child() || (p->ex_style & WS_EX_NOPARENTNOTIFY)) break;
    parent = p->parent->hwnd;
  }
}

// Parents come before their children, the order in which DestroyWindow sends WM_DESTROY.
void collect_preorder_locked(window_t* w, std::vector<HWND>& out) {
  out.push_back(w->hwnd);
  for (auto* c : w->children) collect_preorder_locked(c, out);
}

// Children come before their parent, the order of WM_NCDESTROY and of freeing.
void collect_postorder_locked(window_t* w, std::vector<HWND>& out) {
  for (auto* c : w->children) collect_postorder_locked(c, out);
  out.push_back(w->hwnd);
}

// Drops a window from every table once its WM_NCDESTROY has been handled.
void free_window(HWND hwnd) {
  // Declared outside the locked block, so if this is the last reference, the window is destroyed
  // only after the mutex has been released.
  window_ptr keep;
  {
    std::lock_guard lk(state().mutex);
    auto& s = state();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return;
    keep = it->second;
    auto* w = keep.get();
    for (auto* c : w->children) c->parent = nullptr;  // already freed (post-order)
    w->children.clear();
    remove_from_z_locked(w);
    // Code that still holds a shared pointer, such as CreateWindowExA during its messages, learns
    // from this flag that the window is gone.
    w->dead = true;
    w->cls->windows--;
    // Timers and queued messages go with the window, so that none is left to name a handle that no
    // longer exists.
    std::erase_if(s.timers, [&](const wnd_timer_t& t) { return t.hwnd == hwnd; });
    if (w->queue)
      std::erase_if(w->queue->posted, [&](const posted_t& p) { return p.msg.hwnd == hwnd; });
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.capture == hwnd) s.capture = nullptr;
    if (s.active == hwnd) s.active = nullptr;
    if (s.tracking.hwnd == hwnd) s.tracking = tracking_t{};
    if (s.last_click_hwnd == hwnd) s.last_click_hwnd = nullptr;
    free_store_locked(w);
    s.windows.erase(it);
  }
}

// The next window to activate when `gone` stops being active: its owner, else the topmost
// visible, enabled top-level window of the same thread.
HWND next_to_activate(HWND gone) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(gone);
  // If the window is already gone, the calling thread stands in for its thread.
  DWORD tid = w ? w->tid : current_tid();
  if (w && w->owner) {
    auto* o = find_locked(w->owner);
    // Its owner, also while hidden with its group, which comes back to it.
    if (o && (o->visible() || o->hidden_with_owner) && o->enabled() && !o->destroying) return o->hwnd;
  }
  // The list runs from front to back, so the first match is the topmost one.
  for (auto* t : state().top)
    if (t->hwnd != gone && t->tid == tid && t->visible() && t->enabled() && !t->destroying)
      return t->hwnd;
  return nullptr;
}

}  // namespace

}  // namespace plat::wnd

using namespace plat::wnd;

// Builds the record and enters it in the tables under the lock, then sends WM_GETMINMAXINFO (not
// to children), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE and WM_MOVE without it, and shows
// the window last. A handler may destroy the window at each of these steps, hence the repeated
// checks; wp keeps the record readable throughout.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  // Fetched before the lock is taken, because current_queue locks the state mutex itself when it
  // makes a new queue.
  auto queue = current_queue();
  auto wp = std::make_shared<window_t>();
  window_t* w = wp.get();
  bool want_visible = (style & WS_VISIBLE) != 0;
  HWND hwnd = nullptr;
  {
    std::lock_guard lk(state().mutex);
    auto cls = find_class_locked(class_name, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    window_t* p = nullptr;
    // A child needs a living parent in this process: find_locked knows no windows of other
    // instances.
    if (style & WS_CHILD) {
      p = find_locked(parent);
      if (!p) {
        SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
        return nullptr;
      }
    } else if (parent && parent != HWND_MESSAGE) {
      auto* o = find_locked(parent);
      if (!o) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // The owner is a top-level window in each case; when a child is passed, its root takes the
      // role.
      w->owner = top_level_of_locked(o)->hwnd;
    }
    hwnd = make_handle_locked();
    w->hwnd = hwnd;
    w->tid = queue->tid;
    w->queue = queue;
    w->cls = cls;
    w->proc = cls->proc;
    // The window starts hidden, and ShowWindow makes it visible at the end, once the creation
    // messages have been handled.
    w->style = style & ~WS_VISIBLE;
    if (!(style & (WS_CHILD | WS_POPUP))) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
    w->ex_style = ex_style;
    w->instance = instance;
    // Holds the menu handle of a top-level window or the control number of a child.
    w->id = reinterpret_cast<LONG_PTR>(menu);
    w->extra.assign(static_cast<std::size_t>(cls->wnd_extra), 0);
    w->parent = p;
    if (window_name) w->text = window_name;
    cls->windows++;

    // Default placement: overlapped windows cascade over the work area; children and pop-ups
    // get 0 until someone lays them out.
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    if (x == CW_USEDEFAULT) {
      if (overlapped) {
        // Each step is 19 + 4 = 23 pixels. Eight windows go from 0 to 161, and the ninth starts at
        // 0 again. A default x replaces the given y too.
        int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
        x = y = step * (state().cascade++ % 8);
      } else {
        x = y = 0;
      }
    }
    if (width == CW_USEDEFAULT) {
      if (overlapped) {
        // A default width sets the height as well, 960x768 on the headless screen, whatever height
        // was passed.
        width = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
        height = GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
      } else {
        width = height = 0;
      }
    }
    // Reached with a default height beside an explicit width.
    if (height == CW_USEDEFAULT) height = 0;
    x = clamp_position(x);
    y = clamp_position(y);
    width = clamp_extent(width);
    height = clamp_extent(height);
    w->rect = RECT{x, y, x + width, y + height};
    w->normal = w->rect;
    w->client = compute_client_locked(w, w->rect);
    // The handle must be in the table before the first message, since call_proc finds the
    // procedure through it.
    state().windows[hwnd] = wp;
    // A new child lies below its older siblings (so template order is z-order from the top);
    // a new top-level window comes to the front.
    if (p) p->children.push_back(w);
    else insert_z_locked(w, HWND_TOP);
  }

  // CREATESTRUCTA lists height before width and y before x. The style is the caller's own, still
  // with WS_VISIBLE if it was given.
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                   window_name, class_name, ex_style};
  if (!(style & WS_CHILD)) {
    MINMAXINFO mmi;
    {
      std::lock_guard lk(state().mutex);
      mmi = default_min_max_info(w);
    }
    send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    std::lock_guard lk(state().mutex);
    // Of the handler's answer only the largest tracking size is used here, and only for windows
    // with a sizing frame or a caption. The default limit on the headless screen is 1292x1036.
    if (!w->dead && ((style & WS_THICKFRAME) || has_caption(w->style))) {
      w->rect.right = w->rect.left + std::min<LONG>(w->rect.right - w->rect.left, mmi.ptMaxTrackSize.x);
      w->rect.bottom = w->rect.top + std::min<LONG>(w->rect.bottom - w->rect.top, mmi.ptMaxTrackSize.y);
      w->normal = w->rect;
      // Keeps the sizes that WM_NCCREATE and WM_CREATE will report in step with the limited
      // rectangle.
      cs.cx = w->rect.right - w->rect.left;
      cs.cy = w->rect.bottom - w->rect.top;
    }
  }
  // A refused WM_NCCREATE is undone with WM_NCDESTROY alone, as WM_CREATE was never sent. The
  // window may already have been destroyed by its handler, in which case nothing is left to free.
  if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (IsWindow(hwnd)) {
      send(hwnd, WM_NCDESTROY);
      free_window(hwnd);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  RECT r;
  {
    std::lock_guard lk(state().mutex);
    r = w->rect;
  }
  // The rectangle goes in as the window's and comes back as its client area, which replaces the
  // one computed at the start.
  send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  {
    std::lock_guard lk(state().mutex);
    if (w->dead) return nullptr;
    w->client = r;
  }
  // Here the full destruction runs, WM_DESTROY included. The error code is set afterwards, so that
  // the handlers called on the way cannot overwrite it.
  if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  RECT client, wr;
  {
    std::lock_guard lk(state().mutex);
    client = w->client;
    wr = w->rect;
  }
  // WM_SIZE carries the size of the client area and WM_MOVE its origin, not those of the whole
  // window.
  send(hwnd, WM_SIZE, SIZE_RESTORED,
       MAKELPARAM(static_cast<WORD>(client.right - client.left), static_cast<WORD>(client.bottom - client.top)));
  POINT origin{client.left, client.top};
  (void)wr;
  send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
  // The parents hear of the child only after its own messages are done; their handlers may destroy
  // it too, hence the check that follows.
  notify_parents(hwnd, WM_CREATE);
  if (!IsWindow(hwnd)) return nullptr;
  if (want_visible) {
    int cmd = SW_SHOW;
    // When both styles are given, maximising wins.
    if (style & WS_MAXIMIZE) cmd = SW_SHOWMAXIMIZED;
    else if (style & WS_MINIMIZE) cmd = SW_SHOWMINIMIZED;
    ShowWindow(hwnd, cmd);
  }
  if (!(style & WS_CHILD)) desktop_publish();
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Works in stages: notify the parents, destroy the owned windows, hide, hand on focus, activation
// and capture, then send WM_DESTROY from the top down and WM_NCDESTROY from the bottom up. The
// messages go out without the lock, so the window is looked up again between stages.
BOOL DestroyWindow(HWND hwnd) {
  bool child = false, was_visible = false, was_active = false;
  std::vector<HWND> owned;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the thread that created a window may destroy it.
    if (w->tid != current_tid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that calls DestroyWindow again for the same window gets TRUE at once, and the
    // running call finishes the work.
    if (w->destroying) return TRUE;
    w->destroying = true;
    child = w->is_child();
    was_visible = w->visible();
    was_active = state().active == hwnd;
    // Collected now and destroyed later, because each destruction changes the list walked here.
    for (auto* t : state().top)
      if (t->owner == hwnd) owned.push_back(t->hwnd);
    // Where the top-level window gives the focus back to, when it was in what goes: the parent
    // that held it takes its place (an in-place editor's list), unless that is the top-level window.
    if (child) {
      window_t* top = top_level_of_locked(w);
      // Climbs from the remembered focus window; meeting w on the way means that the focus was in
      // w or below it.
      for (auto* f = find_locked(top->last_focus); f; f = f->parent)
        if (f == w) {
          top->last_focus = w->parent != top ? w->parent->hwnd : nullptr;
          break;
        }
    }
  }
  if (child) notify_parents(hwnd, WM_DESTROY);
  for (HWND o : owned) DestroyWindow(o);
  if (was_visible)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  focus_lost_by_subtree(hwnd);
  // Asked a second time because destroying the owned windows or hiding this one can have made it
  // active in the meantime.
  if (was_active || GetActiveWindow() == hwnd) {
    HWND next = next_to_activate(hwnd);
    if (next) activate(next, WA_ACTIVE, true);
    else activate(nullptr, WA_INACTIVE, false);
  }
  release_capture_of_subtree(hwnd);

  std::vector<HWND> pre, post;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    // A handler called above may have finished the destruction, which counts as success.
    if (!w) return TRUE;
    collect_preorder_locked(w, pre);
  }
  // The walk uses copied handles, and a window that an earlier handler has removed is skipped.
  // Marking each one first turns a DestroyWindow call from its handler into a no-op.
  for (HWND h : pre) {
    {
      std::lock_guard lk(state().mutex);
      if (auto* d = find_locked(h)) d->destroying = true;
      else continue;
    }
    send(h, WM_DESTROY);
  }
  {
    // The tree is collected afresh, since WM_DESTROY handlers may have added or removed children.
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return TRUE;
    collect_postorder_locked(w, post);
  }
  // Each window is freed right after its WM_NCDESTROY, children before their parent.
  for (HWND h : post) {
    if (!IsWindow(h)) continue;
    send(h, WM_NCDESTROY);
    free_window(h);
  }
  if (!child) desktop_publish();
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  if (find_locked(hwnd)) return TRUE;
  // A handle of another instance is never in the local table, so the desktop registry is asked.
  if (is_remote(hwnd)) return desktop_remote_info(hwnd, nullptr) ? TRUE : FALSE;
  return FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  // Climbs from hwnd, so a descendant at any depth counts, but a window is not its own child.
  for (; w && w->parent; w = w->parent)
    if (w->parent->hwnd == parent) return TRUE;
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A child gives its parent and a pop-up its owner. An overlapped window gives null, even when it
  // has an owner.
  if (w->is_child()) return w->parent->hwnd;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND SetParent(HWND child, HWND new_parent) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(child);
  auto* p = new_parent ? find_locked(new_parent) : nullptr;
  if (!w || (new_parent && !p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Refuses a new parent that is the window itself or lies below it; the tree would become a loop,
  // and the walks up the parents would not end.
  for (auto* a = p; a; a = a->parent)
    if (a == w) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  HWND old = w->parent ? w->parent->hwnd : GetDesktopWindow();
  // Must come before the parent changes, because the list to remove from is chosen by it.
  remove_from_z_locked(w);
  w->parent = p;
  if (p) {
    w->style |= WS_CHILD;
    w->style &= ~WS_POPUP;
    // The window becomes the front child, unlike a newly created one, which goes behind its
    // siblings.
    p->children.insert(p->children.begin(), w);
  } else {
    w->style &= ~WS_CHILD;
    insert_z_locked(w, HWND_TOP);
  }
  return old;
}

// GA_PARENT and GA_ROOT follow parents only, while GA_ROOTOWNER also climbs from owner to owner.
// It stops at the last window that still exists.
HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent->hwnd : GetDesktopWindow();
    case GA_ROOT: return top_level_of_locked(w)->hwnd;
    case GA_ROOTOWNER: {
      auto* t = top_level_of_locked(w);
      while (t->owner) {
        auto* o = find_locked(t->owner);
        if (!o) break;
        t = o;
      }
      return t->hwnd;
    }
    default: return nullptr;
  }
}

// A fixed handle whose upper half is 0, so is_remote does not take it for another instance's
// window.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x10010)); }

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The list runs from front to back: GW_HWNDNEXT goes one window further down, GW_HWNDPREV one
  // up, and both give null at the ends.
  auto& sib = siblings_locked(w);
  auto it = std::find(sib.begin(), sib.end(), w);
  switch (relation) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front()->hwnd;
    case GW_OWNER: return w->owner;
    case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front()->hwnd;
    case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back()->hwnd;
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : (*(it + 1))->hwnd;
    case GW_HWNDPREV: return (it == sib.begin() || it == sib.end()) ? nullptr : (*(it - 1))->hwnd;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) {
  // Null and the desktop both stand for the list of top-level windows.
  if (!hwnd || hwnd == GetDesktopWindow()) {
    std::lock_guard lk(state().mutex);
    return state().top.empty() ? nullptr : state().top.front()->hwnd;
  }
  return GetWindow(hwnd, GW_CHILD);
}

namespace {

// Copies the handles so that callbacks can run without the lock; a thread id of 0 takes the
// windows of all threads.
std::vector<HWND> local_top_levels(DWORD only_tid = 0) {
  std::lock_guard lk(state().mutex);
  std::vector<HWND> out;
  for (auto* w : state().top)
    if (!w->destroying && (!only_tid || w->tid == only_tid)) out.push_back(w->hwnd);
  return out;
}

// An entry of the merged z-order. For a local window EnumWindows checks again that it still
// exists.
struct stamped_t {
  HWND hwnd;
  std::int64_t z_stamp;
  bool local;
};

// The top-level windows of every process of the user in one z-order: each process's list keeps
// its own order, and the lists are merged by their windows' stamps (this process first on a tie).
std::vector<stamped_t> all_top_levels() {
  // The first list is this process's own, and each remote process adds one more.
  std::vector<std::vector<stamped_t>> lists(1);
  {
    std::lock_guard lk(state().mutex);
    for (auto* w : state().top)
      if (!w->destroying) lists[0].push_back({w->hwnd, w->z_stamp, true});
  }
  std::uintptr_t pid = 0;
  for (auto& r : desktop_remote_windows()) {  // grouped by process
    const auto owner = reinterpret_cast<std::uintptr_t>(r.hwnd) >> 32;
    // A new list starts whenever the upper half of the handle changes. This works only while the
    // remote windows arrive grouped; the size test covers the first of them.
    if (lists.size() == 1 || owner != pid) lists.emplace_back();
    pid = owner;
    lists.back().push_back({r.hwnd, r.z_stamp, false});
  }
  std::vector<stamped_t> out;
  std::vector<std::size_t> next(lists.size(), 0);
  for (;;) {
    // Each round takes the highest stamp among the lists' heads. Local stamps 50 and 10 with a
    // remote 30 come out as 50, 30, 10. The strict comparison lets the earlier list win a tie, and
    // best stays at lists.size() once all lists are used up.
    std::size_t best = lists.size();
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (next[i] < lists[i].size() &&
          (best == lists.size() || lists[i][next[i]].z_stamp > lists[best][next[best]].z_stamp))
        best = i;
    if (best == lists.size()) return out;
    out.push_back(lists[best][next[best]++]);
  }
}

}  // namespace

// Every process's windows in one z-order (see all_top_levels).
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  // Walks a snapshot, so the callback may create or destroy windows; a local window that is gone
  // by its turn is left out.
  for (const stamped_t& w : all_top_levels())
    if ((!w.local || IsWindow(w.hwnd)) && !proc(w.hwnd, param)) return TRUE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  auto list = local_top_levels(thread_id);
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, param)) return TRUE;
  // A thread without top-level windows gives FALSE.
  return list.empty() ? FALSE : TRUE;
}

// Depth first, each level in z-order; a window destroyed during the walk is skipped.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  {
    std::lock_guard lk(state().mutex);
    auto* p = find_locked(parent);
    if (!p) return FALSE;
    for (auto* c : p->children) collect_preorder_locked(c, all);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, param)) return TRUE;
  return TRUE;
}

HWND FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR window_name) {
  // A null name matches anything, and both comparisons ignore case.
  auto matches = [&](const std::string& cls, const std::string& title) {
    if (class_name && reinterpret_cast<std::uintptr_t>(class_name) >= 0x10000 &&
        ::strcasecmp(cls.c_str(), class_name) != 0)
      return false;
    if (window_name && ::strcasecmp(title.c_str(), window_name) != 0) return false;
    return true;
  };
  // Names and titles are copied under the lock, so the comparison needs no lock.
  std::vector<std::pair<HWND, std::pair<std::string, std::string>>> candidates;
  {
    std::lock_guard lk(state().mutex);
    std::vector<window_t*>* list = &state().top;
    if (parent && parent != GetDesktopWindow()) {
      auto* p = find_locked(parent);
      if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      list = &p->children;
    }
    for (auto* w : *list)
      if (!w->destroying) candidates.push_back({w->hwnd, {w->cls->name, w->text}});
  }
  // Windows of other processes come after all local ones and are searched only at the top level.
  if (!parent || parent == GetDesktopWindow())
    for (auto& r : desktop_remote_windows()) candidates.push_back({r.hwnd, {r.class_name, r.title}});
  // The search begins behind child_after; if that window is not among the candidates, nothing is
  // found.
  bool started = child_after == nullptr;
  for (auto& [h, info] : candidates) {
    if (!started) {
      started = h == child_after;
      continue;
    }
    if (matches(info.first, info.second)) return h;
  }
  return nullptr;
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  return FindWindowExA(nullptr, nullptr, class_name, window_name);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    // Another instance's: its pid only where that names it here (the same pid namespace), else 0,
    // which is no process's, so a caller never takes the window for one of its own.
    remote_window_t info;
    if (is_remote(hwnd) && desktop_remote_info(hwnd, &info)) {
      if (process_id) *process_id = info.process;
      return 0;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (process_id) *process_id = static_cast<DWORD>(::getpid());
  return w->tid;
}

// ---- window data --------------------------------------------------------------------------------

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->hwnd : w->owner);
    case GWL_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWL_USERDATA: return w->user_data;
    default: break;
  }
  // Positive indexes are byte offsets into the extra bytes, and a full LONG_PTR is preferred where
  // it fits. With 12 extra bytes, offset 4 reads 8 bytes and offset 8 reads 4. memcpy is used
  // because an offset need not be aligned.
  if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
    LONG v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// The plain fields are swapped under the lock and return their old value at once. A style change
// only notes the values there and goes on below, because its two messages must be sent without the
// lock.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  bool style_change = false;
  DWORD old_style = 0, new_style = 0;
  LONG_PTR old = 0;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    switch (index) {
      case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
      case GWL_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
      case GWL_ID:
        old = w->id;
        w->id = value;
        return old;
      case GWL_USERDATA:
        old = w->user_data;
        w->user_data = value;
        return old;
      case GWL_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if (!w->is_child()) w->owner = reinterpret_cast<HWND>(value);
        return old;
      case GWL_STYLE:
      case GWL_EXSTYLE:
        style_change = true;
        old_style = index == GWL_STYLE ? w->style : w->ex_style;
        new_style = static_cast<DWORD>(value);
        if (index == GWL_STYLE) {
          // Visibility and the child bit are not changed through the style word.
          new_style = (new_style & ~(WS_VISIBLE | WS_CHILD)) | (w->style & (WS_VISIBLE | WS_CHILD));
        }
        break;
      default:
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
          std::memcpy(&old, w->extra.data() + index, sizeof old);
          std::memcpy(w->extra.data() + index, &value, sizeof value);
          return old;
        }
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
          LONG o, v = static_cast<LONG>(value);
          std::memcpy(&o, w->extra.data() + index, sizeof o);
          std::memcpy(w->extra.data() + index, &v, sizeof v);
          return o;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  }
  if (style_change) {
    struct STYLESTRUCT { DWORD old_style, new_style; } ss{old_style, new_style};
    // WM_STYLECHANGING / WM_STYLECHANGED
    SendMessageA(hwnd, 0x007C, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard lk(state().mutex);
      auto* w = find_locked(hwnd);
      // The handler of the first message may have destroyed the window. It may also have altered
      // ss.new_style, which is why the style is stored from the structure.
      if (!w) return static_cast<LONG>(old_style);
      if (index == GWL_STYLE) w->style = ss.new_style;
      else w->ex_style = ss.new_style;
      // A top-level window always clips its siblings; its caption goes with the style bits (only
      // creation gives an overlapped window one).
      if (!w->is_child() && index == GWL_STYLE && !(w->style & WS_POPUP)) w->style |= WS_CLIPSIBLINGS;
    }
    SendMessageA(hwnd, 0x007D, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG>(old_style);
  }
  return old;
}

// Keeps the low 32 bits only, so a pointer or handle needs the LONG_PTR form.
LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrA(hwnd, GWL_ID)); }

// Text goes through WM_GETTEXT / WM_SETTEXT so that controls can keep their own; remote windows
// answer from the desktop registry.
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Written first, so the buffer holds an empty string on each failure path below.
  buffer[0] = 0;
  if (is_remote(hwnd)) {
    remote_window_t info;
    if (!desktop_remote_info(hwnd, &info)) return 0;
    // Leaves room for the terminator: a size of 5 copies at most 4 characters and returns 4.
    int n = static_cast<int>(std::min<std::size_t>(info.title.size(), static_cast<std::size_t>(size - 1)));
    std::memcpy(buffer, info.title.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  if (is_remote(hwnd)) {
    remote_window_t info;
    return desktop_remote_info(hwnd, &info) ? static_cast<int>(info.title.size()) : 0;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  // IsWindow also accepts windows of other instances, so these need their own test; their text can
  // be read here but not set.
  if (!IsWindow(hwnd) || is_remote(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
