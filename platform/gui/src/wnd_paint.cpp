// Invalid areas, WM_PAINT, device contexts on the top-level backing stores and the painting of
// the non-client area (frames, captions, close boxes, scroll bars).
#include "menu_bar_hooks.h"
#include "wnd_internal.h"

#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/gdi_target.h"

#include <algorithm>
#include <cairo.h>
#include <map>
#include <utility>
#include <vector>

namespace plat::wnd {

presenter_if* presenter_locked();

namespace {

cairo_surface_t*& screen_store() {
  static cairo_surface_t* s = nullptr;
  return s;
}

// Which window each device context was handed out for, and the part of its top level's store it
// may draw into: what releasing it adds to the damage.
struct dc_use_t {
  HWND hwnd = nullptr;
  RECT area{};
};
std::map<HDC, dc_use_t>& dc_owners() {
  static std::map<HDC, dc_use_t> m;
  return m;
}

// What each window device context keeps of the windows above its own (keep_above_locked).
std::map<HDC, std::uint64_t>& dc_guards() {
  static std::map<HDC, std::uint64_t> m;
  return m;
}

// A window device context given back: the windows above its own show again what they drew.
void put_back_dc_locked(HDC dc) {
  const auto found = dc_guards().find(dc);
  if (found == dc_guards().end()) return;
  const std::uint64_t guard = found->second;
  dc_guards().erase(found);
  put_back_locked(guard);
}

HDC make_dc_locked(window_t* w, bool window_area, const RECT* clip_client) {
  auto* top = top_level_of_locked(w);
  ensure_store_locked(top);
  gdi::target_t t;
  t.surface = top->store;
  t.hwnd = w->hwnd;
  RECT area = window_area ? window_rect_screen_locked(w) : client_rect_screen_locked(w);
  t.origin = POINT{area.left - top->rect.left, area.top - top->rect.top};
  if (clip_client) {
    RECT c = *clip_client;
    OffsetRect(&c, area.left, area.top);
    area = rect_intersection(area, c);
  }
  t.clip = visible_in_store_locked(w, area);
  HDC dc = gdi::create_target_dc(t);
  if (dc) {
    dc_owners()[dc] = dc_use_t{w->hwnd, t.clip};
    dc_guards()[dc] = keep_above_locked(w, t.clip);
  }
  return dc;
}

// Forgets a device context on a store, giving the area it could draw into; the windows above its
// own show again what they drew. Lock held.
RECT forget_dc_locked(HDC dc) {
  put_back_dc_locked(dc);
  auto it = dc_owners().find(dc);
  if (it == dc_owners().end()) return RECT{};
  const RECT area = it->second.area;
  dc_owners().erase(it);
  return area;
}

// A device context clips to one rectangle, so painting a window also paints over the children
// that WS_CLIPCHILDREN should have kept out. What it paints over of them is invalidated as well:
// they paint it after this window and come out on top again. (The windows above it keep their
// pixels: keep_above_locked.)
void repaint_covering_locked(window_t* w, const RECT& client_area) {
  if (rect_empty(client_area)) return;
  if (w->style & WS_CLIPCHILDREN)
    for (auto* c : w->children) {
      RECT part = rect_intersection(client_area, c->rect);
      if (!c->visible() || rect_empty(part)) continue;
      c->nc_dirty = true;
      OffsetRect(&part, -c->client.left, -c->client.top);
      invalidate_locked(c, &part, true, true);
    }
}

}  // namespace

RECT visible_in_store_locked(const window_t* w, RECT screen_area) {
  auto* top = w;
  while (top->parent) top = top->parent;
  for (auto* a = w->parent; a; a = a->parent)
    screen_area = rect_intersection(screen_area, client_rect_screen_locked(a));
  RECT store = rect_intersection(screen_area, top->rect);
  OffsetRect(&store, -top->rect.left, -top->rect.top);
  return store;
}

void ensure_store_locked(window_t* top) {
  int w = std::max<LONG>(1, top->rect.right - top->rect.left);
  int h = std::max<LONG>(1, top->rect.bottom - top->rect.top);
  if (top->store && cairo_image_surface_get_width(top->store) == w &&
      cairo_image_surface_get_height(top->store) == h)
    return;
  if (top->store) cairo_surface_destroy(top->store);
  // A store of the presenter's own is shown from where it lies, without a copy.
  presenter_if* presenter = presenter_locked();
  top->store = presenter ? presenter->make_store(w, h) : nullptr;
  if (!top->store) top->store = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  forget_damage_locked(top);  // a new store is drawn anew
}

void free_store_locked(window_t* w) {
  if (w->store) {
    cairo_surface_destroy(w->store);
    w->store = nullptr;
  }
}

void invalidate_locked(window_t* w, const RECT* client_rect, bool erase, bool children) {
  if (!visible_chain_locked(w)) return;
  RECT full{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT r = client_rect ? rect_intersection(*client_rect, full) : full;
  if (!rect_empty(r)) {
    w->update = w->has_update ? rect_union(w->update, r) : r;
    w->has_update = true;
    if (erase) w->erase = true;
    w->queue->cv.notify_all();
  }
  if (!children) return;
  for (auto* c : w->children) {
    if (!c->visible()) continue;
    RECT cr = rect_intersection(r, c->rect);
    if (rect_empty(cr)) continue;
    // the parent's erase paints over the child's frame too
    c->nc_dirty = true;
    OffsetRect(&cr, -c->client.left, -c->client.top);
    invalidate_locked(c, &cr, erase, true);
  }
}

namespace {

struct bar_paint_t {
  RECT r;  // in window coordinates
  scroll_layout_t layout;
  scroll_look_t look;
};

// Frame, caption and menu bar straight into the backing store; the scroll bars are only laid out,
// to be drawn through a window DC once the lock is released.
// Draws the frame into the backing store; the parts of the store it covers (the window's
// rectangle without its client area) are damage.
void paint_frame(HWND hwnd, std::vector<bar_paint_t>& bars, RECT& corner) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w || !visible_chain_locked(w)) return;
  w->nc_dirty = false;
  RECT wr = window_rect_screen_locked(w);
  const int menu_bar = menu_bar_height_locked(w, wr.right - wr.left);
  RECT in = window_insets_locked(w, wr.right - wr.left);
  bool any = in.left || in.top || (w->style & (WS_VSCROLL | WS_HSCROLL));
  if (!any) return;
  auto* top = top_level_of_locked(w);
  ensure_store_locked(top);
  RECT vis = visible_in_store_locked(w, wr);
  if (rect_empty(vis)) return;
  const std::uint64_t guard = keep_above_locked(w, vis);
  cairo_t* cr = cairo_create(top->store);
  cairo_rectangle(cr, vis.left, vis.top, vis.right - vis.left, vis.bottom - vis.top);
  cairo_clip(cr);
  double x0 = wr.left - top->rect.left, y0 = wr.top - top->rect.top;
  double ww = wr.right - wr.left, wh = wr.bottom - wr.top;
  auto set = [&](int sys) {
    DWORD c = GetSysColor(sys);
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  };
  // frame: everything outside the client area, then the client area punched out
  RECT client = client_rect_screen_locked(w);
  set(w->nc_active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
  cairo_rectangle(cr, x0, y0, ww, wh);
  cairo_rectangle(cr, client.left - top->rect.left, client.top - top->rect.top,
                  client.right - client.left, client.bottom - client.top);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  if (in.left > 0) {  // the outline lies on the border; a window with only a bar has none
    set(COLOR_WINDOWFRAME);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, ww - 1, wh - 1);
    cairo_stroke(cr);
  }
  if (has_caption(w->style)) {
    int frame = in.left;
    int ch = GetSystemMetrics((w->ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION) - 1;
    set(w->nc_active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    cairo_rectangle(cr, x0 + frame, y0 + frame, ww - 2 * frame, ch);
    cairo_fill(cr);
    set(w->nc_active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, ch * 0.6);
    cairo_move_to(cr, x0 + frame + 4, y0 + frame + ch * 0.72);
    cairo_show_text(cr, w->text.c_str());
    if (w->style & WS_SYSMENU) {
      double bs = ch - 4, bx = x0 + ww - frame - bs - 2, by = y0 + frame + 2;
      set(COLOR_BTNFACE);
      cairo_rectangle(cr, bx, by, bs, bs);
      cairo_fill(cr);
      set(COLOR_BTNTEXT);
      cairo_set_line_width(cr, 1.5);
      cairo_move_to(cr, bx + 3, by + 3);
      cairo_line_to(cr, bx + bs - 3, by + bs - 3);
      cairo_move_to(cr, bx + bs - 3, by + 3);
      cairo_line_to(cr, bx + 3, by + bs - 3);
      cairo_stroke(cr);
    }
  }
  if (menu_bar > 0) {  // the menu bar, just above the client area
    plat::menu::paint_bar(w->hwnd, reinterpret_cast<HMENU>(w->id), cr,
                          RECT{static_cast<LONG>(x0) + in.left, static_cast<LONG>(y0) + in.top - menu_bar,
                               static_cast<LONG>(x0 + ww) - in.right, static_cast<LONG>(y0) + in.top});
  }
  // scroll bars beside and below the client area, the square between them
  RECT cw = client;
  OffsetRect(&cw, -wr.left, -wr.top);
  bool live = !(w->style & WS_DISABLED);
  auto bar = [&](const scroll_t& sb, int which) {
    bool vertical = which == SB_VERT;
    bar_paint_t b;
    b.r = vertical ? RECT{cw.right, cw.top, cw.right + GetSystemMetrics(SM_CXVSCROLL), cw.bottom}
                   : RECT{cw.left, cw.bottom, cw.right, cw.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    bool dragging = false;
    b.look.vertical = vertical;
    b.look.pressed = scroll_pressed_locked(hwnd, which, &dragging);
    b.look.live = live && scroll_needed(sb);
    b.layout = scroll_layout(sb, vertical ? cw.bottom - cw.top : cw.right - cw.left,
                             GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), dragging ? sb.track : sb.pos);
    bars.push_back(b);
  };
  if (w->style & WS_VSCROLL) bar(w->vscroll, SB_VERT);
  if (w->style & WS_HSCROLL) bar(w->hscroll, SB_HORZ);
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL))
    corner = RECT{cw.right, cw.bottom, cw.right + GetSystemMetrics(SM_CXVSCROLL),
                  cw.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  cairo_destroy(cr);
  cairo_surface_flush(top->store);
  put_back_locked(guard);
  const LONG left = static_cast<LONG>(x0), top_edge = static_cast<LONG>(y0);
  const LONG right = left + static_cast<LONG>(ww), bottom = top_edge + static_cast<LONG>(wh);
  RECT inner = client;
  OffsetRect(&inner, -top->rect.left, -top->rect.top);
  for (RECT strip : {RECT{left, top_edge, right, inner.top}, RECT{left, inner.bottom, right, bottom},
                     RECT{left, inner.top, inner.left, inner.bottom}, RECT{inner.right, inner.top, right, inner.bottom}}) {
    RECT part{};
    if (IntersectRect(&part, &strip, &vis)) damage_locked(top, part);
  }
}

}  // namespace

// Draws frame, caption and scroll bars of a window into its top-level backing store; they reach
// the screen with the paint cycle (a caption drawn anew, a title or activation, as well).
void paint_nonclient(HWND hwnd) {
  std::vector<bar_paint_t> bars;
  RECT corner{};
  paint_frame(hwnd, bars, corner);
  if (bars.empty()) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  for (const auto& b : bars) scroll_paint(dc, b.r, b.layout, b.look);
  if (corner.right > corner.left) FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  {
    std::lock_guard lk(state().mutex);
    forget_dc_locked(dc);  // the bars lie in the frame's damage
  }
  plat::gdi::release_target_dc(dc);
}

namespace {

cairo_surface_t* backing_store_locked(HWND top_level) {
  auto* w = find_locked(top_level);
  if (!w || w->parent) return nullptr;
  ensure_store_locked(w);
  return w->store;
}

}  // namespace

cairo_surface_t* backing_store(HWND top_level) {
  std::lock_guard lk(state().mutex);
  return backing_store_locked(top_level);
}

cairo_surface_t* backing_store_reference(HWND top_level) {
  std::lock_guard lk(state().mutex);
  cairo_surface_t* store = backing_store_locked(top_level);
  return store ? cairo_surface_reference(store) : nullptr;
}

cairo_surface_t* screen_surface() {
  std::lock_guard lk(state().mutex);
  auto& s = screen_store();
  if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, GetSystemMetrics(SM_CXSCREEN),
                                         GetSystemMetrics(SM_CYSCREEN));
  return s;
}

}  // namespace plat::wnd

