// Text: face aliases, extents of a fixed font, DrawTextA measuring and alignment.
#include "gdi_test_support.h"

#include <algorithm>

using gdi_test::canvas_t;

namespace {

HFONT make_font(const char* face, LONG height) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfQuality = PROOF_QUALITY;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

}  // namespace

TEST(gdi_text, windows_faces_resolve_to_metric_compatible_families) {
  const std::pair<const char*, const char*> rows[] = {
      {"Arial", "Liberation Sans"},         {"arial", "Liberation Sans"},
      {"MS Shell Dlg", "Liberation Sans"},  {"Courier", "Liberation Mono"},
      {"Times New Roman", "Liberation Serif"},
  };
  for (const auto& [face, family] : rows) EXPECT_EQ(plat::gdi::resolved_family(face), family) << face;
}

TEST(gdi_text, extents_of_a_fixed_font_are_stable_and_scale_with_the_mapping) {
  canvas_t c(200, 50);
  HFONT font = make_font("Arial", -16);
  HGDIOBJ old = SelectObject(c.dc(), font);
  SIZE a{}, b{};
  ASSERT_TRUE(GetTextExtentPointA(c.dc(), "Hello, world", 12, &a));
  ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "Hello, world", 12, &b));
  EXPECT_EQ(a.cx, b.cx);
  // Liberation Sans at 16 pixels: these figures change only when the font or its hinting does.
  EXPECT_EQ(a.cx, 85);
  EXPECT_EQ(a.cy, 19);
  SIZE empty{};
  GetTextExtentPointA(c.dc(), "", 0, &empty);
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, a.cy);

  // At half scale the same text measures the same in logical units, give or take hinting.
  SetMapMode(c.dc(), MM_ISOTROPIC);
  SetWindowExtEx(c.dc(), 2, 2, nullptr);
  SetViewportExtEx(c.dc(), 1, 1, nullptr);
  SIZE half{};
  GetTextExtentPointA(c.dc(), "Hello, world", 12, &half);
  EXPECT_NEAR(half.cx, a.cx, 4);
  SelectObject(c.dc(), old);
  DeleteObject(font);
}

TEST(gdi_text, draw_text_measures_wrapped_text_and_aligns_what_it_draws) {
  canvas_t c(300, 100);
  HFONT font = make_font("Arial", -12);
  HGDIOBJ old = SelectObject(c.dc(), font);
  TEXTMETRICA tm{};
  GetTextMetricsA(c.dc(), &tm);
  EXPECT_GT(tm.tmHeight, 12);

  RECT one{0, 0, 300, 0};
  const int h1 = DrawTextA(c.dc(), "one line", -1, &one, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  RECT wrapped{0, 0, 60, 0};
  const int h3 = DrawTextA(c.dc(), "three short lines of wrapped words", -1, &wrapped,
                           DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  EXPECT_EQ(h1, one.bottom);
  EXPECT_GE(h3, 3 * h1);
  EXPECT_LE(wrapped.right, 60);
  RECT lines{0, 0, 0, 0};
  EXPECT_EQ(DrawTextA(c.dc(), "a\r\nb", -1, &lines, DT_CALCRECT | DT_NOPREFIX), 2 * h1);

  // "&&" shows one ampersand; with DT_NOPREFIX it shows both.
  RECT p1{0, 0, 0, 0}, p2{0, 0, 0, 0};
  DrawTextA(c.dc(), "A&&B", -1, &p1, DT_CALCRECT);
  DrawTextA(c.dc(), "A&&B", -1, &p2, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_LT(p1.right, p2.right);

  // Centred text sits symmetrically in its rectangle.
  SetBkMode(c.dc(), TRANSPARENT);
  RECT box{0, 0, 300, 100};
  DrawTextA(c.dc(), "MMMM", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  int left = 300, right = -1, top = 100, bottom = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x)
      if (c.at(x, y) != RGB(255, 255, 255)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0);
  EXPECT_NEAR(left, 299 - right, 3);
  EXPECT_NEAR(top, 99 - bottom, 6);

  // An ellipsis keeps long text inside its box.
  canvas_t small(60, 20);
  SelectObject(small.dc(), font);
  SetBkMode(small.dc(), TRANSPARENT);
  RECT narrow{0, 0, 40, 20};
  DrawTextA(small.dc(), "a very long label indeed", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  int rightmost = -1;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x)
      if (small.at(x, y) != RGB(255, 255, 255)) rightmost = std::max(rightmost, x);
  EXPECT_GE(rightmost, 20);
  EXPECT_LT(rightmost, 41);
  SelectObject(small.dc(), GetStockObject(SYSTEM_FONT));
  SelectObject(c.dc(), old);
  DeleteObject(font);
}

TEST(gdi_text, invalid_utf8_text_is_drawn_not_refused) {
  canvas_t c(100, 30);
  RECT r{0, 0, 100, 30};
  EXPECT_GT(DrawTextA(c.dc(), "bad \xC3\x28 byte", -1, &r, DT_SINGLELINE), 0);
  SIZE s{};
  EXPECT_TRUE(GetTextExtentPointA(c.dc(), "\xFF\xFE", 2, &s));
  EXPECT_GT(s.cx, 0);
}

// fontconfig keeps its pattern caches for the life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
