// The pan and middle-pan tools.
#include "doc/tool_pan.h"

#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/instance.h"
#include "plat/cursor.h"
#include "plat/window.h"

namespace doc {

namespace {

// Scrolls the viewer while the page is dragged. tool_pan_t uses the left button and also turns
// navigation keys into scroll messages. tool_pan_middle_t shares its press point and scroll_to,
// but works with the middle button, or with the left one while Space is held. It scrolls only with
// dragging and panning both set and blocked_ clear, the latter being set when Space may belong to
// selected text.
HCURSOR arrow_cursor() {
  static HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
  return cursor;
}

}  // namespace

// ---- pan ----------------------------------------------------------------------------------------

tool_pan_t::tool_pan_t(viewer_t* v) : tool_t(v) {
  if (v) cursor = program_cursor("PAN");
}

void tool_pan_t::reset() {
  dragging = feedback_shown = false;
  press_x = press_y = 0;
}

// The scroll position goes against the mouse: at position 50, a press at 100 and a mouse at 130
// give 20. The press point stays unchanged because, in page coordinates, it lies under the mouse
// again after the scroll.
void tool_pan_t::scroll_to(double x, double y) {
  const pointd_t s = viewer->get_scroll_position();
  viewer->set_scroll_position(s.x - (x - press_x), s.y - (y - press_y));
}

tool_result_t tool_pan_t::on_left_down(graphic_t*, double x, double y, bool, bool) {
  press_x = x;
  press_y = y;
  dragging = true;
  return {tool_result_t::capture, cursor};
}

tool_result_t tool_pan_t::on_mouse_move(graphic_t*, double x, double y, bool, bool) {
  if (!dragging) return {tool_result_t::handled, cursor};
  if (viewer) scroll_to(x, y);
  return {tool_result_t::capture, cursor};
}

tool_result_t tool_pan_t::on_left_up(graphic_t*, double, double, bool, bool) {
  dragging = false;
  return {tool_result_t::handled, nullptr};
}

void tool_pan_t::on_mouse_cancel() {
  if (!dragging) return;
  hide_feedback();
  dragging = false;
}

tool_result_t tool_pan_t::on_keydown(std::int32_t key) {
  UINT message = WM_VSCROLL;
  WPARAM request = 0;
  switch (key) {
  case VK_PRIOR: request = SB_PAGEUP; break;
  case VK_NEXT: request = SB_PAGEDOWN; break;
  case VK_END: request = SB_BOTTOM; break;
  case VK_HOME: request = SB_TOP; break;
  case VK_LEFT: message = WM_HSCROLL, request = SB_LINELEFT; break;
  case VK_UP: request = SB_LINEUP; break;
  case VK_RIGHT: message = WM_HSCROLL, request = SB_LINERIGHT; break;
  case VK_DOWN: request = SB_LINEDOWN; break;
  default: return {};
  }
  // Posted, so the scrolling happens after this handler has returned.
  if (viewer) PostMessageA(viewer->hwnd(), message, request, 0);
  return {tool_result_t::handled, nullptr};
}

// ---- middle pan ---------------------------------------------------------------------------------

void tool_pan_middle_t::reset() {
  tool_pan_t::reset();
  panning = false;
  blocked_ = false;
}

// One movable selected object with a text member is enough.
bool tool_pan_middle_t::selection_takes_text() const {
  if (!viewer) return false;
  for (graphic_t* g : viewer->selection())
    if (flags_contain(g->instance, "move") && g->instance->has_member("text")) return true;
  return false;
}

tool_result_t tool_pan_middle_t::on_middle_down(graphic_t*, double x, double y, bool, bool) {
  press_x = x;
  press_y = y;
  dragging = panning = true;
  // The middle button does not compete with typing a space, so selected text does not block it.
  blocked_ = false;
  cursor = program_cursor("PAN");
  return {tool_result_t::capture, cursor};
}

tool_result_t tool_pan_middle_t::on_middle_up(graphic_t*, double, double, bool, bool) {
  if (dragging && panning) dragging = panning = false;
  cursor = arrow_cursor();
  return {tool_result_t::handled, cursor};
}

tool_result_t tool_pan_middle_t::on_left_down(graphic_t*, double x, double y, bool, bool) {
  if (!space_down()) return {};
  press_x = x;
  press_y = y;
  dragging = panning = true;
  // Both flags are set even when blocked; on_mouse_move tests blocked_ before it scrolls.
  blocked_ = selection_takes_text();
  if (blocked_) return {tool_result_t::not_handled, arrow_cursor()};
  cursor = program_cursor("PAN");
  return {tool_result_t::capture, cursor};
}

tool_result_t tool_pan_middle_t::on_left_up(graphic_t*, double, double, bool, bool) {
  // This alone stops the scrolling; dragging is left for on_keyup to clear.
  panning = false;
  if (!space_down()) return {tool_result_t::not_handled, arrow_cursor()};
  return {tool_result_t::handled, selection_takes_text() ? arrow_cursor() : program_cursor("PAN")};
}

tool_result_t tool_pan_middle_t::on_mouse_move(graphic_t*, double x, double y, bool, bool) {
  // A move during a pan leaves the cursor and blocked_ as they are.
  if (!panning) {
    if (space_down()) {
      cursor = program_cursor("PAN");
      blocked_ = selection_takes_text();
    } else {
      cursor = arrow_cursor();
    }
  }
  if (dragging && !blocked_ && panning) {
    if (viewer) scroll_to(x, y);
    return {tool_result_t::capture, cursor};
  }
  if (!dragging && panning && !blocked_) {
    press_x = x;
    press_y = y;
  }
  return {};
}

tool_result_t tool_pan_middle_t::on_keydown(std::int32_t key) {
  if (key != VK_SPACE) return {};
  blocked_ = selection_takes_text();
  cursor = blocked_ ? arrow_cursor() : program_cursor("PAN");
  // Space alone only prepares the pan; panning follows with the button press.
  dragging = true;
  return {tool_result_t::handled, cursor};
}

tool_result_t tool_pan_middle_t::on_keyup(std::int32_t key) {
  if (key != VK_SPACE) return {};
  // Releasing Space ends the pan even while the button is still down.
  panning = dragging = false;
  return {tool_result_t::handled, arrow_cursor()};
}

}  // namespace doc