using namespace plat::wnd;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard lk(state().mutex);
  if (!hwnd) {
    for (auto* t : state().top) invalidate_locked(t, nullptr, erase != FALSE, true);
    return TRUE;
  }
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Children are invalidated with their parent unless the parent clips them out.
  invalidate_locked(w, rect, erase != FALSE, !(w->style & WS_CLIPCHILDREN));
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->has_update = false;
    w->erase = false;
    return TRUE;
  }
  // The invalid area is kept as one rectangle: validating a part that covers it clears it.
  RECT u = w->update;
  if (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom) {
    w->has_update = false;
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool need_erase;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w || !w->has_update) {
      if (rect) *rect = RECT{0, 0, 0, 0};
      return FALSE;
    }
    if (rect) *rect = w->update;
    need_erase = erase && w->erase;
  }
  if (need_erase) {
    HDC dc = GetDC(hwnd);
    bool erased = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
    ReleaseDC(hwnd, dc);
    std::lock_guard lk(state().mutex);
    if (auto* w = find_locked(hwnd); w && erased) w->erase = false;
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  return RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

namespace {

void update_now(HWND hwnd, bool children) {
  bool paint, frame;
  std::vector<HWND> kids;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w || !visible_chain_locked(w)) return;
    paint = w->has_update || w->internal_paint;
    frame = std::exchange(w->nc_dirty, false);
    if (children)
      for (auto* c : w->children) kids.push_back(c->hwnd);
  }
  if (frame) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  if (paint) {
    SendMessageA(hwnd, WM_PAINT, 0, 0);
    std::lock_guard lk(state().mutex);
    if (auto* w = find_locked(hwnd)) {
      w->has_update = false;
      w->internal_paint = false;
    }
  }
  for (HWND k : kids) update_now(k, true);
}

