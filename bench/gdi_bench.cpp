// A page of 10,000 mixed primitives (lines, outlined and filled rectangles, short texts) drawn
// through GDI+ and, alternated with it in rounds, drawn directly with cairo and pango. The GDI+
// figure should stay within twice the direct one (`vs_cairo`). Another figure times XOR feedback
// on a full-screen DC.
#include "bench_rounds.h"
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

// The page drawn through GDI+ on a bitmap, its pens, brushes and font made once.
class gdiplus_page_t {
public:
  gdiplus_page_t() : bitmap_(page_width, page_height, Gdiplus::PixelFormat32bppPARGB), g_(&bitmap_) {
    g_.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    for (const char* l : labels) wide_.push_back(plat::gdiplus::widen(l));
  }
  void draw() {
    g_.Clear(Gdiplus::Color(Gdiplus::Color::White));
    for (const auto& q : page()) {
      switch (q.kind) {
        case primitive_t::line:
          pen_.SetColor(Gdiplus::Color(q.argb));
          g_.DrawLine(&pen_, q.x, q.y, q.x + q.w, q.y + q.h);
          break;
        case primitive_t::rect:
          pen_.SetColor(Gdiplus::Color(q.argb));
          g_.DrawRectangle(&pen_, q.x, q.y, q.w, q.h);
          break;
        case primitive_t::fill:
          brush_.SetColor(Gdiplus::Color(q.argb));
          g_.FillRectangle(&brush_, q.x, q.y, q.w, q.h);
          break;
        case primitive_t::text:
          brush_.SetColor(Gdiplus::Color(q.argb));
          g_.DrawString(wide_[q.label].c_str(), -1, &font_, Gdiplus::PointF(static_cast<float>(q.x), static_cast<float>(q.y)),
                        &brush_);
          break;
      }
    }
    g_.Flush();
    benchmark::DoNotOptimize(bitmap_.surface());
  }

private:
  Gdiplus::Bitmap bitmap_;
  Gdiplus::Graphics g_;
  Gdiplus::Font font_{u"Arial", 12, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel};
  std::vector<std::u16string> wide_;
  Gdiplus::Pen pen_{Gdiplus::Color(Gdiplus::Color::Black), 1};
  Gdiplus::SolidBrush brush_{Gdiplus::Color(Gdiplus::Color::Black)};
};

// The same page drawn with cairo and pango directly.
class cairo_page_t {
public:
  cairo_page_t()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, page_width, page_height)),
        cr_(cairo_create(surface_)),
        layout_(pango_cairo_create_layout(cr_)) {
    PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(desc, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    cairo_set_line_width(cr_, 1);
  }
  ~cairo_page_t() {
    g_object_unref(layout_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  cairo_page_t(const cairo_page_t&) = delete;
  cairo_page_t& operator=(const cairo_page_t&) = delete;

  void draw() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    for (const auto& q : page()) {
      cairo_set_source_rgba(cr_, ((q.argb >> 16) & 0xFF) / 255.0, ((q.argb >> 8) & 0xFF) / 255.0, (q.argb & 0xFF) / 255.0,
                            (q.argb >> 24) / 255.0);
      switch (q.kind) {
        case primitive_t::line:
          cairo_move_to(cr_, q.x + 0.5, q.y + 0.5);
          cairo_line_to(cr_, q.x + q.w + 0.5, q.y + q.h + 0.5);
          cairo_stroke(cr_);
          break;
        case primitive_t::rect:
          cairo_rectangle(cr_, q.x + 0.5, q.y + 0.5, q.w, q.h);
          cairo_stroke(cr_);
          break;
        case primitive_t::fill:
          cairo_rectangle(cr_, q.x, q.y, q.w, q.h);
          cairo_fill(cr_);
          break;
        case primitive_t::text:
          pango_layout_set_text(layout_, labels[q.label], -1);
          cairo_move_to(cr_, q.x + 2, q.y);
          pango_cairo_show_layout(cr_, layout_);
          break;
      }
    }
    cairo_surface_flush(surface_);
    benchmark::DoNotOptimize(surface_);
  }

private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
  PangoLayout* layout_;
};

// Both pages alternated in rounds: the ratio of the GDI+ page to the direct one (`vs_cairo`).
void BM_gdiplus_to_cairo_ratio(benchmark::State& state) {
  gdiplus_page_t gdiplus;
  cairo_page_t cairo;
  gdiplus.draw();  // fonts and glyph caches filled outside the timings
  cairo.draw();
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "gdiplus",
                   {[&](bench::rounds_t& r) { r.time("gdiplus", [&] { gdiplus.draw(); }); },
                    [&](bench::rounds_t& r) { r.time("cairo", [&] { cairo.draw(); }); }});
  rounds.report_ratio(state, "vs_cairo", "gdiplus", "cairo");
  rounds.report_ms(state, "gdiplus");
  rounds.report_ms(state, "cairo");
  state.SetItemsProcessed(state.iterations() * primitives);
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
BENCHMARK(BM_gdiplus_to_cairo_ratio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));
BENCHMARK_MAIN();
