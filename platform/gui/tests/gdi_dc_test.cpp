// Device contexts: objects and selection, mapping modes, shape geometry, target DCs.
#include "gdi_test_support.h"

#include "plat/gdi_target.h"

#include <cairo.h>

using gdi_test::canvas_t;

// Follows two pens through their life: selecting returns the object that was selected before, a
// deleted handle can be neither deleted nor selected again, and an object that is still selected
// can't be deleted.
TEST(gdi_objects, selection_returns_the_previous_object_and_stock_objects_survive_deletion) {
  canvas_t c(4, 4);
  HPEN a = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HPEN b = CreatePen(PS_NULL, 0, 0);
  HGDIOBJ original = SelectObject(c.dc(), a);
  EXPECT_EQ(original, GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(c.dc(), b), a);
  EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_PEN), b);
  // Puts the original pen back so that neither a nor b is selected when they are deleted.
  SelectObject(c.dc(), original);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(a));  // already gone
  EXPECT_EQ(SelectObject(c.dc(), a), nullptr);

  // Deleting a stock object reports success but has no effect, which the next line confirms.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_PEN)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_PEN)), OBJ_PEN);
  EXPECT_FALSE(DeleteObject(c.bitmap()));  // still selected
}

TEST(gdi_objects, get_object_reports_fonts_pens_and_the_gui_font) {
  LOGFONTA lf{};
  ASSERT_EQ(GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg");
  EXPECT_EQ(lf.lfHeight, -11);

  LOGFONTA in{};
  in.lfHeight = -14;
  in.lfWeight = FW_BOLD;
  std::memset(in.lfFaceName, 'x', sizeof in.lfFaceName);  // no terminator: cut, not overrun
  HFONT f = CreateFontIndirectA(&in);
  ASSERT_EQ(GetObjectA(f, sizeof lf, &lf), static_cast<int>(sizeof lf));
  // The name field holds 32 characters, so 31 remain once the terminator has its place.
  EXPECT_EQ(std::strlen(lf.lfFaceName), 31u);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  DeleteObject(f);

  LOGPEN lp{};
  HPEN p = CreatePen(PS_DASH, 3, RGB(9, 8, 7));
  GetObjectA(p, sizeof lp, &lp);
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  // The width is a POINT of which only x counts.
  EXPECT_EQ(lp.lopnWidth.x, 3);
  EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
  DeleteObject(p);
}

TEST(gdi_mapping, isotropic_page_mapping_converts_page_units_both_ways) {
  canvas_t c(100, 100);
  // A page viewer at zoom 2 scrolled to (50, 30): window extent 2000, viewport 1000.
  SetMapMode(c.dc(), MM_ISOTROPIC);
  SetWindowOrgEx(c.dc(), 50, 30, nullptr);
  // The window extent goes before the viewport extent, because in this mode setting the viewport
  // fits it to the window extent already there.
  SetWindowExtEx(c.dc(), 2000, 2000, nullptr);
  SetViewportExtEx(c.dc(), 1000, 1000, nullptr);
  // Device = (logical - origin) * 1000 / 2000. For (150, 90) that is (100 / 2, 60 / 2) = (50, 30),
  // and for (51, 31) it is 0.5 on each axis.
  POINT p[] = {{50, 30}, {150, 90}, {51, 31}};
  LPtoDP(c.dc(), p, 3);
  EXPECT_EQ(p[0].x, 0);
  EXPECT_EQ(p[0].y, 0);
  EXPECT_EQ(p[1].x, 50);
  EXPECT_EQ(p[1].y, 30);
  EXPECT_EQ(p[2].x, 1);  // 0.5 rounds away from zero
  // The way back is 50 * 2 + 50 = 150 and 30 * 2 + 30 = 90.
  POINT back[] = {{50, 30}};
  DPtoLP(c.dc(), back, 1);
  EXPECT_EQ(back[0].x, 150);
  EXPECT_EQ(back[0].y, 90);

  // Drawing goes through the same mapping: a 20 x 20 page square is 10 x 10 pixels.
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // Maps to the device rectangle (5, 5) to (15, 15). Right and bottom are excluded, so pixel 14 is
  // the last one filled.
  RECT r{60, 40, 80, 60};
  FillRect(c.dc(), &r, black);
  EXPECT_EQ(c.at(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(c.at(14, 14), RGB(0, 0, 0));
  EXPECT_EQ(c.at(15, 15), RGB(255, 255, 255));
  EXPECT_EQ(c.count(RGB(0, 0, 0)), 100);
}

TEST(gdi_mapping, isotropic_extents_keep_one_unit_equally_long_on_both_axes) {
  canvas_t c(10, 10);
  SetMapMode(c.dc(), MM_ISOTROPIC);
  SetWindowExtEx(c.dc(), 100, 100, nullptr);
  // The scales asked for are 400 / 100 = 4 and 200 / 100 = 2. Both become 2, so cx drops to 200,
  // while the minus sign that flips the y axis is kept.
  SetViewportExtEx(c.dc(), 400, -200, nullptr);
  SIZE vp{};
  GetViewportExtEx(c.dc(), &vp);
  EXPECT_EQ(vp.cx, 200);  // the larger scale shrinks
  EXPECT_EQ(vp.cy, -200);

  SetMapMode(c.dc(), MM_TEXT);  // extents are fixed again
  // MM_TEXT ignores this call, so the point below maps to itself.
  SetWindowExtEx(c.dc(), 5, 5, nullptr);
  POINT p{3, 4};
  LPtoDP(c.dc(), &p, 1);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
}

// Counts pixels to pin down the edges. From (2, 2) to (8, 6), outline and filling together cover 6
// x 4 pixels; with the null pen it is 5 x 3.
TEST(gdi_shapes, rectangles_exclude_right_and_bottom_and_lines_their_end_pixel) {
  canvas_t c(12, 12);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.dc(), red);
  Rectangle(c.dc(), 2, 2, 8, 6);
  EXPECT_EQ(c.at(2, 2), RGB(0, 0, 0));   // pen outline
  EXPECT_EQ(c.at(7, 5), RGB(0, 0, 0));
  EXPECT_EQ(c.at(3, 3), RGB(255, 0, 0));  // brush inside
  EXPECT_EQ(c.at(8, 6), RGB(255, 255, 255));
  EXPECT_EQ(c.count(RGB(0, 0, 0)) + c.count(RGB(255, 0, 0)), 6 * 4);

  // Without a pen the filled area is one pixel smaller in each direction.
  canvas_t d(12, 12);
  SelectObject(d.dc(), GetStockObject(NULL_PEN));
  SelectObject(d.dc(), GetStockObject(BLACK_BRUSH));
  Rectangle(d.dc(), 2, 2, 8, 6);
  EXPECT_EQ(d.count(RGB(0, 0, 0)), 5 * 3);

  canvas_t e(12, 12);
  MoveToEx(e.dc(), 1, 1, nullptr);
  // Draws x = 1 to 5. The current position still moves to 6, so a following line would start on
  // the pixel left out here.
  LineTo(e.dc(), 6, 1);
  EXPECT_EQ(e.count(RGB(0, 0, 0)), 5);
  EXPECT_EQ(e.at(6, 1), RGB(255, 255, 255));
  POINT pos{};
  GetCurrentPositionEx(e.dc(), &pos);
  EXPECT_EQ(pos.x, 6);
  SelectObject(c.dc(), old);
  DeleteObject(red);
}

TEST(gdi_shapes, a_bezier_path_is_filled_and_stroked) {
  canvas_t c(40, 40);
  SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
  // Seven points make two curves: a start, then two control points and an end for each. The last
  // point equals the first, so the outline is closed.
  const POINT pts[] = {{5, 20}, {5, 0}, {35, 0}, {35, 20}, {35, 40}, {5, 40}, {5, 20}};
  BeginPath(c.dc());
  PolyBezier(c.dc(), pts, 7);
  EndPath(c.dc());
  EXPECT_TRUE(StrokeAndFillPath(c.dc()));
  EXPECT_EQ(c.at(20, 20), RGB(0, 0, 0));
  EXPECT_EQ(c.at(1, 1), RGB(255, 255, 255));
  EXPECT_FALSE(StrokeAndFillPath(c.dc()));  // the path is used up
  // Three points are too few for a curve, which needs four.
  EXPECT_FALSE(PolyBezier(c.dc(), pts, 3));
}

// Fills far more than the clip through a DC whose origin is shifted by (10, 5), then reads the
// surface directly. Logical (0, 0) lands on surface pixel (10, 5), and logical (20, 20) on (30,
// 25), just past the clip, whose right and bottom edges are excluded.
TEST(gdi_target, a_target_dc_draws_at_its_origin_inside_its_clip) {
  cairo_surface_t* store = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 50, 40);
  plat::gdi::target_t t;
  t.surface = store;
  t.origin = {10, 5};
  t.clip = {10, 5, 30, 25};
  HDC dc = plat::gdi::create_target_dc(t);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), OBJ_DC);
  RECT everything{-10, -10, 100, 100};
  FillRect(dc, &everything, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 20, 20), CLR_INVALID);  // outside the clip
  // Releasing ends the handle but not the surface, which the test reads next and destroys itself.
  plat::gdi::release_target_dc(dc);
  EXPECT_EQ(GetObjectType(dc), 0u);

  // Cairo requires a flush before the pixels of a surface are read directly.
  cairo_surface_flush(store);
  // The stride is in bytes, so the row is added before the cast. RGB24 leaves the top byte
  // undefined, hence the mask. A new image surface starts zeroed, so a pixel that nobody drew
  // reads 0.
  auto px = [&](int x, int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(store) +
                                            y * cairo_image_surface_get_stride(store))[x] & 0xFFFFFF;
  };
  EXPECT_EQ(px(10, 5), 0xFFFFFFu);
  EXPECT_EQ(px(29, 24), 0xFFFFFFu);
  EXPECT_EQ(px(30, 24), 0u);
  EXPECT_EQ(px(9, 5), 0u);
  cairo_surface_destroy(store);
}