void mark_frames_locked(window_t* w, bool children) {
  w->nc_dirty = true;
  if (!children) return;
  for (auto* c : w->children)
    if (c->visible()) mark_frames_locked(c, true);
}

// The window and its descendants whose frames wait to be drawn, parents before children.
std::vector<HWND> frames_to_paint(HWND hwnd) {
  std::vector<HWND> out;
  std::lock_guard lk(state().mutex);
  auto walk = [&](auto&& self, window_t* w) -> void {
    if (std::exchange(w->nc_dirty, false)) out.push_back(w->hwnd);
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
      if ((*it)->visible()) self(self, *it);
  };
  if (auto* w = find_locked(hwnd)) walk(walk, w);
  return out;
}

}  // namespace

// The window's frame and background if they wait to be drawn, then its visible children, the
// bottom one first, so that each comes out above what its parent's erase painted over it.
void plat::wnd::draw_frames_and_erase(HWND hwnd, bool children) {
  bool frame = false, erase = false;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w || !visible_chain_locked(w)) return;
    frame = std::exchange(w->nc_dirty, false);
    erase = w->erase && w->has_update;
  }
  if (frame) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  if (erase) {
    HDC dc = nullptr;
    {
      std::lock_guard lk(state().mutex);
      auto* w = find_locked(hwnd);
      if (!w) return;
      const RECT update = w->update;
      repaint_covering_locked(w, update);
      dc = make_dc_locked(w, false, &update);
    }
    if (dc) {
      const bool erased = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
      {
        std::lock_guard lk(state().mutex);
        const RECT area = forget_dc_locked(dc);
        if (auto* w = find_locked(hwnd)) {
          // Presented with the rest, once, if drawn at all.
          if (plat::gdi::target_dc_drew(dc)) damage_locked(top_level_of_locked(w), area);
          if (erased) w->erase = false;  // else BeginPaint tells fErase
        }
      }
      plat::gdi::release_target_dc(dc);
    }
  }
  if (!children) return;
  std::vector<HWND> kids;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
      if ((*it)->visible()) kids.push_back((*it)->hwnd);
  }
  for (HWND k : kids) draw_frames_and_erase(k, true);
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    bool children = (flags & RDW_ALLCHILDREN) ||
                    (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    if (flags & RDW_INVALIDATE) invalidate_locked(w, rect, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_FRAME) mark_frames_locked(w, children);
    if (flags & RDW_INTERNALPAINT) w->internal_paint = true;
    if (flags & RDW_NOINTERNALPAINT) w->internal_paint = false;
    if (flags & RDW_VALIDATE) {
      w->has_update = false;
      w->erase = false;
    }
    if (flags & RDW_NOERASE) w->erase = false;
  }
  if (flags & RDW_UPDATENOW) {
    update_now(hwnd, (flags & RDW_ALLCHILDREN) != 0);
  } else if (flags & RDW_ERASENOW) {
    draw_frames_and_erase(hwnd, (flags & RDW_ALLCHILDREN) != 0);
  } else if (flags & RDW_FRAME) {
    for (HWND f : frames_to_paint(hwnd)) SendMessageA(f, WM_NCPAINT, 1, 0);
  }
  // What was drawn now is on the screen when the call returns, or, outside any window procedure,
  // with the rest of the layout under way.
  if (in_window_procedure()) present_damage();
  else defer_damage();
  return TRUE;
}

