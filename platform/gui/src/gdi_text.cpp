// Text: Windows face names aliased through fontconfig, fonts from LOGFONTA laid out with pango,
// DrawTextA, the extent and metric calls and TextOutA.
#include "gdi_text.h"

#include "plat/base.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace plat::gdi {

namespace {

// Turns requests to measure or draw text on a device context into pango layouts. The drawing and
// extent calls find the DC, clean the text into valid UTF-8, build a layout from the DC's font at
// the device scale, measure it in device pixels and divide by the scale to give logical units
// back. draw_layout does the painting, between before_read and after_write on the DC. The layouts
// hang off one pango context per thread, and text_context installs the font aliases before it
// creates that context.
struct alias_t {
  const char* face;
  const char* family;
};

// Metric-compatible families for the Windows faces the system names.
constexpr alias_t aliases[] = {
    {"Arial", "Liberation Sans"},          {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"}, {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"}, {"Tahoma", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},      {"System", "Liberation Sans"},
    {"Courier", "Liberation Mono"},        {"Courier New", "Liberation Mono"},
    {"Times New Roman", "Liberation Serif"}, {"Times", "Liberation Serif"},
};

// Fontconfig's configuration belongs to the whole process while the pango context is per thread,
// so the aliases are loaded once and not by each thread.
std::once_flag aliases_once;

}  // namespace

// Writes one alias element per table row into an XML document held in memory. The "prefer" element
// puts the substitute ahead of the requested face, and the strong binding keeps it there during
// matching. Threads that arrive during the first call wait until it is done.
void install_font_aliases() {
  std::call_once(aliases_once, [] {
    FcInit();
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    // Names go into the XML unescaped, so a row added to the table must not contain '&' or '<'.
    for (const auto& a : aliases)
      xml += std::string("<alias binding=\"strong\"><family>") + a.face + "</family><prefer><family>" + a.family +
             "</family></prefer></alias>\n";
    xml += "</fontconfig>\n";
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
  });
}

// Compares without regard to case, so "ARIAL" gives "Liberation Sans". The result points into the
// static table and must not be freed.
const char* alias_of(const char* face) {
  for (const auto& a : aliases)
    if (face && strcasecmp(face, a.face) == 0) return a.family;
  return nullptr;
}

// Returns a context borrowed from the calling thread's holder: callers must neither unref it nor
// pass it to another thread.
PangoContext* text_context() {
  install_font_aliases();
  struct holder_t {
    PangoContext* context;
    holder_t() {
      context = pango_font_map_create_context(pango_cairo_font_map_get_default());
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      pango_cairo_context_set_font_options(context, options);
      cairo_font_options_destroy(options);
      // The resolution matters for fonts sized in points; the descriptions built here carry
      // absolute pixel sizes and do not depend on it.
      pango_cairo_context_set_resolution(context, 96);
    }
    ~holder_t() { g_object_unref(context); }
  };
  thread_local holder_t holder;
  return holder.context;
}

// Loads the font pango picks for the face and asks it for its family, so aliases and fallbacks
// show in the answer. A null or empty face stands for Arial, and the result is empty when no font
// loads. The size has no effect on the value returned.
std::string resolved_family(const char* face) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, face && *face ? face : "Arial");
  pango_font_description_set_absolute_size(desc, 12 * PANGO_SCALE);
  PangoContext* ctx = text_context();
  PangoFont* font = pango_font_map_load_font(pango_context_get_font_map(ctx), ctx, desc);
  std::string family;
  if (font) {
    PangoFontDescription* got = pango_font_describe(font);
    // The family string belongs to the description, so it is copied before the description is
    // freed.
    if (const char* f = pango_font_description_get_family(got)) family = f;
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(desc);
  return family;
}

namespace {

// Line height (ascent + descent) per em of a family, to turn a cell height into an em size.
double cell_per_em(const char* family) {
  // Measured at a 100 pixel em so that rounding of the metrics weighs little: ascent 91 plus
  // descent 21 gives 1.12.
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family);
  pango_font_description_set_absolute_size(desc, 100 * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(text_context(), desc, nullptr);
  const double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  // The result is a divisor in describe_font, so an empty measurement must not come back as zero.
  return cell > 0 ? cell / 100.0 : 1.15;
}

}  // namespace

