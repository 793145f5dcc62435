// The caret tool, the charged cursor tool and their two commands.
#include "doc/tool_caret.h"

#include "cmd/manager.h"
#include "doc/graphic.h"
#include "plat/cursor.h"
#include "plat/gdi.h"

namespace doc {

namespace {

// Two XOR lines through (x, y), reaching `before` to the left and above and `after` beyond.
void draw_cross(viewer_t* viewer, double x, double y, int before, int after) {
  // A viewer without a window gives no drawing context, so both tools can move their positions
  // freely and nothing is drawn.
  if (!viewer || !viewer->hwnd()) return;
  HDC dc = viewer->get_page_dc();
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // XOR with a white pen inverts the pixels it crosses, so a second call with the same arguments
  // restores the page. The show and hide steps of both tools rest on this.
  const int old_rop = SetROP2(dc, R2_XORPEN);
  const int ix = saturate_int(x), iy = saturate_int(y);
  // LineTo leaves out its end point, which is why the caret passes 3 and 4. At x = 100 the line
  // covers 97 to 103, three pixels on each side of the centre.
  MoveToEx(dc, ix - before, iy, nullptr);
  LineTo(dc, ix + after, iy);
  MoveToEx(dc, ix, iy - before, nullptr);
  LineTo(dc, ix, iy + after);
  SetROP2(dc, old_rop);
  // The pen must be out of the context before DeleteObject, because GDI does not delete a pen that
  // is still selected.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  viewer->release_dc(dc);
}

}  // namespace

// ---- caret ------------------------------------------------------------------------------------

tool_caret_t::tool_caret_t(viewer_t* v, bool is_stealth) : tool_t(v), stealth(is_stealth ? 1 : 0) {
  if (viewer) viewer->caret = this;
}

tool_caret_t::~tool_caret_t() {
  // Another caret tool may have registered itself with the same viewer since, and its registration
  // must survive. The pointer is cleared only if it still refers to this object.
  if (viewer && viewer->caret == static_cast<caret_abc*>(this)) viewer->caret = nullptr;
}

void tool_caret_t::reset() {
  dragging = feedback_shown = false;
  x = y = 0;
}

// The old cross has to be erased while x and y still hold the place where it was drawn. Changing
// them first would draw a second cross there instead of removing the first.
void tool_caret_t::set_position(double px, double py) {
  hide();
  x = px;
  y = py;
  show();
}

void tool_caret_t::show() {
  dragging = true;
  show_feedback();
}

// Mirrors show(): dragging is true during both feedback calls and falls only after the erase.
void tool_caret_t::hide() {
  hide_feedback();
  dragging = false;
}

tool_result_t tool_caret_t::on_left_down(graphic_t* g, double px, double py, bool, bool) {
  if (g) {
    odb3::instance_t* i = g->instance;
    // Only a graphic placed directly on the viewer's root page, with "move" in its flags, attracts
    // the caret, which then goes to the left bottom corner of its bounds. Other graphics leave it
    // where it is.
    if (i && viewer && i->is_kind_of("object_base") && i->has_member("parent") &&
        i->get_instance("parent") == viewer->root() && i->has_member("flags") &&
        i->get_string("flags").find("move") != std::string::npos)
      set_position(g->bounds.left, g->bounds.bottom);
  } else if (viewer) {
    const pointd_t p = viewer->snap_point({px, py});
    set_position(p.x, p.y);
  }
  return {};
}

void tool_caret_t::draw_feedback() {
  if (!stealth) draw_cross(viewer, x, y, 3, 4);
}

// ---- charged cursor ---------------------------------------------------------------------------

std::unique_ptr<cmd::item_t>& charged_item() {
  // One item serves the whole program: the commands fill it and the tool sends it, whichever
  // viewer is clicked.
  static std::unique_ptr<cmd::item_t> item;
  return item;
}

std::string& previous_tool_name() {
  static std::string name;
  return name;
}

void tool_charged_cursor_t::reset() {
  dragging = feedback_shown = false;
  x = y = 0;
}

tool_result_t tool_charged_cursor_t::on_mouse_move(graphic_t*, double, double, bool, bool) {
  SetCursor(program_cursor("CHARGED_CURSOR"));
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_charged_cursor_t::on_left_down(graphic_t* g, double px, double py, bool shift, bool) {
  if (g) {
    odb3::instance_t* i = g->instance;
    // A graphic whose flags member exists but is empty refuses the click. One without the member
    // lets it through.
    if (i && i->has_member("flags") && i->get_string("flags").empty()) return {};
    // Clicking a graphic that is already selected keeps the whole selection, so the command can
    // act on several graphics.
    if (!g->selected) {
      viewer->graphic_manager_t::deselect_all();
      g->select();
    }
  }
  pointd_t p = viewer->snap_point({px, py});
  if (viewer->caret) {
    viewer->caret->set_position(p.x, p.y);
    // The position is read back so that the cross is drawn where the caret reports itself, not
    // where it was asked to go.
    p = viewer->caret->get_position();
  }
  x = p.x;
  y = p.y;
  dragging = true;
  show_feedback();
  // The command runs with position, selection and caret already updated and with the cross
  // visible. The cross is erased as soon as the call returns.
  if (charged_item()) cmd::get_manager().send_command(charged_item().get(), viewer->hwnd());
  hide_feedback();
  dragging = false;
  // Holding Shift keeps this tool current for another click with the same item.
  if (!shift) set_current_tool(previous_tool_name());
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_charged_cursor_t::on_keydown(std::int32_t key) {
  // 27 is Escape. It is reported as handled even when there is no earlier tool to go back to.
  if (key != 27) return {};
  if (!previous_tool_name().empty()) set_current_tool(previous_tool_name());
  return {tool_result_t::handled, nullptr};
}

void tool_charged_cursor_t::draw_feedback() { draw_cross(viewer, x, y, 16, 16); }

// ---- commands ---------------------------------------------------------------------------------

namespace {

void arm() {
  if (!charged_item()) return;
  // Arming twice must not record this tool as its own predecessor, or Escape and a finished click
  // would lead back to it.
  if (current_tool_name() != "charged_cursor") previous_tool_name() = current_tool_name();
  set_current_tool("charged_cursor");
  SetCursor(program_cursor("CHARGED_CURSOR"));
}

}  // namespace

void command_charged_cursor_t::update(cmd::item_t& item, viewer_t*) {
  item.enable(true);
  item.check(false);
}

bool command_charged_cursor_t::execute(cmd::item_t& item, viewer_t*) {
  try {
    const std::string function = item.get_arg("on_mouse_down", "");
    // Without an "on_mouse_down" argument the item charged earlier stays in place, and arm() uses
    // that one.
    if (!function.empty()) charged_item() = std::make_unique<cmd::item_t>(item.text, function, item.args);
    arm();
  } catch (...) {
  }
  return true;
}

void command_charged_cursor_again_t::update(cmd::item_t& item, viewer_t*) { item.enable(charged_item() != nullptr); }

bool command_charged_cursor_again_t::execute(cmd::item_t&, viewer_t*) {
  try {
    arm();
  } catch (...) {
  }
  return true;
}

}  // namespace doc
