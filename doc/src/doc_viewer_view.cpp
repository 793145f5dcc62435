// The viewer's view: zoom, scroll position and bars, coordinate conversions, show_rect and the
// page-mapped device contexts.
#include <algorithm>
#include <cmath>

#include "doc/viewer.h"
#include "doc_viewer_internal.h"
#include "plat/gdi.h"

namespace doc {

namespace detail {

// Keeps the viewer's zoom and scroll position, and converts between window pixels and page units
// with them. zoom_ is the number of page units per pixel, so a larger value shows more of the
// page. The scroll position has no field of its own: it is read back from the Windows scroll bars
// in page units, and counts as 0 on an axis whose bar is hidden. Changes of zoom, position or
// window size go through update_scroll_bars, which fits range and position to the page extent.
// scroll_update_running_ keeps that work from re-entering itself.
page_info_watch_t::page_info_watch_t(viewer_t* viewer)
    : odb3::instance_observer_t(viewer->context()), viewer_(viewer) {
  begin_watch(viewer->page_info());
}

void page_info_watch_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  viewer_->update(instance, members);
}

}  // namespace detail

namespace {

RECT client_rect(HWND hwnd) {
  RECT r{};
  if (hwnd) GetClientRect(hwnd, &r);
  return r;
}

int scroll_pos(HWND hwnd, int bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  if (!hwnd || !GetScrollInfo(hwnd, bar, &si)) return 0;
  return si.nPos;
}

}  // namespace