// The caller owns the description and frees it. A negative lfHeight is the em itself, a positive
// one is a cell height divided by the family's ratio, and zero picks 12: -11 at scale 2 gives 22
// pixels, while 23 with a ratio of 1.15 gives 20 at scale 1.
PangoFontDescription* describe_font(const LOGFONTA& log, double scale) {
  PangoFontDescription* desc = pango_font_description_new();
  const char* face = log.lfFaceName[0] ? log.lfFaceName : "MS Shell Dlg";
  pango_font_description_set_family(desc, face);
  double em;
  if (log.lfHeight < 0) em = -log.lfHeight;
  else if (log.lfHeight > 0) em = log.lfHeight / cell_per_em(face);  // a cell height
  else em = 12;
  // A mapping that flips the axis has a negative scale, but a font size must stay positive.
  em *= std::fabs(scale);
  pango_font_description_set_absolute_size(desc, std::max(1.0, em) * PANGO_SCALE);
  // Windows and pango weights use the same numbers (400 normal, 700 bold), so the value passes
  // through, held to pango's range of 100 to 1000. Zero means the default, 400.
  const int weight = log.lfWeight > 0 ? std::clamp<int>(log.lfWeight, 100, 1000) : 400;
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, log.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

// The caller owns the layout and releases it with g_object_unref. The text must be valid UTF-8,
// which shown_text ensures for the callers here.
PangoLayout* make_layout(const LOGFONTA& log, double scale, const std::string& text) {
  PangoLayout* layout = pango_layout_new(text_context());
  PangoFontDescription* desc = describe_font(log, scale);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  // Underline and strikeout are not part of a pango font description; they go on as attributes,
  // which cover the whole text when no range is set.
  if (log.lfUnderline || log.lfStrikeOut) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (log.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (log.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

namespace {

// The reference is either to the selected font's own record or to a static default with an 11
// pixel em, so it must not outlive the DC's font.
const LOGFONTA& font_of(const dc_t& d) {
  static const LOGFONTA fallback = [] {
    LOGFONTA l{};
    l.lfHeight = -11;
    std::strcpy(l.lfFaceName, "MS Shell Dlg");
    return l;
  }();
  return d.font ? d.font->log : fallback;
}

// A negative count means the text ends at its NUL. Otherwise exactly count bytes are read, past
// any NUL, so the caller must have that many.
std::string take_text(LPCSTR text, int count) {
  if (!text) return {};
  return count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
}

// The text as shown: '&' prefixes removed ("&&" shows one '&'), line ends unified.
std::string shown_text(const std::string& in, UINT format) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // "Sa&ve && go" becomes "Save & go". A single '&' at the very end is dropped too.
    if (c == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < in.size() && in[i + 1] == '&') out += '&', ++i;
      continue;
    }
    // "\r\n" and a lone '\r' both become one '\n'. With DT_SINGLELINE line ends vanish without a
    // space, so "a\r\nb" becomes "ab".
    if (c == '\r') {
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      if (!(format & DT_SINGLELINE)) out += '\n';
      continue;
    }
    if (c == '\n' && (format & DT_SINGLELINE)) continue;
    out += c;
  }
  // Text from outside may not be valid UTF-8; pango refuses such text, so invalid bytes become '?'.
  const char* end = nullptr;
  // Each round overwrites the first invalid byte in place. The length stays the same and one bad
  // byte fewer remains, so the loop ends. NUL bytes inside the text count as invalid and turn into
  // '?' as well.
  while (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), &end))
    out[static_cast<size_t>(end - out.data())] = '?';
  return out;
}

// A clip rectangle in device pixels, given by its corner and size.
struct text_box_t {
  double left, top, width, height;
};

