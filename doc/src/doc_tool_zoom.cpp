// The zoom tool.
#include "doc/tool_zoom.h"

#include <algorithm>
#include <cmath>

#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "plat/window.h"

namespace doc {

namespace {

// Zooms the view by a click or by a dragged rectangle. The press fixes the mode for the whole
// gesture, moves redraw the marquee, and the release computes one factor and view origin for the
// viewer. The factor is page units per window pixel, so a smaller one shows the page larger.
HCURSOR mode_cursor(tool_zoom_t::mode_t m) { return program_cursor(m == tool_zoom_t::zoom_in ? "ZOOM_IN" : "ZOOM_OUT"); }

}  // namespace

void tool_zoom_t::reset() {
  dragging = feedback_shown = false;
  mode = zoom_in;
  press_x = press_y = current_x = current_y = 0;
  step = 2.0;
}

rectd_t tool_zoom_t::marquee() const {
  // Ordered corners let the drag run in any direction.
  return {std::min(press_x, current_x), std::min(press_y, current_y), std::max(press_x, current_x),
          std::max(press_y, current_y)};
}

tool_result_t tool_zoom_t::press(double x, double y, mode_t m) {
  press_x = current_x = x;
  press_y = current_y = y;
  dragging = true;
  mode = m;
  return {tool_result_t::capture, mode_cursor(m)};
}

tool_result_t tool_zoom_t::on_mouse_move(graphic_t*, double x, double y, bool, bool ctrl) {
  // Here ctrl changes just the cursor; during a drag the mode from the press holds.
  if (!dragging) return {tool_result_t::handled, mode_cursor(ctrl ? zoom_out : zoom_in)};
  // The old rectangle must be erased before current_x and current_y change, since draw_feedback
  // computes it from them.
  hide_feedback();
  current_x = x;
  current_y = y;
  show_feedback();
  return {tool_result_t::capture, nullptr};
}

tool_result_t tool_zoom_t::on_left_up(graphic_t*, double x, double y, bool, bool) {
  if (!dragging) return {tool_result_t::handled, nullptr};
  hide_feedback();
  current_x = x;
  current_y = y;
  dragging = false;
  if (!viewer) return {tool_result_t::handled, nullptr};
  RECT c{};
  GetClientRect(viewer->hwnd(), &c);
  const double cw = c.right - c.left, ch = c.bottom - c.top;
  if (cw <= 0 || ch <= 0) return {tool_result_t::handled, nullptr};  // nothing to fit
  const double dx = x - press_x, dy = y - press_y;
  // Up to 10 units counts as a click: (6, 8) gives exactly 100.
  if (dx * dx + dy * dy <= 100) {
    const double z = viewer->get_zoom();
    // The view point uses the factor the viewer will keep, so a click at the limit stays centred.
    const double f = clamp_zoom(mode == zoom_in ? z / step : z * step);
    // Puts the clicked point in the middle: with f 0.5, a width of 800 and a click at x 300, the
    // left edge is 300 - 200 = 100.
    viewer->set_view(x - cw * 0.5 * f, y - ch * 0.5 * f, f);
  } else {
    const rectd_t m = marquee();
    const double mw = m.right - m.left, mh = m.bottom - m.top;
    // Zooming in takes the larger ratio so the whole marquee fits: 400 by 100 in 800 by 600 gives
    // 0.5.
    const double f = mode == zoom_in ? std::max(mw / cw, mh / ch) : std::min(cw / mw, ch / mh);
    if (std::isfinite(f) && f > 0) viewer->set_view(m.left, m.top, f);
  }
  return {tool_result_t::handled, nullptr};
}

void tool_zoom_t::on_mouse_cancel() {
  if (!dragging) return;
  hide_feedback();
  dragging = false;
}

void tool_zoom_t::draw_feedback() { xor_rectangles(viewer, {marquee()}); }

}  // namespace doc