// Each call must report failure by its own return value, be it FALSE, 0, null or CLR_INVALID, for
// a deleted DC, a null handle or an impossible argument.
TEST(gdi_objects, calls_on_missing_or_deleted_handles_fail_cleanly) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(dc));
  RECT r{0, 0, 5, 5};
  SIZE s{};
  POINT p{};
  EXPECT_FALSE(Rectangle(dc, 0, 0, 5, 5));
  EXPECT_FALSE(LineTo(nullptr, 1, 1));
  // BLACKNESS needs no source, so the null source is not what makes this fail; the deleted
  // destination is.
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(DrawTextA(dc, "x", 1, &r, 0), 0);
  EXPECT_FALSE(GetTextExtentPointA(dc, "x", 1, &s));
  EXPECT_FALSE(LPtoDP(dc, &p, 1));
  EXPECT_EQ(SetROP2(dc, R2_XORPEN), 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetObjectType(dc), 0u);

  canvas_t c(4, 4);
  // The valid raster operations run from 1 to 16.
  EXPECT_EQ(SetROP2(c.dc(), 0), 0);  // out of range
  EXPECT_EQ(FillRect(c.dc(), &r, nullptr), 0);
  EXPECT_EQ(CreatePen(42, 1, 0), nullptr);
  EXPECT_EQ(CreateBitmap(-1, 4, 1, 24, nullptr), nullptr);
  // 2^16 * 2^16 is 2^32 pixels, a count that would wrap to 0 in 32 bits and look harmless.
  EXPECT_EQ(CreateBitmap(1 << 16, 1 << 16, 1, 24, nullptr), nullptr);  // too large to hold
  EXPECT_EQ(GetObjectA(nullptr, 0, nullptr), 0);
  // No surface has been set in this target.
  EXPECT_EQ(plat::gdi::create_target_dc(plat::gdi::target_t{}), nullptr);
}
