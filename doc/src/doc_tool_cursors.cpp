// The program's cursors, drawn here as 32 x 32 cursor files and registered by name: a pointer
// shape (arrow, cross-hair, hand or magnifier) with a small badge that tells the tools apart.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "doc/tool.h"
#include "plat/cursor.h"

namespace doc {

namespace {

// Paints each cursor on a small canvas of three pixel values and encodes it in memory as a cursor
// file. register_cursor_art() walks the art table once per process: draw_shape() paints the
// pointer, draw_badge() adds its mark at the lower right, and cursor_file() packs the pixels with
// the hot spot before they are registered by name. The badge has to come second because its
// strokes are laid over the pointer. The size is also built into the encoding, where one mask row
// is exactly one 32-bit word.
constexpr int size = 32;

enum shape_t { arrow, cross, hand, lens, blank };
enum badge_t { none, plus, minus, no, move, gang, pencil, drop, box, dot };

struct art_t {
  const char* name;
  shape_t shape;
  badge_t badge;
  // The hot spot counts in canvas pixels from the top left: 0, 0 is the arrow's tip, 15, 15 the
  // crossing of the lines, 12, 2 the tip of the longest finger and 12, 12 the centre of the lens.
  int hot_x, hot_y;
};

constexpr art_t art[] = {
    {"CHARGED_CURSOR", cross, dot, 15, 15},   {"EDIT", arrow, none, 0, 0},
    {"EDIT_DUPLICATE", arrow, plus, 0, 0},    {"EDIT_MOVE", arrow, move, 0, 0},
    {"EYEDROPPER", cross, drop, 15, 15},      {"GESTURE_ACTIVE", hand, dot, 12, 2},
    {"GESTURE_INACTIVE", hand, none, 12, 2},  {"NULL_CURSOR", blank, none, 0, 0},
    {"PAGE_DRAG", arrow, box, 0, 0},          {"PAINT", arrow, pencil, 0, 0},
    {"PAN", hand, move, 12, 2},               {"POLYGON", cross, box, 15, 15},
    {"POLYGON_ADD", cross, plus, 15, 15},     {"POLYGON_DEL", cross, minus, 15, 15},
    {"WIRE", cross, none, 15, 15},            {"WIRE_ADD", cross, plus, 15, 15},
    {"WIRE_GANG", cross, gang, 15, 15},       {"WIRE_MOVE", cross, move, 15, 15},
    {"WIRE_NO", cross, no, 15, 15},           {"ZOOM_IN", lens, plus, 12, 12},
    {"ZOOM_OUT", lens, minus, 12, 12},
};

// 0 transparent, 1 black, 2 white.
using canvas_t = std::vector<std::uint8_t>;

void put(canvas_t& c, int x, int y, std::uint8_t v) {
  // Points outside the canvas are dropped, so rims may run over the edge.
  if (x >= 0 && x < size && y >= 0 && y < size) c[y * size + x] = v;
}

// A line of black with a white rim.
void stroke(canvas_t& c, int x0, int y0, int x1, int y1) {
  const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  // The first pass whitens a 3 x 3 block around each point and the second blackens the points
  // themselves. The rim skips pixels that are already black, so crossing strokes do not cut each
  // other.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i <= n; ++i) {
      // Walks one pixel at a time along the longer axis. From (5, 14) to (8, 20) n is 6, and step
      // 2 gives x = 5 + 3 * 2 / 6 = 6 and y = 16. A stroke of length zero is a single point and
      // avoids the division.
      const int x = x0 + (n ? (x1 - x0) * i / n : 0), y = y0 + (n ? (y1 - y0) * i / n : 0);
      if (pass == 0) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (c[std::clamp(y + dy, 0, size - 1) * size + std::clamp(x + dx, 0, size - 1)] != 1) put(c, x + dx, y + dy, 2);
      } else {
        put(c, x, y, 1);
      }
    }
}

void draw_shape(canvas_t& c, shape_t s) {
  switch (s) {
  case arrow:
    // Each row widens with y: row 10 spans columns 0 to 5 + 2 = 7, black at both ends and white
    // between. Row 15 is black throughout and closes the outline.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x <= y / 2 + y / 4 && x < 12; ++x) put(c, x, y, x == 0 || x == y / 2 + y / 4 || y == 15 ? 1 : 2);
    stroke(c, 5, 14, 8, 20);
    break;
  case cross:
    stroke(c, 15, 4, 15, 26);
    stroke(c, 4, 15, 26, 15);
    break;
  case hand:
    // Four fingers at x = 6, 9, 12 and 15; the third starts higher, at the hot spot.
    for (int f = 0; f < 4; ++f) stroke(c, 6 + 3 * f, f == 2 ? 2 : 5, 6 + 3 * f, 14);
    stroke(c, 6, 14, 6, 22);
    stroke(c, 15, 14, 15, 22);
    stroke(c, 6, 22, 15, 22);
    break;
  case lens:
    // 64 steps on a circle about 44 pixels round leave no gaps. The handle starts at 17, 17, where
    // the ring passes at 45 degrees.
    for (int a = 0; a < 64; ++a) {
      const double t = a * 6.2831853 / 64;
      put(c, 12 + int(std::lround(7 * std::cos(t))), 12 + int(std::lround(7 * std::sin(t))), 1);
    }
    stroke(c, 17, 17, 24, 24);
    break;
  case blank: break;
  }
}