void viewer_t::set_zoom(double zoom) {
  zoom_ = clamp_zoom(zoom);
  update_scroll_bars();
  detail::drop_page_cache(this);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

pointd_t viewer_t::get_scroll_position() const {
  return {hbar_shown_ ? double(scroll_pos(hwnd_, SB_HORZ)) : 0.0, vbar_shown_ ? double(scroll_pos(hwnd_, SB_VERT)) : 0.0};
}

void viewer_t::set_scroll_position(double x, double y) {
  if (scroll_update_running_) return;
  scroll_update_running_ = true;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  si.nPos = saturate_int(x);
  if (hwnd_) SetScrollInfo(hwnd_, SB_HORZ, &si, TRUE);
  si.nPos = saturate_int(y);
  if (hwnd_) SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
  scroll_update_running_ = false;
  // Runs after the flag is cleared, as it would otherwise return at once. It brings the position
  // back within the current extent.
  update_scroll_bars();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void viewer_t::set_view(double x, double y, double zoom) {
  // Zoom goes first because it sets the scroll ranges; Windows would clamp the new position to the
  // old range otherwise.
  set_zoom(zoom);
  set_scroll_position(x, y);
}

pointd_t viewer_t::window_to_page(const pointd_t& p) const {
  const pointd_t s = get_scroll_position();
  return {zoom_ * p.x + s.x, zoom_ * p.y + s.y};
}

pointd_t viewer_t::page_to_window(const pointd_t& p) const {
  const pointd_t s = get_scroll_position();
  return {(p.x - s.x) / zoom_, (p.y - s.y) / zoom_};
}

// Grows the result by a pixel and then a page unit on each side, so rounding cuts nothing off. At
// zoom 2 and scroll 0, left 10 and right 20 give 17 and 43 instead of 20 and 40.
rectd_t viewer_t::window_to_page_rect(const rectd_t& r) const {
  const pointd_t s = get_scroll_position();
  return {(r.left - 1) * zoom_ + s.x - 1, (r.top - 1) * zoom_ + s.y - 1, (r.right + 1) * zoom_ + s.x + 1,
          (r.bottom + 1) * zoom_ + s.y + 1};
}

rectd_t viewer_t::page_to_window_rect(const rectd_t& r) const {
  const pointd_t s = get_scroll_position();
  return {(r.left - 1 - s.x) / zoom_ - 1, (r.top - 1 - s.y) / zoom_ - 1, (r.right + 1 - s.x) / zoom_ + 1,
          (r.bottom + 1 - s.y) / zoom_ + 1};
}

// Zooms out only if the rectangle does not fit, then scrolls by the least amount. With a client
// width of 400, zoom 1 and scroll 0, a rectangle from 500 to 600 gives max(min(0, 500), 600 - 400)
// = 200. If clamping the zoom leaves it too wide, the right edge wins.
void viewer_t::show_rect(const rectd_t& r) {
  const RECT c = client_rect(hwnd_);
  const double w = c.right - c.left, h = c.bottom - c.top;
  if (w == 0 || h == 0) return;
  double z = zoom_;
  if (w * z < r.right - r.left) z = (r.right - r.left) / w;
  if (h * z < r.bottom - r.top) z = (r.bottom - r.top) / h;
  z = clamp_zoom(z);
  const pointd_t s = get_scroll_position();
  const double x = std::max(std::min(s.x, r.left), r.right - w * z);
  const double y = std::max(std::min(s.y, r.top), r.bottom - h * z);
  if (z != zoom_ || x != s.x || y != s.y) set_view(x, y, z);
}

void viewer_t::update_scroll_bars() {
  // ShowScrollBar below can resize the client area and send WM_SIZE, whose handler calls this
  // method again; the flag ends that nested call.
  if (scroll_update_running_) return;
  scroll_update_running_ = true;
  const rectd_t extent = page_extent();
  const RECT c = client_rect(hwnd_);
  rectd_t client{double(c.left), double(c.top), double(c.right), double(c.bottom)};
  if (client.width() == 0 || client.height() == 0) {
    scroll_update_running_ = false;
    return;
  }
  const double cy_bar = GetSystemMetrics(SM_CYHSCROLL), cx_bar = GetSystemMetrics(SM_CXVSCROLL);
  // Adds back the space of the bars now shown, so the need for bars is judged on the client area
  // without them.
  if (hbar_shown_) client.bottom += cy_bar;
  if (vbar_shown_) client.right += cx_bar;
  client.right *= zoom_;
  client.bottom *= zoom_;
  double W = extent.right - client.right, H = extent.bottom - client.bottom;
  // A bar takes room from the other axis and may make the second bar necessary. At zoom 1 with
  // bars 17 thick, an excess of W = 100 and H = -10 becomes H = 7, and then W = 117.
  if (W > 0) {
    H += cy_bar * zoom_;
    if (H > 0) W += cx_bar * zoom_;
  } else if (H > 0) {
    W += cx_bar * zoom_;
    if (W > 0) H += cy_bar * zoom_;
  }
  W = std::max(W, 0.0);
  H = std::max(H, 0.0);
  if (W == 100) W = 101;
  if (H == 100) H = 101;

  const double old_x = hbar_shown_ ? scroll_pos(hwnd_, SB_HORZ) : 0, old_y = vbar_shown_ ? scroll_pos(hwnd_, SB_VERT) : 0;
  double x = old_x, y = old_y;
  bool changed = false;
  if (W < x) x = W, changed = true;
  if (H < y) y = H, changed = true;

  const bool allowed = scroll_bars_where_necessary();
  auto apply = [&](int bar, double value, double position, bool& shown) {
    if (value != 0 && allowed) {
      ShowScrollBar(hwnd_, bar, TRUE);
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      // No page size is set, so the position can reach nMax itself, which is why the range is just
      // the excess.
      si.fMask = SIF_RANGE | SIF_POS;
      si.nMin = 0;
      si.nMax = saturate_int(value);
      si.nPos = saturate_int(position);
      SetScrollInfo(hwnd_, bar, &si, TRUE);
      shown = true;
    } else {
      ShowScrollBar(hwnd_, bar, FALSE);
      shown = false;
    }
  };
  apply(SB_HORZ, W, x, hbar_shown_);
  apply(SB_VERT, H, y, vbar_shown_);
  scroll_update_running_ = false;
  // The position moved because the range shrank below it, so what was drawn for the old position
  // no longer fits.
  if (changed) {
    detail::drop_page_cache(this);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
}

LRESULT viewer_t::scroll(int bar, unsigned code_and_position) {
  const RECT c = client_rect(hwnd_);
  const int extent = bar == SB_HORZ ? c.right - c.left : c.bottom - c.top;
  // The visible length in page units, the unit of the scroll position. At 800 pixels and zoom 2 it
  // is 1600, so a line step is 100 and a page step 1500, leaving a sixteenth in view.
  const int n = saturate_int(extent * zoom_);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, bar, &si);
  const int line = std::max(n / 16, 1), page = std::max(n * 15 / 16, 1);
  switch (LOWORD(code_and_position)) {
  case SB_LINEUP: si.nPos -= line; break;
  case SB_LINEDOWN: si.nPos += line; break;
  case SB_PAGEUP: si.nPos -= page; break;
  case SB_PAGEDOWN: si.nPos += page; break;
  // nTrackPos has the full 32 bits, while the position in the message has only 16.
  case SB_THUMBTRACK: si.nPos = si.nTrackPos; break;
  case SB_TOP: si.nPos = si.nMin; break;
  case SB_BOTTOM: si.nPos = si.nMax; break;
  default: break;
  }
  si.fMask = SIF_POS;
  // Windows clamps the position to the range, so the steps above need no limits.
  SetScrollInfo(hwnd_, bar, &si, TRUE);
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT viewer_t::on_hscroll(unsigned code_and_position, HWND) { return scroll(SB_HORZ, code_and_position); }
LRESULT viewer_t::on_vscroll(unsigned code_and_position, HWND) { return scroll(SB_VERT, code_and_position); }

LRESULT viewer_t::on_size(unsigned, geo::api_point_t) {
  update_scroll_bars();
  if (stretched_background_) {
    detail::drop_page_cache(this);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  // Nothing is moved or resized: SWP_FRAMECHANGED alone makes each child recalculate its frame.
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SetWindowPos(child, nullptr, 0, 0, 0, 0,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  return default_handler();
}

// The caller gives the context back through release_dc.
HDC viewer_t::get_page_dc() { return prepare_page_dc(GetDC(hwnd_)); }

HDC viewer_t::prepare_page_dc(HDC dc) {
  const pointd_t s = get_scroll_position();
  return set_dc_page_mapping(dc, s.x, s.y);
}

HDC viewer_t::set_dc_page_mapping(HDC dc, double x, double y) {
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowOrgEx(dc, saturate_int(x), saturate_int(y), nullptr);
  // Extents are integers, so the factor 1000 keeps three decimals of the zoom: 0.5 maps 500 page
  // units to 1000 pixels. MM_ISOTROPIC needs the window extent set before the viewport extent.
  const int n = saturate_int(zoom_ * 1000);
  SetWindowExtEx(dc, n, n, nullptr);
  SetViewportExtEx(dc, 1000, 1000, nullptr);
  return dc;
}

void viewer_t::release_dc(HDC dc) { ReleaseDC(hwnd_, dc); }

}  // namespace doc