// Draws the layout at (x, y) in device coordinates, with its background box when the mode is
// opaque. Text wholly outside the guard box cannot show and is not drawn, so what is drawn stays
// within cairo's coordinates.
void draw_layout(dc_t& d, PangoLayout* layout, double x, double y, const text_box_t* clip, double width, double height) {
  cairo_t* cr = d.create_cairo();
  if (!box_within_guard(cr, x, y, width, height)) {
    cairo_destroy(cr);
    return;
  }
  // The clip is set before the background is filled, so it cuts both the box and the glyphs.
  if (clip) {
    path_t box;
    box.rectangle(clip->left, clip->top, clip->width, clip->height);
    box.emit(cr, path_t::use_t::fill);
    cairo_clip(cr);
  }
  if (d.bk_mode == OPAQUE) {
    const std::uint32_t bk = to_pixel(d.bk_color, d.mono());
    cairo_set_source_rgb(cr, ((bk >> 16) & 0xFF) / 255.0, ((bk >> 8) & 0xFF) / 255.0, (bk & 0xFF) / 255.0);
    path_t box;
    box.rectangle(x, y, width, height);
    box.emit(cr, path_t::use_t::fill);
    cairo_fill(cr);
  }
  const std::uint32_t fg = to_pixel(d.text_color, d.mono());
  cairo_set_source_rgb(cr, ((fg >> 16) & 0xFF) / 255.0, ((fg >> 8) & 0xFF) / 255.0, (fg & 0xFF) / 255.0);
  if (d.mono()) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Pango takes the current point as the layout's top left corner, not as the baseline.
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

// Lays the text out in device pixels, then either reports its size (DT_CALCRECT) or places and
// draws it. The return value is a height in logical units, or 0 on failure.
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
  auto d = dc_of(dc);
  if (!d || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string shown = shown_text(take_text(text, count), format);
  const double sx = std::fabs(d->scale_x()), sy = std::fabs(d->scale_y());
  const device_point_t p0 = d->device_point(rect->left, rect->top), p1 = d->device_point(rect->right, rect->bottom);
  // Pango measures in 1/1024 pixel in an int: keep boxes within what it can hold.
  constexpr std::int64_t max_box = 1 << 20;
  // The absolute difference, with the smaller corner as origin below, gives a positive box even
  // when the mapping flips an axis or the rectangle is inverted. The limit of 2^20 pixels times
  // 1024 is 2^30, which fits an int.
  const int box_w = static_cast<int>(std::min(std::abs(p1.x - p0.x), max_box));
  const int box_h = static_cast<int>(std::min(std::abs(p1.y - p0.y), max_box));
  const double left = double(std::min(p0.x, p1.x)), top = double(std::min(p0.y, p1.y));

  PangoLayout* layout = make_layout(font_of(*d), sy, shown);
  const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  if (wrap) {
    pango_layout_set_width(layout, std::max(1, box_w) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  int text_w = 0;
  // text_w is the widest single line, so for wrapped text it can be less than the wrap width.
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    PangoRectangle line;
    pango_layout_line_get_pixel_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &line);
    text_w = std::max(text_w, line.width);
  }
  // Pango gives an empty layout the height of one line, but empty text must count as zero.
  const int text_h = shown.empty() ? 0 : logical.height;
  const int logical_h = saturate(std::round(text_h / sy));

  // Nothing is drawn here and left and top stay as they are. With left 10, a text 100 pixels wide
  // and a horizontal scale of 2, right becomes 60.
  if (format & DT_CALCRECT) {
    g_object_unref(layout);
    rect->right = saturate(double(rect->left) + std::round(text_w / sx));
    rect->bottom = saturate(double(rect->top) + logical_h);
    return logical_h;
  }

  const PangoAlignment align = (format & DT_CENTER) ? PANGO_ALIGN_CENTER : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  double x = left;
  if (!wrap && (format & DT_END_ELLIPSIS) && text_w > box_w) {
    // Too long for its box: cut at the end with an ellipsis, aligned by the layout.
    pango_layout_set_width(layout, std::max(1, box_w) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    text_w = box_w;
  } else if (!wrap) {
    // Without a layout width pango aligns lines only among themselves, so the whole block is
    // shifted here: a box of 100 and text of 40 move it by 30. Text wider than its box gets a
    // negative shift when centred or right aligned.
    if (format & DT_CENTER) x = left + (box_w - text_w) / 2;
    else if (format & DT_RIGHT) x = left + box_w - text_w;
  }
  double y = top;
  int result = logical_h;
  // Vertical placement applies to single lines alone; other text starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = top + (box_h - text_h) / 2;
    else if (format & DT_BOTTOM) y = top + box_h - text_h;
    // The result then runs from the top of the box to the bottom of the text: a box of 40 and text
    // of 16, centred, give 12 + 16 = 28 at scale 1.
    if (format & (DT_VCENTER | DT_BOTTOM)) result = saturate(std::round((y - top + text_h) / sy));
  }
  const text_box_t clip{left, top, double(box_w), double(box_h)};
  d->before_read();
  // Wrapped lines may be aligned anywhere across the box, so background and guard test use the box
  // width for them.
  draw_layout(*d, layout, x, y, (format & DT_NOCLIP) ? nullptr : &clip, wrap ? box_w : text_w, text_h);
  d->after_write();
  g_object_unref(layout);
  return result;
}

// A negative count is treated as zero, and null text is accepted when there is nothing to read.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  auto d = dc_of(dc);
  if (!d || !size || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Extents keep '&' as an ordinary character and drop line ends, the same treatment TextOutA
  // gives its text, so both agree.
  const std::string s = shown_text(take_text(text, std::max(count, 0)), DT_NOPREFIX | DT_SINGLELINE);
  const double sy = std::fabs(d->scale_y());
  // Empty text is measured as one space, so cy still reports the line height while cx is set to 0.
  PangoLayout* layout = make_layout(font_of(*d), sy, s.empty() ? std::string(" ") : s);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  size->cx = s.empty() ? 0 : saturate(std::round(logical.width / std::fabs(d->scale_x())));
  size->cy = saturate(std::round(logical.height / sy));
  return TRUE;
}

BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size) {
  return GetTextExtentPoint32A(dc, text, count, size);
}

