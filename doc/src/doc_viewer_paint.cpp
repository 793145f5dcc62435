// Painting a page: background, grid, the graphics in four passes (ghosts washed under the solid
// ones), highlights and wires; the connected notice of device pages and the 320 x 240 print.
#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "doc/image_cache.h"
#include "doc/graphic_object.h"
#include "doc/graphic_segment.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "doc_viewer_internal.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "kiv/draw.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "plat/gdi.h"

namespace doc {

namespace {

// Draws a page into a device context for the window, the page bitmap and the small print. The
// callers supply a context and a pixel area; draw_page_background clears it, sets the transform
// from scroll and zoom, draws background or grid and leaves the graphics to draw_graphics. That
// collects the graphics in the area and sends them in passes to draw_object and draw_wire, which
// put state colours around them as wider strokes drawn first. The transform has to be set before
// the area is converted to page units and the graphics are drawn. While a linked device is
// connected, on_paint shows a notice instead.
const char* const is_connected_reference = "@DLL:oxcman_if.dll:is_connected";

// A null instance and a missing member both count as false, so callers need no test of their own.
bool member_bool(odb3::instance_t* i, const char* name) { return i && i->has_member(name) && i->get_bool(name); }

}  // namespace

bool detail::grid_shown() { return app::preferences.section("graphics").get_bool("draw_grid", false); }

bool viewer_t::is_link_active() const {
  return link_indicator && link_indicator->has_member("ctl_pos") && link_indicator->get_double("ctl_pos") > 0.5;
}

bool viewer_t::device_connected() {
  // Resolved once, on the first call. If that yields null, the answer stays false for the rest of
  // the run.
  static kiv::event_func_t function = fun::resolve(is_connected_reference);
  if (!function) return false;
  fun::event_t event;
  function(&event);
  return event.result;
}

void viewer_t::paint_connected_notice() {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd_, &ps);
  {
    // The inner block ends the drawing context before EndPaint gives back the HDC it draws on.
    ox::gdi::dc_t dc(hdc, {0, 0, 1024, 768}, false, nullptr);
    dc.clear(RGB(220, 220, 255));
    dc.set_font("Arial", 16, 1);
    dc.set_brush(0);
    dc.draw_text("Mobile display device - connected", {20, 20, 500, 50}, 0, 0, false, false);
    dc.flush();
  }
  EndPaint(hwnd_, &ps);
}

LRESULT viewer_t::on_paint() {
  // The link test comes first, so the device is queried only when the link indicator is on.
  if (is_link_active() && device_connected()) {
    paint_connected_notice();
    return 0;
  }
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd_, &ps);
  const RECT r = ps.rcPaint;
  // Feedback is taken off before the page is drawn and put back after it, so the tool's state
  // matches what is on the window.
  if (current_tool_) current_tool_->hide_feedback();
  paint_page(hdc, r);
  if (current_tool_) current_tool_->show_feedback();
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT viewer_t::on_print(HDC hdc) {
  const rectd_t area{0, 0, 319, 239};
  image_cache_t cache;
  ox::gdi::dc_t dc(hdc, to_int_rect(area), true, &cache);
  draw_page_background(dc, RECT{0, 0, 319, 239}, area, true, 1);
  dc.flush();
  return 0;
}

LRESULT viewer_t::on_print_client(HDC hdc) { return on_print(hdc); }

