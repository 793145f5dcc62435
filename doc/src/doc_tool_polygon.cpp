// The polygon tool and the polyganizer command.
#include "doc/tool_polygon.h"
#include "doc/tool_names.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "cmd/item.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "ox/console.h"
#include "plat/cursor.h"
#include "plat/menu.h"
#include "plat/window.h"

namespace doc {

namespace {

// Lets the user drag, add and remove the corners of an object's outline and stores the result in
// the database. The tool works on vertices, a cached copy of the graphic's outline, so the mouse
// handlers call reload_if_needed before they read it. An edit changes that copy first, and
// write_polygon then stores the whole outline as one operation. Feedback is drawn by xor, so
// handlers hide it before they touch vertices and show it again afterwards. The command at the end
// enters this mode through the viewer-to-tool map and notes which tool to go back to.
constexpr int handle_half = 4;
// Must not be 0, because TrackPopupMenu with TPM_RETURNCMD answers 0 when the menu is dismissed.
constexpr UINT exit_command = 1;

// Never destroyed: the registered prototype tools are destroyed at exit after this map would be.
std::map<viewer_t*, tool_polygon_t*>& viewer_tools() {
  // Built on the first call, so it does not depend on the order of static initialisation.
  static auto* map = new std::map<viewer_t*, tool_polygon_t*>;
  return *map;
}

// A page coordinate as a vertex coordinate: plus 0.5, truncated (kept within 32 bits).
std::int32_t to_vertex(double v) {
  // Halves round up for positive values, but truncation moves negative ones toward zero: 2.6 gives
  // 3.1 and then 3, while -2.6 gives -2.1 and then -2.
  const double t = v + 0.5;
  // Written as a negated comparison so that NaN also ends here. Casting NaN or an out-of-range
  // double to an integer is undefined behaviour.
  if (!(t > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (!(t < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(t);
}

vertex_t to_vertex(const pointd_t& p) { return {to_vertex(p.x), to_vertex(p.y)}; }

// False for a null graphic, for one that is not an object and for an object with an empty outline.
bool has_vertices(graphic_t* g) {
  graphic_object_t* o = g ? g->as_object() : nullptr;
  return o && !o->outline.empty();
}

// Distance from p to the segment a-b, the projection clamped to its ends.
double segment_distance(const pointd_t& p, const vertex_t& a, const vertex_t& b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double len2 = dx * dx + dy * dy;
  // Coinciding ends have no direction, so t stays 0 and the result is the distance to a. For a
  // segment from (0,0) to (10,0), the point (13,4) gives t = 1.3, clamped to 1, and a distance of
  // 5.
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// The fraction of v between lo and hi in single precision; 0 over a zero extent.
double fraction(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  if (hi == lo) return 0;
  // The subtraction is done in 64 bits because the difference of two 32-bit coordinates may not
  // fit in 32. For example, 15 between 10 and 30 gives 5 / 20 = 0.25.
  return static_cast<float>(std::int64_t(v) - lo) / static_cast<float>(std::int64_t(hi) - lo);
}

// A null context or an absent table gives an empty list, so callers can loop over the result
// without a check.
odb3::instance_list_t polygons_of(odb3::context_t* context, odb3::instance_t* object) {
  odb3::instance_list_t found;
  if (odb3::table_t* t = context ? context->get_table(polygon::class_name, false) : nullptr)
    t->find_equal_to(polygon::parent, found, odb3::value_t(object));
  return found;
}

}  // namespace

// ---- the tool -----------------------------------------------------------------------------------

bool tool_polygon_t::can_edit_filter_t::accept(graphic_t* g) { return has_vertices(g); }

// A prototype, made with a null viewer, stops early: it enters no map and its watch_ stays null.
tool_polygon_t::tool_polygon_t(viewer_t* v) : tool_t(v) {
  dragging = true;  // the handles show whenever feedback does
  if (!viewer) return;
  viewer_tools()[viewer] = this;
  watch_ = std::make_unique<watch_t>(viewer->context(), this);
}

tool_polygon_t::~tool_polygon_t() {
  if (!viewer) return;
  auto it = viewer_tools().find(viewer);
  // The entry goes only if it still names this tool, since a later tool on the same viewer
  // overwrites it in the constructor.
  if (it != viewer_tools().end() && it->second == this) viewer_tools().erase(it);
}

// Uses find, because operator[] would add a null entry for a viewer that has no polygon tool.
tool_polygon_t* tool_polygon_t::of_viewer(viewer_t* v) {
  auto it = viewer_tools().find(v);
  return it == viewer_tools().end() ? nullptr : it->second;
}

// One string shared by all viewers. The polyganizer command writes it through the reference and
// end_editing reads it; empty means no tool is switched back to.
std::string& tool_polygon_t::return_tool_name() {
  static std::string name;
  return name;
}

void tool_polygon_t::reset() {
  dragging = feedback_shown = false;
  moving = false;
  active = -1;
  grab = {};
  stale();
}

void tool_polygon_t::reload_if_needed() {
  if (!reload || !viewer) return;
  viewer->rebuild_if_needed();  // graphics follow the document only when rebuilt
  // The object being edited, while it lives; else the selection names one.
  graphic_t* g = edited() ? viewer->find_graphic(edited()) : nullptr;
  if (!g && !viewer->selection().empty()) g = *viewer->selection().begin();
  // With no graphic found, the old vertices stay and reload stays set, so the next call tries
  // again.
  if (g) take_vertices(g);
}

// Remembers the instance together with its serial, which lets edited() later test whether the
// instance is still alive.
void tool_polygon_t::take_vertices(graphic_t* g) {
  vertices.clear();
  if (graphic_object_t* o = g->as_object())
    for (const ox::gdi::point_t& p : o->outline) vertices.push_back({p.x, p.y});
  edited_ = g->instance;
  edited_serial_ = g->instance ? g->instance->serial : 0;
  reload = false;
}

odb3::instance_t* tool_polygon_t::edited() const {
  // The serial is tested before edited_ is dereferenced, because the pointer may outlive its
  // instance. Swapping the two tests would read freed memory.
  return edited_ && odb3::instance_alive(edited_serial_) && edited_->inserted ? edited_ : nullptr;
}

// Each handle is a square with inclusive sides: a vertex at (100,50) is hit from 96 to 104 across
// and 46 to 54 down. Where handles overlap, the lowest index wins.
std::int32_t tool_polygon_t::vertex_at(double x, double y) const {
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const vertex_t& v = vertices[i];
    if (x >= double(v.x) - handle_half && x <= double(v.x) + handle_half && y >= double(v.y) - handle_half &&
        y <= double(v.y) + handle_half)
      return static_cast<std::int32_t>(i);
  }
  return -1;
}

void tool_polygon_t::start_editing(graphic_t* g) {
  if (!g || !viewer) return;
  take_vertices(g);
  viewer->graphic_manager_t::deselect_all();
  viewer->invalidate_all();
  g->select();
  // Watches on the previously edited object end before the new object and its polygon rows are
  // watched.
  watch_->end_watch_all();
  watch_->begin_watch(g->instance);
  for (odb3::instance_t* p : polygons_of(viewer->context(), g->instance)) watch_->begin_watch(p);
}

void tool_polygon_t::end_editing() {
  // Hidden first, while vertices still matches what is on screen; clearing them earlier would
  // leave the xor marks behind.
  hide_feedback();
  if (!return_tool_name().empty()) set_current_tool(return_tool_name());
  vertices.clear();
  active = -1;
  moving = false;
  if (watch_) watch_->end_watch_all();
}

void tool_polygon_t::move_active(double x, double y) {
  // A reload can replace vertices with a shorter list during a drag, so the index is checked each
  // time.
  if (active < 0 || static_cast<std::size_t>(active) >= vertices.size()) return;
  // Adding grab keeps the vertex at its distance from the cursor. A vertex at 100 pressed at 98
  // has a grab of 2, so a cursor at 148 asks for 150 before snapping.
  vertices[active] = to_vertex(viewer->snap_point({x + grab.x, y + grab.y}));
}

tool_result_t tool_polygon_t::on_mouse_move(graphic_t*, double x, double y, bool, bool ctrl) {
  reload_if_needed();
  // Without Ctrl the plain cursor shows; with Ctrl it tells whether a press would add a vertex or
  // hit an existing one.
  HCURSOR cursor = (!ctrl ? cursor_polygon : vertex_at(x, y) < 0 ? cursor_polygon_add : cursor_polygon_del).get();
  if (!moving) return {tool_result_t::handled, cursor};
  hide_feedback();
  move_active(x, y);
  show_feedback();
  return {tool_result_t::capture, cursor};
}

tool_result_t tool_polygon_t::on_left_down(graphic_t* g, double x, double y, bool, bool ctrl) {
  reload_if_needed();
  active = -1;
  std::int32_t v = vertex_at(x, y);
  if (v < 0 && !ctrl) {
    if (!filter.accept(g)) return {};
    start_editing(g);
    // start_editing has loaded another outline, so the press is tested again. A press on one of
    // the new handles then starts a drag at once.
    v = vertex_at(x, y);
    if (v < 0) {
      moving = false;
      return {tool_result_t::handled, nullptr};
    }
  }
  if (v >= 0) {
    active = v;
    grab = {static_cast<std::int32_t>(static_cast<float>(vertices[v].x - x) + 0.5f),
            static_cast<std::int32_t>(static_cast<float>(vertices[v].y - y) + 0.5f)};
  }
  if (!ctrl) {
    moving = active >= 0;
    return {tool_result_t::handled, nullptr};
  }
  // Without vertices there is no edge to insert on, and the modulo by n below would divide by
  // zero.
  if (vertices.empty()) return {tool_result_t::handled, nullptr};
  if (active < 0) {
    // Insert on the nearest edge, after its first vertex (after the last one: at the front).
    const std::size_t n = vertices.size();
    double best = 1e9;
    std::size_t edge = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // The modulo closes the ring, so the edge from the last vertex to the first is measured too.
      // On equal distances the earlier edge is kept.
      const double d = segment_distance({x, y}, vertices[i], vertices[(i + 1) % n]);
      if (d < best) {
        best = d;
        edge = i;
      }
    }
    hide_feedback();
    // With four vertices, nearest edge 1 inserts before index 2, and edge 3 gives 4 % 4 = 0.
    vertices.insert(vertices.begin() + static_cast<std::ptrdiff_t>((edge + 1) % n), to_vertex(viewer->snap_point({x, y})));
    write_polygon();
    show_feedback();
  } else if (vertices.size() > 3) {
    hide_feedback();
    vertices.erase(vertices.begin() + active);
    // After the erase this index would name the following vertex, or lie past the end.
    active = -1;
    write_polygon();
    show_feedback();
  } else {
    MessageBeep(UINT(-1));
  }
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_polygon_t::on_left_up(graphic_t*, double x, double y, bool, bool) {
  if (moving) {
    hide_feedback();
    move_active(x, y);
    // Cleared before the feedback returns, since draw_feedback adds the two rubber-band edges only
    // while moving is set.
    moving = false;
    write_polygon();
    show_feedback();
  }
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_polygon_t::on_right_down(graphic_t*, double x, double y, bool, bool) {
  if (!viewer || !viewer->hwnd()) return {};
  HMENU menu = CreatePopupMenu();
  if (!menu) return {};
  AppendMenuA(menu, MF_STRING, exit_command, "Exit Polygon Edit");
  const pointd_t w = viewer->page_to_window({x, y});
  POINT s{saturate_int(w.x), saturate_int(w.y)};
  ClientToScreen(viewer->hwnd(), &s);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command message to the
  // window.
  const auto chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, s.x, s.y, 0, viewer->hwnd(), nullptr));
  DestroyMenu(menu);
  if (chosen != exit_command) return {};
  end_editing();
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_polygon_t::on_keydown(std::int32_t key) {
  if (key != VK_ESCAPE) return {};
  end_editing();
  return {tool_result_t::handled, nullptr};
}

void tool_polygon_t::draw_feedback() {
  reload_if_needed();
  std::vector<rectd_t> handles;
  handles.reserve(vertices.size());
  for (const vertex_t& v : vertices)
    handles.push_back({double(v.x) - handle_half, double(v.y) - handle_half, double(v.x) + handle_half,
                       double(v.y) + handle_half});
  xor_rectangles(viewer, handles);
  if (moving && active >= 0 && static_cast<std::size_t>(active) < vertices.size()) {
    const std::size_t n = vertices.size(), a = static_cast<std::size_t>(active);
    auto at = [&](std::size_t i) { return pointd_t{double(vertices[i].x), double(vertices[i].y)}; };
    // Adding n before subtracting 1 keeps the unsigned index from wrapping: for a = 0 and n = 4
    // the previous vertex is 3.
    xor_lines(viewer, {{at((a + n - 1) % n), at(a)}, {at(a), at((a + 1) % n)}});
  }
}

// Replaces the polygon rows of the edited object and sets its rectangle to the box around the
// vertices. Does nothing when the object is gone or there are no vertices.
void tool_polygon_t::write_polygon() {
  odb3::instance_t* object = edited();
  if (!viewer || vertices.empty() || !object) return;
  const std::vector<vertex_t> points = vertices;  // the commit's notifications clear the tool's
  // Starts inverted, so that for coordinates within plus or minus 50000 the first vertex sets all
  // four sides.
  std::int32_t left = 50000, top = 50000, right = -50000, bottom = -50000;
  for (const vertex_t& v : points) {
    left = std::min(left, v.x);
    top = std::min(top, v.y);
    right = std::max(right, v.x);
    bottom = std::max(bottom, v.y);
  }
  odb3::context_t* context = viewer->context();
  viewer->begin_operation("edit polygon");
  try {
    for (odb3::instance_t* p : polygons_of(context, object)) p->remove();
    // Splits the outline into rows of at most point_count vertices. If that were 4, nine vertices
    // would make rows of 4, 4 and 1, with indexes 0, 1 and 2.
    for (std::size_t k = 0; k * polygon::point_count < points.size(); ++k) {
      const std::size_t first = k * polygon::point_count;
      const std::size_t count = std::min<std::size_t>(polygon::point_count, points.size() - first);
      odb3::instance_t* p = context->create_instance(polygon::class_name);
      p->set(polygon::parent, odb3::value_t(object));
      p->set(polygon::num_points, odb3::value_t(static_cast<std::int32_t>(count)));
      p->set(polygon::index, odb3::value_t(static_cast<std::int32_t>(k)));
      for (std::size_t j = 0; j < count; ++j) {
        const vertex_t& v = points[first + j];
        // Vertices are stored as fractions of the box, so they keep their shape when the object's
        // rectangle changes.
        p->set(polygon::x_prefix + std::to_string(j), odb3::value_t(fraction(v.x, left, right)));
        p->set(polygon::y_prefix + std::to_string(j), odb3::value_t(fraction(v.y, top, bottom)));
      }
      p->insert();
    }
    object->set(object_base::rc_add_left, odb3::value_t(left));
    object->set(object_base::rc_add_top, odb3::value_t(top));
    // Right and bottom are stored one less than the largest coordinate: vertices from 10 to 110
    // give a left of 10 and a right of 109. The size tool subtracts 1 in the same way.
    object->set(object_base::rc_add_right, odb3::value_t(right - 1));
    object->set(object_base::rc_add_bottom, odb3::value_t(bottom - 1));
  } catch (const std::exception& e) {
    // A failure undoes the whole operation and is reported on the console, not passed on to the
    // mouse handler.
    viewer->abort_operation();
    const std::string text = e.what();
    ox::console << "polygon push error : " << (text.empty() ? "UNKNOWN" : text) << std::endl;
    return;
  } catch (...) {
    viewer->abort_operation();
    ox::console << "polygon push error : UNKNOWN" << std::endl;
    return;
  }
  viewer->commit_operation();
}

// ---- polyganizer --------------------------------------------------------------------------------

bool command_polyganizer_t::can_edit_filter_t::accept(viewer_t* viewer, graphic_t* g) const {
  // Only objects whose parent is the viewer's root qualify. has_vertices comes first because it
  // also rules out a null graphic.
  return viewer && has_vertices(g) && g->instance->get_instance(object_base::parent) == viewer->root();
}

void command_polyganizer_t::update(cmd::item_t& item, viewer_t* viewer) {
  // The size test comes before the dereference, as begin() of an empty selection must not be read.
  item.enable(viewer && viewer->selection().size() == 1 && filter.accept(viewer, *viewer->selection().begin()));
}

bool command_polyganizer_t::execute(cmd::item_t&, viewer_t* viewer) {
  if (!viewer || viewer->selection().empty()) return true;
  graphic_t* g = *viewer->selection().begin();
  // An object can have an outline without any polygon rows; it is left alone and the current tool
  // stays.
  if (polygons_of(viewer->context(), g->instance).empty()) return true;
  // The polygon tool is not recorded as its own return tool, otherwise ending the edit would lead
  // straight back into it.
  if (current_tool_name() != "polygon") tool_polygon_t::return_tool_name() = current_tool_name();
  if (tool_polygon_t* tool = tool_polygon_t::of_viewer(viewer)) tool->start_editing(g);
  set_current_tool("polygon");
  SetCursor(cursor_polygon.get());
  return true;
}

}  // namespace doc
