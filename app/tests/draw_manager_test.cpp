// The drawing object and the draw manager, through the test plug-in's draw functions, checked at
// chosen pixels and against a kept picture of a test page.
#include "document_fixture.h"

#include "kiv/draw.h"

#include "plat/gdiplus.h"
#include "plat/testkit.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace shell_test {
namespace {

// A COLORREF holds blue in the high byte and red in the low one, so red is 0x0000FF.
constexpr COLORREF white = 0xFFFFFF, red = 0x0000FF, green = 0x00FF00;

// A white bitmap with a drawing context over it.
class canvas_t {
public:
  canvas_t(int width, int height) : bitmap_(width, height, Gdiplus::PixelFormat32bppARGB) {
    // This is created in the body because dc is declared before bitmap_. An initializer for it
    // would run before the bitmap it draws on was constructed.
    dc = std::make_unique<ox::gdi::dc_t>(nullptr, ox::gdi::rect_t{0, 0, width, height}, &bitmap_, nullptr);
    dc->clear(white);
  }
  // The conversion drops the alpha channel, so comparisons see only red, green and blue.
  COLORREF at(int x, int y) {
    Gdiplus::Color c;
    bitmap_.GetPixel(x, y, &c);
    return c.ToCOLORREF();
  }
  bool blank() {
    for (int y = 0; y < int(bitmap_.GetHeight()); ++y)
      for (int x = 0; x < int(bitmap_.GetWidth()); ++x)
        if (at(x, y) != white) return false;
    return true;
  }
  void save_png(const std::string& path) {
    const auto wide = plat::gdiplus::widen(path);
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // The size is in bytes and covers more than the array of structures, as the strings they point
    // to lie in the same block. The buffer must therefore outlive every use of codecs.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    // GDI+ chooses the file format by the encoder's class id, not by the file name, so the PNG
    // encoder is looked up by its MIME type.
    for (UINT i = 0; i < count; ++i)
      if (plat::gdiplus::narrow(codecs[i].MimeType) == "image/png")
        bitmap_.Save(reinterpret_cast<const WCHAR*>(wide.c_str()), &codecs[i].Clsid);
  }
  // A record over the rectangle of this canvas.
  draw_context_t record(int x, int y, int width, int height, odb3::instance_t* instance = nullptr) {
    // The record borrows the canvas's drawing context, so it must not be used after the canvas is
    // gone. The outline is not set here; a test that needs one adds it.
    draw_context_t c;
    c.dc = dc.get();
    c.instance = instance;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    return c;
  }