void viewer_t::draw_page_background(ox::gdi::dc_t& dc, const RECT& r, const rectd_t& R, bool transform, int target) {
  // The root and the graphics are read below, so a stale page has to be rebuilt before that.
  rebuild_if_needed();
  const page_background_t background(root());
  dc.clear(background.color);
  stretched_background_ = false;
  if (background.draw_style == 1) {
    stretched_background_ = true;
    // Drawn before the transform is set, so the image is sized in window pixels and does not
    // follow scroll or zoom. The grid may still be drawn over it.
    dc.draw_image(background.image, to_int_rect({double(-r.left), double(-r.top), double(r.right - r.left),
                                                 double(r.bottom - r.top)}));
  }
  if (transform) {
    const pointd_t s = get_scroll_position();
    int sx = 0, sy = 0;
    round_point(s, sx, sy);
    dc.transform(round_pointf(float(R.left), float(R.top)), {sx, sy}, zoom_);
  }
  // Without the transform the context draws in page units already (a panel's image).
  const rectd_t P = transform ? window_to_page_rect(R) : R;
  // The grid takes the place of a textured or function-drawn background; with the grid on, neither
  // is drawn.
  if (detail::grid_shown()) {
    draw_grid(dc, P);
  } else if (background.draw_style == 2) {
    dc.fill_rect_texture(background.image, to_int_rect(R));
  } else if (background.draw_style == 3 && !background.draw_function.empty()) {
    const rectd_t extent = get_extent();
    const rectd_t Q = window_to_page_rect({double(r.left), double(r.top), double(r.right), double(r.bottom)});
    // The function gets the page from its origin to the farther of the extent and the visible
    // edge. An extent of 800 with a view reaching 1000 gives a width of 1000, so no visible strip
    // is left out.
    const rectd_t bounds{0, 0, std::max(extent.right, Q.right), std::max(extent.bottom, Q.bottom)};
    const ox::gdi::rect_t b = to_int_rect(bounds);
    draw_context_t context;
    context.instance = root();
    context.dc = &dc;
    context.x = b.x;
    context.y = b.y;
    context.width = b.width;
    context.height = b.height;
    context.draw(background.draw_function, true);
  }
  draw_graphics(dc, P, target);
}

void viewer_t::draw_grid(ox::gdi::dc_t& dc, const rectd_t& P) {
  const int s = grid_spacing();
  odb3::instance_t* page = root();
  const COLORREF base =
      page && page->has_member("color_rgb") ? static_cast<COLORREF>(page->get_int("color_rgb")) : RGB(255, 255, 255);
  const bool dark = page && is_dark_color(base);
  // The sign follows the background, so the lines stand out on dark and light pages alike; each
  // fifth line gets twice the change.
  const COLORREF line = adjust_color_value(base, dark ? 0.1 : -0.1);
  const COLORREF fifth = adjust_color_value(base, dark ? 0.2 : -0.2);
  // Lines beyond what a device can show are not drawn: keeps a huge area from hanging the paint.
  const double limit = 1 << 20;
  const double left = std::max(P.left, -limit), right = std::min(P.right, limit);
  const double top = std::max(P.top, -limit), bottom = std::min(P.bottom, limit);
  // In 64 bits, five times a large spacing and the last addition past the limit cannot overflow.
  // The spacing has to be above 0, as the loops advance by it.
  const std::int64_t step = s;
  // The conversion cuts towards zero. With spacing 10, a left edge of 37 starts at 30, just
  // outside, and one of -37 starts at -30, the first line inside.
  for (std::int64_t x = step * std::int64_t(left / s); x <= right; x += step) {
    // The test uses the page position, not a line count, so the same lines stay strong after a
    // scroll: with spacing 10 those at 0, 50 and 100.
    dc.set_pen(x % (5 * step) == 0 ? fifth : line, 0);
    dc.draw_line({int(x), saturate_int(top)}, {int(x), saturate_int(bottom)});
  }
  for (std::int64_t y = step * std::int64_t(top / s); y <= bottom; y += step) {
    dc.set_pen(y % (5 * step) == 0 ? fifth : line, 0);
    dc.draw_line({saturate_int(left), int(y)}, {saturate_int(right), int(y)});
  }
}