// Describes the font at scale 1, so the metrics are in logical units and the DC's mapping plays no
// part.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  auto d = dc_of(dc);
  if (!d || !tm) return FALSE;
  const LOGFONTA& log = font_of(*d);
  PangoFontDescription* desc = describe_font(log, 1.0);
  PangoFontMetrics* m = pango_context_get_metrics(text_context(), desc, nullptr);
  *tm = TEXTMETRICA{};
  tm->tmAscent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
  tm->tmDescent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
  // Summed from the rounded parts, so that height equals ascent plus descent exactly.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  const double em = pango_font_description_get_size(desc) / double(PANGO_SCALE);
  // The part of the cell beyond the em: a height of 13 with an em of 11 gives 2. Fonts with a cell
  // smaller than their em report 0.
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(em)));
  tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  // An estimate from the average width, not a measurement.
  tm->tmMaxCharWidth = tm->tmAveCharWidth * 2;
  tm->tmWeight = log.lfWeight ? log.lfWeight : FW_NORMAL;
  tm->tmItalic = log.lfItalic;
  tm->tmUnderlined = log.lfUnderline;
  tm->tmStruckOut = log.lfStrikeOut;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmPitchAndFamily = log.lfPitchAndFamily;
  tm->tmCharSet = log.lfCharSet;
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  return TRUE;
}

// The mapped point is the top left corner of the text. No clip box is passed, and an opaque
// background covers the layout's logical extents.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  auto d = dc_of(dc);
  if (!d || (!text && count > 0)) return FALSE;
  const std::string s = shown_text(take_text(text, std::max(count, 0)), DT_NOPREFIX | DT_SINGLELINE);
  PangoLayout* layout = make_layout(font_of(*d), std::fabs(d->scale_y()), s);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const device_point_t p = d->device_point(x, y);
  d->before_read();
  draw_layout(*d, layout, double(p.x), double(p.y), nullptr, logical.width, logical.height);
  d->after_write();
  g_object_unref(layout);
  return TRUE;
}