void draw_badge(canvas_t& c, badge_t b) {
  // The badges reach at most 5 pixels from this centre, 6 with the rim, so they end at 30 and stay
  // on the canvas.
  const int x = 24, y = 24;
  switch (b) {
  case none: break;
  case plus: stroke(c, x - 4, y, x + 4, y), stroke(c, x, y - 4, x, y + 4); break;
  case minus: stroke(c, x - 4, y, x + 4, y); break;
  case no: stroke(c, x - 4, y - 4, x + 4, y + 4), stroke(c, x - 4, y + 4, x + 4, y - 4); break;
  case move:
    stroke(c, x - 5, y, x + 5, y), stroke(c, x, y - 5, x, y + 5);
    stroke(c, x - 5, y, x - 3, y - 2), stroke(c, x + 5, y, x + 3, y + 2);
    break;
  case gang: for (int k = -3; k <= 3; k += 3) stroke(c, x - 5, y + k, x + 5, y + k); break;
  case pencil: stroke(c, x - 5, y + 5, x + 5, y - 5); break;
  case drop: stroke(c, x, y - 5, x - 3, y + 2), stroke(c, x, y - 5, x + 3, y + 2), stroke(c, x - 3, y + 2, x + 3, y + 2); break;
  case box:
    stroke(c, x - 4, y - 4, x + 4, y - 4), stroke(c, x + 4, y - 4, x + 4, y + 4);
    stroke(c, x + 4, y + 4, x - 4, y + 4), stroke(c, x - 4, y + 4, x - 4, y - 4);
    break;
  // Five adjacent lines fill a black square of 5 x 5 pixels.
  case dot: for (int k = -2; k <= 2; ++k) stroke(c, x - 2, y + k, x + 2, y + k); break;
  }
}

// A cursor file of one 32-bit image with its AND mask.
std::vector<std::uint8_t> cursor_file(const canvas_t& c, int hot_x, int hot_y) {
  std::vector<std::uint8_t> b;
  auto u16 = [&](unsigned v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  // The header takes 40 bytes, the colours 4096 and the mask 32 rows of 4 bytes, 4264 in all.
  const unsigned mask_row = 4, image = 40 + size * size * 4 + size * mask_row;
  // Type 2 marks a cursor. In that type the two directory fields after the size bytes hold the hot
  // spot, where an icon has planes and bit count.
  u16(0), u16(2), u16(1);
  b.push_back(size), b.push_back(size), b.push_back(0), b.push_back(0);
  u16(unsigned(hot_x)), u16(unsigned(hot_y));
  // The image starts after the 6-byte header and the single 16-byte directory entry, at offset 22.
  u32(image), u32(22);
  // The height is given as 64 because the format counts the colour rows and the mask rows
  // together.
  u32(40), u32(size), u32(size * 2), u16(1), u16(32);
  for (int i = 0; i < 6; ++i) u32(0);
  for (int y = size - 1; y >= 0; --y)  // bottom-up rows
    for (int x = 0; x < size; ++x) {
      const std::uint8_t v = c[y * size + x];
      u32(v == 1 ? 0xFF000000u : v == 2 ? 0xFFFFFFFFu : 0u);
    }
  for (int y = size - 1; y >= 0; --y) {
    std::uint32_t bits = 0;
    // The leftmost pixel is the highest bit, and a set bit means transparent. The bytes go out
    // highest first, unlike u32(), so that column 0 lands in the first byte as 0x80.
    for (int x = 0; x < size; ++x)
      if (c[y * size + x] == 0) bits |= 0x80000000u >> x;
    b.push_back(bits >> 24), b.push_back((bits >> 16) & 0xFF), b.push_back((bits >> 8) & 0xFF), b.push_back(bits & 0xFF);
  }
  return b;
}

}  // namespace

void register_cursor_art() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const art_t& a : art) {
      canvas_t c(size * size, 0);
      draw_shape(c, a.shape);
      draw_badge(c, a.badge);
      const std::vector<std::uint8_t> file = cursor_file(c, a.hot_x, a.hot_y);
      plat::cursor::register_art(a.name, file.data(), file.size());
    }
  });
}

}  // namespace doc