  std::unique_ptr<ox::gdi::dc_t> dc;

private:
  Gdiplus::Bitmap bitmap_;
};

const std::string probe = "@DLL:kivdoc.dll:";

TEST(draw_coordinates, relative_values_are_fractions_of_the_integer_bounds) {
  draw_context_t record;
  record.x = 10, record.y = 20, record.width = 30, record.height = 40;
  kiv::draw_struct_t d(&record);
  EXPECT_EQ(d.bounds.x, 10);
  EXPECT_EQ(d.bounds.height, 40);
  // Relative {0.5, 0.5} gives 10 + 0.5 * 30 = 25 and 20 + 0.5 * 40 = 40. Results are rounded by
  // adding a half and cutting towards zero: 2.5 becomes 3, 3.49 becomes 3, and -2.6 becomes -2.
  const struct {
    kiv::point_t in;
    bool relative;
    bool drawable;
    ox::gdi::point_t out;
  } points[] = {
      {{0.5, 0.5}, true, true, {25, 40}},      {{0, 0}, true, true, {10, 20}},
      {{1, 1}, true, true, {40, 60}},          {{2.5, 3.49}, false, true, {3, 3}},
      {{-2.6, 0}, false, true, {-2, 0}},        {{NAN, 0}, false, false, {}},
      {{0, INFINITY}, true, false, {}},        {{2e6, 0}, false, false, {}},
      {{1e5, 0}, true, false, {}},  // 10 + 1e5 * 30 lies beyond the drawable range
  };
  for (const auto& c : points) {
    ox::gdi::point_t out;
    EXPECT_EQ(d.convert(c.in, c.relative, out), c.drawable) << c.in.x << "," << c.in.y;
    // The output is compared only for drawable points, so nothing is promised about its content
    // after a refusal.
    if (c.drawable) {
      EXPECT_EQ(out, c.out) << c.in.x << "," << c.in.y;
    }
  }
  // Only the corner is offset by the bounds; the size is just scaled. For {0.5, 0.25, 0.5, 0.5}
  // that gives x 25, y 20 + 0.25 * 40 = 30, width 15 and height 20.
  const struct {
    kiv::rect_t in;
    bool relative;
    bool drawable;
    ox::gdi::rect_t out;
  } rects[] = {
      {{0, 0, 1, 1}, true, true, {10, 20, 30, 40}},
      {{0.5, 0.25, 0.5, 0.5}, true, true, {25, 30, 15, 20}},
      {{1, 2, 3, 4}, false, true, {1, 2, 3, 4}},
      {{0, 0, 1e30, 1}, false, false, {}},
      {{0, NAN, 1, 1}, true, false, {}},
  };
  for (const auto& c : rects) {
    ox::gdi::rect_t out;
    EXPECT_EQ(d.convert(c.in, c.relative, out), c.drawable) << c.in.x << "," << c.in.y;
    if (c.drawable) {
      EXPECT_EQ(out, c.out) << c.in.x << "," << c.in.y;
    }
  }
}

TEST_F(document_fixture_t, a_draw_function_fills_exactly_its_relative_unit_rectangle) {
  canvas_t canvas(60, 80);
  draw_context_t record = canvas.record(10, 20, 30, 40);
  canvas.dc->set_brush(0x203040);  // the graphic's brush: the function sets none
  record.draw(probe + "inner", false);
  // The filled area is half open: x runs from 10 to 39 and y from 20 to 59. Pixels at x + width =
  // 40 or y + height = 60 stay white.
  EXPECT_EQ(canvas.at(10, 20), 0x203040u);
  EXPECT_EQ(canvas.at(39, 59), 0x203040u);
  EXPECT_EQ(canvas.at(40, 59), white);
  EXPECT_EQ(canvas.at(39, 60), white);
  EXPECT_EQ(canvas.at(9, 20), white);
}

TEST_F(document_fixture_t, clipping_keeps_a_draw_function_to_its_bounds_edges_included) {
  canvas_t clipped(60, 60), open(60, 60);
  clipped.record(10, 10, 20, 20).draw(probe + "outside", true);
  EXPECT_EQ(clipped.at(10, 10), red);
  // The clip reaches one pixel further than a filled rectangle of the same bounds: 10 + 20 = 30 is
  // still painted, and 31 is not.
  EXPECT_EQ(clipped.at(30, 30), red);  // x + width and y + height are in
  EXPECT_EQ(clipped.at(31, 30), white);
  EXPECT_EQ(clipped.at(9, 15), white);
  // the clip is reset afterwards
  clipped.dc->set_brush(green);
  // This rectangle lies wholly outside the earlier clip, so it would stay white if the clip were
  // still set.
  clipped.dc->fill_rect({50, 50, 5, 5});
  EXPECT_EQ(clipped.at(52, 52), green);

  open.record(10, 10, 20, 20).draw(probe + "outside", false);
  // The same function without clipping paints far beyond its bounds, which shows that the white
  // pixels above are due to the clip.
  EXPECT_EQ(open.at(50, 50), red);
}

TEST_F(document_fixture_t, a_nested_draw_runs_with_the_same_bounds_pen_and_brush) {
  odb3::instance_t* t = thing();
  set(t, "s", odb3::value_t(probe + "inner"));
  canvas_t canvas(40, 40);
  // The instance carries the reference of the inner function in its member "s". The inner one sets
  // no brush, so the green it fills with must come from the outer one.
  canvas.record(5, 5, 10, 10, t).draw(probe + "outer", true);
  EXPECT_EQ(canvas.at(5, 5), green);
  EXPECT_EQ(canvas.at(14, 14), green);
  EXPECT_EQ(canvas.at(15, 15), white);
}

TEST_F(document_fixture_t, noise_from_one_seed_repeats_its_rows) {
  canvas_t canvas(40, 60);
  canvas.record(0, 0, 40, 20).draw(probe + "noise", false);
  // The second call has the same size but starts 30 rows lower, so row y of the first must match
  // row y + 30.
  canvas.record(0, 30, 40, 20).draw(probe + "noise", false);
  bool varied = false;
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(canvas.at(5, y), canvas.at(5, y + 30)) << y;
    EXPECT_EQ(canvas.at(5, y), canvas.at(35, y)) << y;  // one colour per row
    // Without this check a single flat colour, or nothing drawn at all, would satisfy the
    // comparisons above.
    varied = varied || canvas.at(5, y) != canvas.at(5, 0);
  }
  EXPECT_TRUE(varied);
}

