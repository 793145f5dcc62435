// The rendered page: a whole-window paint keeps what it drew as a bitmap, and a later paint that
// the bitmap covers, at the same zoom and at a scroll position a whole number of pixels away, is a
// copy of it. A paint just after a short scroll draws a larger area, so that the next line
// scrolls are copies too. Every repaint request drops the bitmap; tool feedback is drawn over the
// window after the paint and is never kept.
#include <algorithm>
#include <cmath>

#include "doc/image_cache.h"
#include "doc/viewer.h"
#include "doc_viewer_internal.h"
#include "plat/gdi.h"

namespace doc {

void detail::drop_page_cache(viewer_t* viewer) { viewer->drop_rendered_page(); }

namespace {

RECT client_of(HWND hwnd) {
  RECT r{};
  if (hwnd) GetClientRect(hwnd, &r);
  return r;
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool covers(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

int current_grid() { return detail::grid_shown() ? grid_spacing() : 0; }

int scroll_max(HWND hwnd, int bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE;
  if (!hwnd || !GetScrollInfo(hwnd, bar, &si)) return 0;
  return si.nMax;
}

}  // namespace

void viewer_t::drop_rendered_page() { rendered_.reset(); }

int viewer_t::paint_margin() const { return saturate_int(1 / zoom_ + 1); }

bool viewer_t::copy_rendered_page(HDC hdc, const RECT& r) {
  if (!rendered_ || is_stale()) return false;
  const detail::rendered_page_t& page = *rendered_;
  if (page.zoom != zoom_ || !same_rect(page.client, client_of(hwnd_)) || page.grid != current_grid()) return false;
  const pointd_t s = get_scroll_position();
  const double dx = (s.x - page.scroll.x) / zoom_, dy = (s.y - page.scroll.y) / zoom_;
  if (dx != std::round(dx) || dy != std::round(dy) || std::fabs(dx) > 1 << 24 || std::fabs(dy) > 1 << 24) return false;
  if ((dx != 0 || dy != 0) && !page.movable) return false;
  const int ix = static_cast<int>(dx), iy = static_cast<int>(dy);
  const RECT source{r.left + ix, r.top + iy, r.right + ix, r.bottom + iy};
  if (!covers(page.area, source)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return true;
  Gdiplus::Graphics target(hdc);
  target.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  target.DrawImage(page.bitmap.get(), Gdiplus::Rect(r.left, r.top, w, h), source.left - page.area.left,
                   source.top - page.area.top, w, h, Gdiplus::UnitPixel, nullptr);
  return true;
}

RECT viewer_t::rendered_area(const RECT& client, bool scrolling) {
  const int m = paint_margin();
  RECT area{client.left - m, client.top - m, client.right + m, client.bottom + m};
  if (!scrolling) return area;
  // A quarter of the window further each way the page can scroll, and no further than it can.
  const pointd_t s = get_scroll_position();
  const int qw = (client.right - client.left) / 4, qh = (client.bottom - client.top) / 4;
  const double max_x = hbar_shown_ ? scroll_max(hwnd_, SB_HORZ) : s.x;
  const double max_y = vbar_shown_ ? scroll_max(hwnd_, SB_VERT) : s.y;
  area.left = saturate_int(std::max<double>(client.left - qw, std::floor(-s.x / zoom_))) - m;
  area.top = saturate_int(std::max<double>(client.top - qh, std::floor(-s.y / zoom_))) - m;
  area.right = saturate_int(std::min<double>(client.right + qw, std::ceil((max_x - s.x) / zoom_) + client.right)) + m;
  area.bottom = saturate_int(std::min<double>(client.bottom + qh, std::ceil((max_y - s.y) / zoom_) + client.bottom)) + m;
  return area;
}

void viewer_t::render_page(const RECT& area, const RECT& r) {
  const rectd_t R{double(area.left), double(area.top), double(area.right), double(area.bottom)};
  const ox::gdi::rect_t b = to_int_rect(R);
  auto page = std::make_unique<detail::rendered_page_t>();
  page->bitmap = std::make_unique<Gdiplus::Bitmap>(b.width, b.height, Gdiplus::PixelFormat32bppPARGB);
  page->area = {b.x, b.y, b.x + b.width, b.y + b.height};
  page->scroll = get_scroll_position();
  page->zoom = zoom_;
  page->client = client_of(hwnd_);
  page->grid = current_grid();
  const page_background_t background(root());
  page->movable = background.draw_style != 1 && background.draw_style != 3;
  {
    image_cache_t cache;
    ox::gdi::dc_t dc(nullptr, b, page->bitmap.get(), &cache);
    draw_page_background(dc, r, R, true, 0);
  }
  ++page_draws_;
  rendered_ = std::move(page);
}

void viewer_t::paint_page(HDC hdc, const RECT& r) {
  if (is_stale()) {
    drop_rendered_page();
    rebuild_if_needed();
  }
  if (copy_rendered_page(hdc, r)) return;
  const RECT client = client_of(hwnd_);
  if (covers(r, client) && client.right > client.left && client.bottom > client.top) {
    // Just after a scroll of less than a window: the paint draws a larger area for the next ones.
    bool scrolling = false;
    if (rendered_ && rendered_->movable && rendered_->zoom == zoom_ && same_rect(rendered_->client, client) &&
        rendered_->grid == current_grid()) {
      const pointd_t s = get_scroll_position();
      const double dx = std::fabs(s.x - rendered_->scroll.x) / zoom_, dy = std::fabs(s.y - rendered_->scroll.y) / zoom_;
      scrolling = (dx > 0 || dy > 0) && dx <= client.right - client.left && dy <= client.bottom - client.top;
    }
    render_page(rendered_area(client, scrolling), r);
    if (copy_rendered_page(hdc, r)) return;
  }
  // A part of the window: drawn straight, and nothing is kept.
  const int m = paint_margin();
  const rectd_t R{double(r.left - m), double(r.top - m), double(r.right + m), double(r.bottom + m)};
  image_cache_t cache;
  ox::gdi::dc_t dc(hdc, to_int_rect(R), true, &cache);
  draw_page_background(dc, r, R, true, 0);
  dc.flush();
  ++page_draws_;
}

}  // namespace doc