// Paints the frame if it needs it, erases the background if asked, hands out a DC clipped to the
// invalid area and validates it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  *paint = PAINTSTRUCT{};
  bool nc, erase;
  RECT update;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    nc = w->nc_dirty;
    erase = w->erase;
    update = w->has_update ? w->update : RECT{0, 0, 0, 0};
    w->has_update = false;
    w->erase = false;
    w->internal_paint = false;
  }
  if (nc) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  HDC dc;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return nullptr;
    repaint_covering_locked(w, update);
    dc = make_dc_locked(w, false, &update);
  }
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = TRUE;
  if (erase && dc) paint->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}

HDC GetDCEx(HWND hwnd, HRGN, DWORD flags) {
  std::lock_guard lk(state().mutex);
  if (!hwnd) {
    auto& s = screen_store();
    if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, GetSystemMetrics(SM_CXSCREEN),
                                           GetSystemMetrics(SM_CYSCREEN));
    plat::gdi::target_t t;
    t.surface = s;
    t.clip = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HDC dc = plat::gdi::create_target_dc(t);
    if (dc) dc_owners()[dc] = dc_use_t{};
    return dc;
  }
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // As BeginPaint only with both flags: a DC taken to copy a window's picture (DCX_VALIDATE alone)
  // leaves the area waiting for its paint.
  if ((flags & DCX_VALIDATE) && (flags & DCX_INTERSECTUPDATE)) {
    w->has_update = false;
    w->erase = false;
  }
  return make_dc_locked(w, (flags & DCX_WINDOW) != 0, nullptr);
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS); }

HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW | DCX_CACHE); }

// What the context could draw into is damage, presented with the paint cycle.
int ReleaseDC(HWND, HDC dc) {
  {
    std::lock_guard lk(state().mutex);
    auto it = dc_owners().find(dc);
    if (it == dc_owners().end()) return 0;
    const dc_use_t use = it->second;
    forget_dc_locked(dc);
    // Only what was drawn goes to the screen.
    if (auto* w = use.hwnd && plat::gdi::target_dc_drew(dc) ? find_locked(use.hwnd) : nullptr)
      damage_locked(top_level_of_locked(w), use.area);
  }
  plat::gdi::release_target_dc(dc);
  if (!in_window_procedure()) defer_damage();  // drawn outside any message
  return 1;
}