TEST_F(document_fixture_t, calls_that_cannot_be_drawn_and_references_that_are_no_draw_functions_draw_nothing) {
  canvas_t canvas(40, 40);
  // All references draw on one canvas that is checked once below, so a stray pixel from any of
  // them fails the test.
  for (const std::string& reference : {probe + "unreasonable", probe + "missing", std::string("@KIV:box"),
                                      std::string("@EVT:box"), std::string(""), std::string("box")})
    canvas.record(5, 5, 20, 20).draw(reference, false);
  draw_context_t record = canvas.record(5, 5, 20, 20);
  kiv::draw_struct_t d(&record);
  d.fill_shape();  // no outline
  d.draw_shape();
  // This has to come before the shading call, which does paint.
  EXPECT_TRUE(canvas.blank());
  // a count of lines no rectangle can show ends at the rectangle's middle
  d.draw_shading({0, 0, 1, 1}, 2000000000, 1, true, true, true);
  EXPECT_NE(canvas.at(5, 5), white);
  EXPECT_NE(canvas.at(14, 14), white);
}

TEST_F(document_fixture_t, the_drawing_object_hands_out_the_document_and_the_drawn_instance) {
  odb3::instance_t* t = thing();
  canvas_t canvas(10, 10);
  draw_context_t record = canvas.record(1, 2, 3, 4, t);
  kiv::draw_struct_t d(&record);
  // The function is called through fun::draw with this object, not through the record, so that the
  // attributes it sets can be read afterwards.
  fun::draw(probe + "report", &d);
  EXPECT_EQ(d.attributes, (kiv::string_map_t{{"root", "valid"}, {"class", "thing"}, {"bounds", "1,2,3,4"}}));
}

// Every slot on a test page with an outline; the picture is kept beside the tests.
TEST_F(document_fixture_t, every_slot_draws_the_test_page) {
  canvas_t canvas(240, 120);
  // The triangle touches the edges of the second box, x from 130 to 230 and y from 10 to 110. The
  // record keeps only a pointer to it, so the list must live until the drawing is done.
  const ox::gdi::point_list_t outline{{130, 10}, {230, 10}, {180, 110}};
  const struct {
    int x, y, w, h;
    const ox::gdi::point_list_t* outline;
  } boxes[] = {{10, 10, 100, 100, nullptr}, {130, 10, 100, 100, &outline}};
  for (const auto& b : boxes) {
    draw_context_t record = canvas.record(b.x, b.y, b.w, b.h);
    record.outline = b.outline;
    record.draw(probe + "every_slot", true);
  }
  // The picture is written to the session's folder, so running the test never overwrites the kept
  // one.
  const std::string actual = kit.folder() + "/draw_slots.png";
  canvas.save_png(actual);
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/draw_slots.png", 8, 49);
  EXPECT_TRUE(kept.same) << kept.message;
  // These pixels are checked apart from the comparison, so they still catch drawing outside the
  // boxes after the kept picture has been replaced.
  EXPECT_EQ(canvas.at(5, 5), white);     // outside every box
  EXPECT_EQ(canvas.at(120, 60), white);  // between the boxes
}

}  // namespace
}  // namespace shell_test
