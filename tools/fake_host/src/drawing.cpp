/*
 * Turns drawing calls into lines of text instead of pixels, so that a test can compare what a
 * plug-in drew with a list of strings. A call builds a line_t from the operation's name, appends
 * its arguments in a fixed order and hands the finished string to record. Coordinates are written
 * as they arrive and are not scaled to the bounds; a last word "relative" marks the calls that
 * passed that flag. draw also runs a plug-in reference against this same object, so the plug-in's
 * own calls are recorded after it. The context and instance objects come from the interface
 * source, which a live host installs.
 */
#include "fake_host/drawing.h"

#include "fun/interfaces.h"
#include "fun/manager.h"

#include "odb3/context.h"

#include <sstream>

namespace fake_host {

namespace {

// One recorded line: the operation's name and its arguments, blank-separated.
class line_t {
public:
  explicit line_t(const char* name) {
    // Ten significant digits instead of the stream's usual six: 1234.5678 stays whole rather than
    // becoming 1234.57. Whole doubles still print without a point, so 10.0 is written as 10.
    out_.precision(10);
    out_ << name;
  }
  line_t& operator<<(double value) {
    out_ << ' ' << value;
    return *this;
  }
  line_t& operator<<(int value) {
    out_ << ' ' << value;
    return *this;
  }
  // Needed beside the int overload: an unsigned argument converts equally well to int and to
  // double, and the call would be ambiguous.
  line_t& operator<<(unsigned value) {
    out_ << ' ' << value;
    return *this;
  }
  // Adds no quotes and escapes nothing; draw_text puts quotes round its text before it comes here.
  line_t& operator<<(const std::string& text) {
    out_ << ' ' << text;
    return *this;
  }
  line_t& rect(const kiv::rect_t& r) { return *this << r.x << r.y << r.width << r.height; }
  line_t& point(const kiv::point_t& p) { return *this << p.x << p.y; }
  // Writes the pairs one after the other with no count: (1,2) and (3,4) give "1 2 3 4". An empty
  // vector leaves the operation's name alone on the line.
  line_t& points(const std::vector<kiv::point_t>& ps) {
    for (const kiv::point_t& p : ps) point(p);
    return *this;
  }
  // Ends a chain: nothing can follow the word "relative". The text is returned by value, so it
  // outlives the temporary line it was built in.
  std::string relative(bool relative) {
    if (relative) out_ << " relative";
    return out_.str();
  }
  std::string str() const { return out_.str(); }

private:
  std::ostringstream out_;
};

// Gives a flag among the arguments a fixed place as 1 or 0, whereas a false "relative" leaves no
// trace on the line.
std::string flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// The instance may be null as long as the draw function does not need one; get_instance then
// returns an object whose is_valid is false.
drawing_t::drawing_t(odb3::instance_t* instance, kiv::rect_t rect) : instance_(instance) { bounds = rect; }

// Works only while a host is alive, since the host's source is installed in its constructor and
// removed in its destructor.
kiv::ref_t<kiv::context_if> drawing_t::get_context() { return fun::interface_source().context(odb3::get_context()); }
kiv::instance_ref_t drawing_t::get_instance() { return fun::interface_source().instance(instance_); }
void drawing_t::draw(const std::string& reference) {
  // Recorded before the plug-in runs, so that this line stands ahead of those the plug-in adds.
  record("draw " + reference);
  fun::draw(reference, this);
}
void drawing_t::set_pen(std::int32_t width, COLORREF colour) { record((line_t("set_pen") << width << colour).str()); }
// The colour is the decimal value of the COLORREF, whose lowest byte is red: pure red gives
// "set_brush 255", pure blue "set_brush 16711680".
void drawing_t::set_brush(COLORREF colour) { record((line_t("set_brush") << colour).str()); }
void drawing_t::set_font(const std::string& face, std::int32_t size, std::int32_t style) {
  record((line_t("set_font") << face << size << style).str());
}
void drawing_t::set_brush_alpha(COLORREF colour, std::int32_t alpha) {
  record((line_t("set_brush_alpha") << colour << alpha).str());
}
void drawing_t::set_pen_alpha(std::int32_t width, COLORREF colour, std::int32_t alpha) {
  record((line_t("set_pen_alpha") << width << colour << alpha).str());
}
void drawing_t::set_brush_gradient_alpha(const kiv::point_t& from, const kiv::point_t& to, COLORREF from_colour,
                                         std::int32_t from_alpha, COLORREF to_colour, std::int32_t to_alpha,
                                         bool relative) {
  line_t line("set_brush_gradient_alpha");
  // Each colour is followed by its own alpha: from (0,0) to (10,0), colour 255 at alpha 128 to
  // colour 0 at alpha 0, gives "0 0 10 0 255 128 0 0".
  line.point(from).point(to) << from_colour << from_alpha << to_colour << to_alpha;
  record(line.relative(relative));
}
void drawing_t::set_brush_gradient(const kiv::point_t& from, const kiv::point_t& to, COLORREF from_colour,
                                   COLORREF to_colour, bool relative) {
  line_t line("set_brush_gradient");
  line.point(from).point(to) << from_colour << to_colour;
  record(line.relative(relative));
}
void drawing_t::draw_text(const std::string& text, const kiv::rect_t& rect, std::int32_t horizontal,
                          std::int32_t vertical, bool shrink, bool wrap, bool relative) {
  line_t line("draw_text");
  // The quotes show where the text ends when it holds blanks or is empty.
  line << ("\"" + text + "\"");
  line.rect(rect) << horizontal << vertical << flag(shrink) << flag(wrap);
  record(line.relative(relative));
}
void drawing_t::draw_line(const kiv::point_t& from, const kiv::point_t& to, bool relative) {
  // The temporary line lives to the end of the full expression, so the references that point
  // returns stay valid through the chain.
  record(line_t("draw_line").point(from).point(to).relative(relative));
}
void drawing_t::draw_ellipse(const kiv::rect_t& rect, bool relative) {
  record(line_t("draw_ellipse").rect(rect).relative(relative));
}
void drawing_t::fill_ellipse(const kiv::rect_t& rect, bool relative) {
  record(line_t("fill_ellipse").rect(rect).relative(relative));
}
void drawing_t::draw_rectangle(const kiv::rect_t& rect, bool relative) {
  record(line_t("draw_rectangle").rect(rect).relative(relative));
}
void drawing_t::fill_rectangle(const kiv::rect_t& rect, bool relative) {
  record(line_t("fill_rectangle").rect(rect).relative(relative));
}
void drawing_t::draw_round_rectangle(const kiv::rect_t& rect, double radius_x, double radius_y, bool relative) {
  record((line_t("draw_round_rectangle").rect(rect) << radius_x << radius_y).relative(relative));
}
void drawing_t::fill_round_rectangle(const kiv::rect_t& rect, double radius_x, double radius_y, bool relative) {
  record((line_t("fill_round_rectangle").rect(rect) << radius_x << radius_y).relative(relative));
}
void drawing_t::draw_polygon(const std::vector<kiv::point_t>& points, bool relative) {
  record(line_t("draw_polygon").points(points).relative(relative));
}
void drawing_t::fill_polygon(const std::vector<kiv::point_t>& points, bool relative) {
  record(line_t("fill_polygon").points(points).relative(relative));
}
void drawing_t::draw_beziers(const std::vector<kiv::point_t>& points, bool relative) {
  record(line_t("draw_beziers").points(points).relative(relative));
}
void drawing_t::fill_beziers(const std::vector<kiv::point_t>& points, bool relative) {
  record(line_t("fill_beziers").points(points).relative(relative));
}
void drawing_t::draw_lines(const std::vector<kiv::point_t>& points, bool relative) {
  record(line_t("draw_lines").points(points).relative(relative));
}
void drawing_t::draw_image(const std::string& image, const kiv::rect_t& rect, bool relative) {
  record((line_t("draw_image") << image).rect(rect).relative(relative));
}
void drawing_t::fill_texture(const std::string& image, const kiv::rect_t& rect, bool relative) {
  record((line_t("fill_texture") << image).rect(rect).relative(relative));
}
void drawing_t::fill_translucent(const kiv::rect_t& rect, bool relative) {
  record(line_t("fill_translucent").rect(rect).relative(relative));
}
void drawing_t::draw_shading(const kiv::rect_t& rect, std::int32_t count, double strength, bool raised, bool sunken,
                             bool relative) {
  // For the rectangle 0 0 1 1, count 3, strength 0.5 and raised alone, the line reads
  // "draw_shading 0 0 1 1 3 0.5 1 0".
  record((line_t("draw_shading").rect(rect) << count << strength << flag(raised) << flag(sunken)).relative(relative));
}
void drawing_t::fill_shape() { record("fill_shape"); }
void drawing_t::draw_shape() { record("draw_shape"); }
void drawing_t::draw_noise(const kiv::rect_t& rect, COLORREF colour, DWORD grey, std::int32_t seed, bool relative) {
  record((line_t("draw_noise").rect(rect) << colour << grey << seed).relative(relative));
}
void drawing_t::fill_vertical_gradient(const kiv::rect_t& rect, COLORREF top, COLORREF bottom, bool relative) {
  record((line_t("fill_vertical_gradient").rect(rect) << top << bottom).relative(relative));
}
void drawing_t::draw_star(const kiv::rect_t& rect, double inner_ratio, std::int32_t points, double start_angle,
                          bool relative) {
  record((line_t("draw_star").rect(rect) << inner_ratio << points << start_angle).relative(relative));
}

}  // namespace fake_host