void viewer_t::draw_object(ox::gdi::dc_t& dc, graphic_t* g, int pass, int target) {
  odb3::instance_t* i = g->instance;
  graphic_object_t* object = g->as_object();
  // Passes 0 and 2 draw the content of ghosts and solids; passes 1 and 3 come here for the
  // highlights, which therefore lie above the content.
  if (pass == 0 || pass == 2) {
    const std::string paint = i->has_member("on_paint") ? i->get_string("on_paint") : std::string();
    if (paint.empty()) return;
    odb3::instance_t* parent = i->has_member("parent") ? i->get_instance("parent") : nullptr;
    // The graphic's own colour wins over its parent's.
    if (i->has_member("color_rgb"))
      dc.set_brush(static_cast<COLORREF>(i->get_int("color_rgb")));
    else if (parent && parent->has_member("color_rgb"))
      dc.set_brush(static_cast<COLORREF>(parent->get_int("color_rgb")));
    const COLORREF pen = i->has_member("pen_color") ? static_cast<COLORREF>(i->get_int("pen_color")) : RGB(32, 32, 32);
    const int width = i->has_member("pen_width") ? i->get_int("pen_width") : 0;
    dc.set_pen(pen, float(width));
    const ox::gdi::rect_t b = to_int_rect(g->bounds);
    draw_context_t context;
    context.instance = i;
    context.dc = &dc;
    context.outline = object ? &object->outline : nullptr;
    context.x = b.x;
    context.y = b.y;
    context.width = b.width;
    context.height = b.height;
    context.draw(paint, target == 0);
    return;
  }
  const bool attention = member_bool(i, "attention"), warning = member_bool(i, "warning"),
             error = member_bool(i, "error");
  // The pen starts as wide as the number of states and loses one for each stroke, so each narrower
  // stroke leaves an edge of the one before. Attention with selection draws blue at 2, then red at
  // 1.
  int k = int(attention) + int(warning) + int(error) + int(g->selected);
  auto hilite = [&](bool on, COLORREF colour) {
    if (!on) return;
    dc.set_pen(colour, float(k));
    g->draw_hilite(dc);
    --k;
  };
  hilite(attention, RGB(0, 96, 255));
  hilite(error, RGB(192, 0, 0));
  hilite(warning, RGB(0, 192, 0));
  hilite(g->selected && !skip_drawing_selection_rectangle(target), RGB(255, 0, 0));
}

ox::gdi::point_list_t make_arrow_head(const pointd_t& t, const pointd_t& a, const pointd_t& b, double s, bool curved) {
  pointd_t q = a;
  if (curved)
    q = {0.9 * a.x + 0.1 * b.x, 0.9 * a.y + 0.1 * b.y};
  else if (a == t)
    q = b;
  const double dx0 = q.x - t.x, dy0 = q.y - t.y, len = std::hypot(dx0, dy0);
  // Points that coincide or are not finite give no direction; the empty list makes
  // draw_arrow_heads skip this head.
  if (!(len > 0) || !std::isfinite(len)) return {};
  const double dx = dx0 / len, dy = dy0 / len;
  auto round = [](double x, double y) {
    int ix = 0, iy = 0;
    round_point({x, y}, ix, iy);
    return ox::gdi::point_t{ix, iy};
  };
  // The two arms run at 45 degrees to either side of the wire. With the tip at 0,0, the wire going
  // to 10,0 and s = 7, the points are 7,7, then 0,0, then 7,-7.
  return {round(t.x + s * (dx - dy), t.y + s * (dy + dx)), round(t.x, t.y), round(t.x + s * (dx + dy), t.y + s * (dy - dx))};
}

void draw_wire_path(ox::gdi::dc_t& dc, const ox::gdi::point_list_t& points, bool straight) {
  if (straight)
    dc.draw_lines(points);
  else
    dc.draw_beziers(points);
}

void draw_arrow_heads(ox::gdi::dc_t& dc, const ox::gdi::point_list_t& first, const ox::gdi::point_list_t& second) {
  for (const ox::gdi::point_list_t* head : {&first, &second})
    if (head->size() == 3) {
      dc.draw_line((*head)[0], (*head)[1]);
      dc.draw_line((*head)[1], (*head)[2]);
    }
}

