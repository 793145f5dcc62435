// The gesture tool and the gesture-typing tool with its edit box.
#include "doc/tool_gesture.h"

#include <cmath>

#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "doc_functions.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/instance.h"
#include "ox/console.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/window.h"

namespace doc {

// ---- gesture ------------------------------------------------------------------------------------

bool tool_gesture_t::filter_t::accept(graphic_t* g) { return g && flags_contain(g->instance, "gesture"); }

tool_gesture_t::tool_gesture_t(viewer_t* v) : tool_t(v) {
  if (v) {
    // The results are dropped; the lookups are made for a tool with a viewer and skipped for one
    // without.
    program_cursor("GESTURE_ACTIVE");
    program_cursor("GESTURE_INACTIVE");
  }
}

void tool_gesture_t::reset() {
  dragging = feedback_shown = false;
  control = nullptr;
  press_x = press_y = current_x = current_y = last_x = last_y = offset_x = offset_y = 0;
}

// Runs the function named by the control's member, for each phase of the gesture. False means
// either that there is nothing to call or that the function left the result false; failures arrive
// as exceptions, which the callers catch.
bool tool_gesture_t::call_control_function(const std::string& member) {
  if (!control || !viewer) return false;
  const std::string function = member_text(control, member);
  if (function.empty()) return false;
  // Only the movement since the last call is added, and Shift slows it to a tenth. Press at 100
  // and move to 110: the offset is 10. Go on to 130 with Shift: 20 * 0.1 adds 2, so the function
  // sees 112 and the value no longer follows the pointer exactly. This lets Shift change in
  // mid-drag without a jump.
  double mx = current_x - last_x, my = current_y - last_y;
  if (shift_down()) {
    mx *= 0.1;
    my *= 0.1;
  }
  offset_x += mx;
  offset_y += my;
  rectd_t b;
  // The rebuild comes before the search so that the bounds reflect changes made by earlier calls.
  viewer->rebuild_if_needed();
  if (graphic_t* g = viewer->find_graphic(control)) b = g->bounds;
  fun::event_t event;
  event.values[0] = b.left;
  event.values[1] = b.top;
  event.values[2] = b.right - b.left - 1;
  event.values[3] = b.bottom - b.top - 1;
  event.values[4] = press_x;
  event.values[5] = press_y;
  event.values[6] = press_x + offset_x;
  event.values[7] = press_y + offset_y;
  event.context = viewer->context();
  event.instance = control;
  event.page = viewer->root();
  event.window = viewer->hwnd();
  event.viewer = viewer;
  if (detail::set_by_document(control, member)) event.origin = fun::origin_t::document;
  // A function that does not set the result counts as having answered false.
  event.result = false;
  fun::execute(function, event);
  return event.result;
}

// Common end of a failed phase. The callers have begun an operation, which is aborted here, and
// the handled answer makes a composite tool release its capture. A null error stands for an
// exception not derived from std::exception.
tool_result_t tool_gesture_t::fail(const std::exception* error) {
  ox::console << "gesture: control function failed : " << (error ? error->what() : "UNKNOWN") << std::endl;
  dragging = false;
  viewer->abort_operation();
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_gesture_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  if (r.code != tool_result_t::capture) return r;
  // For a drag, this operation stays open across the moves until the release commits it, or a
  // cancel or failure aborts it.
  viewer->begin_operation("gesture");
  try {
    viewer->deselect_all_except(filter);
    offset_x = offset_y = 0;
    // Press, current and last start equal, so the first call reports no movement.
    press_x = current_x = last_x = x;
    press_y = current_y = last_y = y;
    dragging = true;
    control = g->instance;
    // True from the press function ends the gesture at once: the release function runs, the
    // operation is committed and no capture is returned. The later button release finds dragging
    // false and does nothing.
    if (call_control_function("on_mouse_down")) {
      call_control_function("on_mouse_up");
      dragging = false;
      viewer->commit_operation();
      return {tool_result_t::handled, nullptr};
    }
  } catch (const std::exception& e) {
    return fail(&e);
  } catch (...) {
    return fail(nullptr);
  }
  return r;
}

tool_result_t tool_gesture_t::on_mouse_move(graphic_t* g, double x, double y, bool, bool) {
  if (!dragging) {
    if (g && filter.accept(g)) return {tool_result_t::handled, program_cursor("GESTURE_INACTIVE")};
    return {};
  }
  try {
    current_x = x;
    current_y = y;
    call_control_function("on_mouse_move");
    // Advanced only after the call, which needs the difference between the current and the last
    // position.
    last_x = current_x;
    last_y = current_y;
    viewer->dispatch_updates();
  } catch (const std::exception& e) {
    return fail(&e);
  } catch (...) {
    return fail(nullptr);
  }
  return {tool_result_t::capture, program_cursor("GESTURE_ACTIVE")};
}

tool_result_t tool_gesture_t::on_left_up(graphic_t*, double x, double y, bool, bool) {
  // Without a drag there is no operation to commit.
  if (!dragging) return {};
  try {
    current_x = x;
    current_y = y;
    call_control_function("on_mouse_up");
    dragging = false;
    viewer->commit_operation();
  } catch (const std::exception& e) {
    return fail(&e);
  } catch (...) {
    return fail(nullptr);
  }
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_gesture_t::on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  if (r.code != tool_result_t::capture) return r;
  // A double click is a complete operation of its own: it is begun and committed here and does not
  // set dragging.
  viewer->begin_operation("double click");
  try {
    // The control double-clicked: the one a mouse's press remembered, and the only one a double
    // click sent without a press first (as the kiosk sends it) has.
    control = g->instance;
    current_x = press_x = x;
    current_y = press_y = y;
    call_control_function("on_mouse_double");
    viewer->commit_operation();
  } catch (const std::exception& e) {
    return fail(&e);
  } catch (...) {
    return fail(nullptr);
  }
  return {tool_result_t::handled, nullptr};
}

void tool_gesture_t::on_mouse_cancel() {
  if (!dragging) return;
  // Lowered before the control's function runs, so a cancel arriving during that call returns at
  // once. Errors are only logged, and the abort below runs in either case.
  dragging = false;
  try {
    call_control_function("on_mouse_cancel");
  } catch (const std::exception& e) {
    ox::console << "gesture: control function failed : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "gesture: control function failed : UNKNOWN" << std::endl;
  }
  viewer->abort_operation();
}

// ---- gesture typing -----------------------------------------------------------------------------

bool tool_gesture_typing_t::can_type_t::accept(graphic_t* g) {
  return g && flags_contain(g->instance, "gesture") && g->instance->has_member("ctl_str_next");
}

std::vector<odb3::instance_t*> tool_gesture_typing_t::controls() {
  std::vector<odb3::instance_t*> out;
  if (!viewer) return out;
  // Selected graphics that do not accept typing are left out, so a mixed selection still works for
  // the others.
  for (graphic_t* g : viewer->selection())
    if (filter.accept(g)) out.push_back(g->instance);
  return out;
}

tool_result_t tool_gesture_typing_t::on_char(std::int32_t key) {
  std::vector<odb3::instance_t*> list = controls();
  if (list.empty()) return {};
  POINT anchor{0, 0};
  // A single control gets the box at its own corner: 22 down here and 20 up in create() leave it 2
  // pixels right and 2 below. With several controls the box opens at the mouse pointer.
  if (list.size() == 1) {
    const pointd_t w = viewer->page_to_window({list[0]->get_double("rc_add_left"), list[0]->get_double("rc_add_top")});
    anchor = {saturate_int(w.x) + 2, saturate_int(w.y) + 22};
  } else {
    GetCursorPos(&anchor);
    ScreenToClient(viewer->hwnd(), &anchor);
  }
  auto* box = new control_text_editor_t(viewer, std::move(list), 20);
  if (!box->create(viewer->hwnd(), "", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, anchor.x, anchor.y - 20, 20, 20,
                   nullptr)) {
    delete box;
    return {};
  }
  SetFocus(box->hwnd());
  // With the capture, clicks outside the box also reach its on_left_down(), which closes it.
  SetCapture(box->hwnd());
  // The key that opened the box was delivered to the tool, so it is passed on as the first
  // character of the text.
  SendMessageA(box->hwnd(), WM_CHAR, static_cast<WPARAM>(key), 0);
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_gesture_typing_t::on_keydown(std::int32_t key) {
  if (!shift_down() || (key != VK_UP && key != VK_DOWN)) return {};
  const std::vector<odb3::instance_t*> list = controls();
  if (list.empty()) return {};
  // Shift with Up or Down writes "++" or "--" to every selected control in one operation. An error
  // aborts the operation and is passed on to the caller.
  const char* text = key == VK_UP ? "++" : "--";
  viewer->begin_operation("Edit text");
  try {
    for (odb3::instance_t* i : list) i->set("ctl_str_next", odb3::value_t(text));
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  viewer->commit_operation();
  return {tool_result_t::handled, nullptr};
}

// ---- the edit box -------------------------------------------------------------------------------

control_text_editor_t::control_text_editor_t(viewer_t* v, std::vector<odb3::instance_t*> list, int box_height)
    : win::subclass_t("EDIT", true), instances(std::move(list)), viewer(v), height(box_height) {}

LRESULT control_text_editor_t::on_create(tagCREATESTRUCTA*) {
  const LRESULT result = default_handler();
  if (result == -1) return result;
  font = std::make_unique<gdi::font_t>("Arial", height - 8);
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font->handle()), TRUE);
  fit_to_text();
  show(SW_SHOW);
  // From here on, destroying the window stores the text, whichever way it is closed.
  commit = true;
  return result;
}

LRESULT control_text_editor_t::on_char(unsigned character, long) {
  // Enter stores simply by destroying the window, since on_destroy() does the writing.
  if (character == 13) {
    DestroyWindow(hwnd_);
    return 0;
  }
  if (character == 27) {
    // Must be cleared first, because DestroyWindow runs on_destroy() before it returns.
    commit = false;
    DestroyWindow(hwnd_);
    return 0;
  }
  // The edit control has to take the character first, or the box would be fitted to the old text.
  const LRESULT result = default_handler();
  fit_to_text();
  return result;
}

LRESULT control_text_editor_t::on_left_down(unsigned, geo::api_point_t point) {
  RECT r;
  GetClientRect(hwnd_, &r);
  // Captured clicks carry client coordinates that can lie outside the box or be negative. Such a
  // click ends the editing and stores the text.
  if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return default_handler();
  DestroyWindow(hwnd_);
  return 0;
}

LRESULT control_text_editor_t::on_kill_focus() {
  DestroyWindow(hwnd_);
  return 0;
}

LRESULT control_text_editor_t::on_mouse_activate(HWND, long) { return MA_ACTIVATE; }

LRESULT control_text_editor_t::on_destroy() {
  if (GetCapture() == hwnd_) ReleaseCapture();
  if (commit && viewer) {
    commit = false;  // destroying re-enters through the focus loss
    // The text is read while the edit control still exists; the default handling comes last.
    const std::string text = get_text();
    viewer->begin_operation("Edit text");
    try {
      for (odb3::instance_t* i : instances) i->set("ctl_str_next", odb3::value_t(text));
      viewer->commit_operation();
    } catch (const std::exception& e) {
      viewer->abort_operation();
      ox::console << "control text not stored : " << e.what() << std::endl;
    }
  }
  return default_handler();
}

// Sizes the box to its text and keeps it within the viewer's right and top edges. It runs after
// creation and after each character that does not close the box.
void control_text_editor_t::fit_to_text() {
  if (!viewer || !hwnd_) return;
  RECT client;
  GetClientRect(viewer->hwnd(), &client);
  RECT box = get_window_rect();
  POINT corner{box.left, box.top};
  ScreenToClient(viewer->hwnd(), &corner);
  RECT r{corner.x, corner.y, 0, corner.y + height};
  const std::string text = get_text();
  SIZE extent{0, 0};
  if (HDC dc = GetDC(hwnd_)) {
    // Measures with the font the box displays, so that the width matches. The old font goes back
    // before the context is released.
    HGDIOBJ old = SelectObject(dc, font ? font->handle() : GetStockObject(DEFAULT_GUI_FONT));
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
  }
  r.right = r.left + extent.cx + right_margin + left_margin;
  if (r.right > client.right) {
    const int overflow = r.right - client.right;
    // The box moves left if there is room, otherwise it fills the full width. With a client width
    // of 500, a box from 450 to 530 moves to 420 to 500, while one from 10 to 530 becomes 0 to
    // 500.
    if (overflow > r.left) {
      r.left = 0;
      r.right = client.right;
    } else {
      r.left -= overflow;
      r.right -= overflow;
    }
  }
  // A box above the client area moves down at the same height: -5 to 15 becomes 0 to 20.
  if (r.top < 0) {
    r.bottom -= r.top;
    r.top = 0;
  }
  set_client_size(r.right - r.left, r.bottom - r.top);
  set_position(r.left, r.top);
  RECT format{left_margin / 2, 0, r.right - r.left - right_margin / 2, r.bottom - r.top};
  SendMessageA(hwnd_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
}

}  // namespace doc
