// A page of 10,000 mixed primitives (lines, outlined and filled rectangles, short texts) drawn
// through GDI+ and, in the same run, drawn directly with cairo and pango. The GDI+ figure should
// stay within twice the direct one. A third figure times XOR feedback on a full-screen DC.
#include "bench_smoke.h"
#include "plat/gdiplus.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int page_width = 1280;
constexpr int page_height = 1024;
constexpr int primitives = 10000;

struct primitive_t {
  enum kind_t { line, rect, fill, text } kind;
  int x, y, w, h;
  std::uint32_t argb;
  int label;
};

const char* const labels[] = {"Gain 12 dB", "Mute", "Delay 3.5 ms", "Level", "EQ band 4", "Router 8x8"};

// The same page every run: a fixed linear congruential sequence.
const std::vector<primitive_t>& page() {
  static const std::vector<primitive_t> p = [] {
    std::vector<primitive_t> v;
    std::uint32_t s = 12345;
    auto next = [&s](int n) {
      s = s * 1103515245u + 12345u;
      return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < primitives; ++i) {
      const int k = next(10);
      primitive_t q{k < 4 ? primitive_t::line : k < 6 ? primitive_t::rect : k < 8 ? primitive_t::fill : primitive_t::text,
                    next(page_width - 100), next(page_height - 40), 5 + next(90), 5 + next(30),
                    0xFF000000u | static_cast<std::uint32_t>(next(0xFFFFFF)), next(6)};
      v.push_back(q);
    }
    return v;
  }();
  return p;
}

void BM_gdiplus_page(benchmark::State& state) {
  Gdiplus::Bitmap bitmap(page_width, page_height, Gdiplus::PixelFormat32bppPARGB);
  Gdiplus::Graphics g(&bitmap);
  g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::Font font(u"Arial", 12, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  std::vector<std::u16string> wide;
  for (const char* l : labels) wide.push_back(plat::gdiplus::widen(l));
  Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Black), 1);
  Gdiplus::SolidBrush brush{Gdiplus::Color(Gdiplus::Color::Black)};
  for (auto _ : state) {
    g.Clear(Gdiplus::Color(Gdiplus::Color::White));
    for (const auto& q : page()) {
      switch (q.kind) {
        case primitive_t::line:
          pen.SetColor(Gdiplus::Color(q.argb));
          g.DrawLine(&pen, q.x, q.y, q.x + q.w, q.y + q.h);
          break;
        case primitive_t::rect:
          pen.SetColor(Gdiplus::Color(q.argb));
          g.DrawRectangle(&pen, q.x, q.y, q.w, q.h);
          break;
        case primitive_t::fill:
          brush.SetColor(Gdiplus::Color(q.argb));
          g.FillRectangle(&brush, q.x, q.y, q.w, q.h);
          break;
        case primitive_t::text:
          brush.SetColor(Gdiplus::Color(q.argb));
          g.DrawString(wide[q.label].c_str(), -1, &font, Gdiplus::PointF(static_cast<float>(q.x), static_cast<float>(q.y)), &brush);
          break;
      }
    }
    g.Flush();
    benchmark::DoNotOptimize(bitmap.surface());
  }
  state.SetItemsProcessed(state.iterations() * primitives);
}

void BM_cairo_page(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, page_width, page_height);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans");
  pango_font_description_set_absolute_size(desc, 12 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  auto colour = [cr](std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
  };
  cairo_set_line_width(cr, 1);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const auto& q : page()) {
      colour(q.argb);
      switch (q.kind) {
        case primitive_t::line:
          cairo_move_to(cr, q.x + 0.5, q.y + 0.5);
          cairo_line_to(cr, q.x + q.w + 0.5, q.y + q.h + 0.5);
          cairo_stroke(cr);
          break;
        case primitive_t::rect:
          cairo_rectangle(cr, q.x + 0.5, q.y + 0.5, q.w, q.h);
          cairo_stroke(cr);
          break;
        case primitive_t::fill:
          cairo_rectangle(cr, q.x, q.y, q.w, q.h);
          cairo_fill(cr);
          break;
        case primitive_t::text:
          pango_layout_set_text(layout, labels[q.label], -1);
          cairo_move_to(cr, q.x + 2, q.y);
          pango_cairo_show_layout(cr, layout);
          break;
      }
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(surface);
  }
  state.SetItemsProcessed(state.iterations() * primitives);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Rubber-band feedback as the editing tools draw it: 100 XOR outlines on a full-screen window DC,
// drawn and erased again.
void BM_gdi_xor_feedback(benchmark::State& state) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(1920, 1080, 1, 24, nullptr);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  SetROP2(dc, R2_XORPEN);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 100; ++i) {
        const int x = (i * 37) % 1700, y = (i * 53) % 900;
        Rectangle(dc, x, y, x + 120, y + 80);
      }
  }
  state.SetItemsProcessed(state.iterations() * 200);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

BENCHMARK(BM_gdi_xor_feedback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cairo_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gdiplus_page)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