void viewer_t::draw_wire(ox::gdi::dc_t& dc, graphic_t* g, int target, bool straight, int default_width) {
  graphic_segment_t* wire = g->as_segment();
  if (!wire) return;
  odb3::instance_t* i = g->instance;
  const COLORREF colour = i->has_member("color_rgb") ? static_cast<COLORREF>(i->get_int("color_rgb")) : 0;
  // Wider than any page can show is drawn as that; keeps pens finite.
  std::int64_t w = i->has_member("width") ? i->get_int("width") : default_width;
  // Clamped in 64 bits before the sums below, so the added borders cannot overflow.
  w = std::clamp<std::int64_t>(w, -(1 << 20), 1 << 20);
  const ox::gdi::point_list_t& points = wire->points;
  ox::gdi::point_list_t first, second;
  const std::size_t n = points.size();
  auto pd = [&](std::size_t k) { return pointd_t{double(points[k].x), double(points[k].y)}; };
  // Each head reads three points from its end of the wire, so shorter wires get none. The size is
  // taken from the wire's width before borders are added.
  if (n >= 3) {
    const double size = double(w) * 1.75;
    if (i->has_member("first_style") && i->get_string("first_style") == "arrow")
      first = make_arrow_head(pd(0), pd(1), pd(2), size, !straight);
    if (i->has_member("second_style") && i->get_string("second_style") == "arrow")
      second = make_arrow_head(pd(n - 1), pd(n - 2), pd(n - 3), size, !straight);
  }
  const bool attention = member_bool(i, "attention"), warning = member_bool(i, "warning"), error = member_bool(i, "error");
  const bool selected = g->selected, outline = !selected && w >= 3, thin = w <= 2;
  if (w >= 3) w -= 2;
  // Two units of width for each border, one on either side. Width 6 with attention becomes 4 + 4 =
  // 8: blue at 8, black at 6, the wire's colour at 4. A thin wire of 1 with an error draws red at
  // 3 and its colour at 1.
  w += 2 * (int(attention) + int(error) + int(warning) + int(selected) + int(outline));
  auto stroke = [&](COLORREF c) {
    dc.set_pen(c, float(std::max<std::int64_t>(w, 0)));
    draw_wire_path(dc, points, straight);
    draw_arrow_heads(dc, first, second);
  };
  if (attention) stroke(RGB(0, 96, 255)), w -= 2;
  if (error) stroke(RGB(192, 0, 0)), w -= 2;
  if (warning) stroke(RGB(0, 192, 0)), w -= 2;
  if (selected) {
    if (!skip_drawing_selection_rectangle(target)) stroke(RGB(255, 0, 0));
    // Taken off even when the red stroke is skipped, or the wire itself would come out too wide.
    w -= 2;
  }
  if (outline) stroke(0), w -= 2;
  // Thin wires have no black outline, so a white one would vanish on a white page; it is drawn
  // black.
  stroke(thin && colour == RGB(255, 255, 255) ? 0 : colour);
}

void viewer_t::draw_graphics(ox::gdi::dc_t& dc, const rectd_t& P, int target) {
  graphic_list_t graphics;
  hit_test_rect(graphics, P);
  bool ghosts = false, solids = false;
  for (graphic_t* g : graphics) {
    if (member_bool(g->instance, "ghost"))
      ghosts = true;
    else
      solids = true;
  }
  // A ghost elsewhere on the page also turns the ghost passes on. Otherwise a repainted part
  // without ghosts would miss the wash that the rest of the window has.
  if (!ghosts)
    for (graphic_t* g : draw_list())
      if (member_bool(g->instance, "ghost")) {
        ghosts = true;
        break;
      }
  const bool straight = detail::straight_wires();
  const int width = detail::wire_width();
  // Ghosts and solids run passes 0 to 3, ghosts alone 0 to 1, solids alone 2 to 3. With neither,
  // the start of 2 is past the end of 1 and nothing runs.
  for (int pass = ghosts ? 0 : 2; pass <= (solids ? 3 : 1); ++pass) {
    const bool ghost_pass = pass < 2;
    for (graphic_t* g : graphics) {
      if (member_bool(g->instance, "ghost") != ghost_pass) continue;
      // Caught for each graphic, so one that fails is logged and the rest of the page is still
      // drawn.
      try {
        if (g->as_segment()) {
          // Wires are drawn in the second pass of each pair, so they lie over the content of the
          // objects in their group.
          if (pass == 1 || pass == 3) draw_wire(dc, g, target, straight, width);
        } else {
          draw_object(dc, g, pass, target);
        }
      } catch (const ox::exception_t& e) {
        ox::console << "exception in draw_graphics " << e.what() << std::endl;
      } catch (...) {
        ox::console << "unknown exception in draw_graphics" << std::endl;
      }
    }
    if (pass == 1) {
      // Runs after the last ghost and before the first solid, so the wash covers ghosts and
      // background but leaves the solid graphics in full colour.
      dc.highlight_rect(to_int_rect(P));
    }
  }
}

}  // namespace doc
