// 10,000 shapes drawn by the test plug-in's draw function through draw_context_t::draw, against
// the same shapes drawn straight on ox::gdi::dc_t, alternated in one run.
#include "bench_rounds.h"
#include "bench_smoke.h"

#include "app/settings.h"
#include "kiv/draw.h"

#include "ox/files.h"
#include "ox/gdi/dc.h"
#include "plat/gdiplus.h"

#include <filesystem>
#include <memory>

namespace {

// With 100 cells of 10 pixels the side is 1000, so the last cell starts at 990 and its shape ends
// at 998, inside the bitmap.
constexpr int grid = 100, cell = 10, side = grid * cell;  // 10,000 shapes

// The drawing context is given the bitmap's address, so the bitmap is declared first: members are
// destroyed in reverse order, and dc goes while the bitmap still exists.
struct canvas_t {
  canvas_t() : bitmap(side, side, Gdiplus::PixelFormat32bppARGB) {
    dc = std::make_unique<ox::gdi::dc_t>(nullptr, ox::gdi::rect_t{0, 0, side, side}, &bitmap, nullptr);
    dc->clear(0xFFFFFF);
  }
  Gdiplus::Bitmap bitmap;
  std::unique_ptr<ox::gdi::dc_t> dc;
};

// Replaces the whole dll_path list with the probe's folder, relative to the module folder, so it
// has to run before the returned reference is first drawn.
std::string probe_reference() {
  const std::filesystem::path probe(KIV_PROBE);
  app::personality.list("dll_path").assign(
      {std::filesystem::relative(probe.parent_path(), ox::module_folder()).string()});
  // Only the stem of KIV_PROBE is kept: a path ending in x.so gives "@DLL:x.dll:box".
  return "@DLL:" + probe.stem().string() + ".dll:box";
}

// What the probe's "box" does, straight on the drawing context.
void draw_straight(ox::gdi::dc_t& dc) {
  for (int row = 0; row < grid; ++row)
    for (int col = 0; col < grid; ++col) {
      // Row 2, column 3 gives an 8 by 8 square at (30, 20) with its diagonal ending at (38, 28).
      // draw_through_interface must use the same geometry, or the ratios compare different work.
      const ox::gdi::rect_t r{col * cell, row * cell, cell - 2, cell - 2};
      dc.set_brush(0x0000FF);
      dc.fill_rect(r);
      dc.draw_line({r.x, r.y}, {r.x + r.width, r.y + r.height});
    }
}

// One record serves all the shapes, with its position and size set again before each draw.
void draw_through_interface(ox::gdi::dc_t& dc, const std::string& reference, bool clip) {
  draw_context_t record;
  record.dc = &dc;
  for (int row = 0; row < grid; ++row)
    for (int col = 0; col < grid; ++col) {
      record.x = col * cell;
      record.y = row * cell;
      record.width = cell - 2;
      record.height = cell - 2;
      record.draw(reference, clip);
    }
}

void BM_draw_interface_to_straight_ratio(benchmark::State& state) {
  static const std::string reference = probe_reference();
  canvas_t canvas;
  draw_through_interface(*canvas.dc, reference, false);  // loads the plug-in outside the timings
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "interface",
                   {[&](bench::rounds_t& r) { r.time("straight", [&] { draw_straight(*canvas.dc); }); },
                    [&](bench::rounds_t& r) {
                      r.time("interface", [&] { draw_through_interface(*canvas.dc, reference, false); });
                    },
                    [&](bench::rounds_t& r) {
                      r.time("clipped", [&] { draw_through_interface(*canvas.dc, reference, true); });
                    }});
  // The labels must match those passed to r.time above.
  rounds.report_ratio(state, "ratio", "interface", "straight");
  rounds.report_ratio(state, "clipped_ratio", "clipped", "straight");
  rounds.report_ms(state, "straight");
  rounds.report_ms(state, "interface");
}
BENCHMARK(BM_draw_interface_to_straight_ratio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));

}  // namespace

BENCHMARK_MAIN();
