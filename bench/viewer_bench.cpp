// The page viewer on a 1920 x 1080 window over a page of 2,000 symbols (boxes drawn by the test
// plug-in's draw function) and 3,000 curved wires, each a cubic curve between two symbols' ports.
// Sides of each comparison run in one process, alternating (bench_rounds.h):
//   - full repaint: the whole window invalidated, its kept page dropped as by a repaint request,
//     and painted (the graphics are current; the first paint with the rebuild from the database
//     is reported as "first_paint_ms"), against the same
//     boxes (fill and diagonal) and curves drawn with cairo into a window-sized buffer that is
//     then copied to the window-sized target;
//   - line scroll: one line down or up (alternating) on a viewer whose tool shows XOR feedback,
//     painted, against a cairo composite of a page surface at the new offset onto the target
//     plus the feedback rectangle.
// Counters: the ratios project / reference (wall-clock and processor time), the reference times
// and the 1-minute load.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench_rounds.h"
#include "bench_smoke.h"
#include "doc/defs.h"
#include "doc/graphic_segment.h"
#include "doc/schema.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "ox/files.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/testkit.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/window.h"

namespace {

constexpr int window_width = 1920, window_height = 1080;
constexpr int symbol_count = 2000, wire_count = 3000;
constexpr int columns = 50;

struct box_t {
  int l, t, r, b;
};
struct curve_t {
  double x0, y0, x1, y1, x2, y2, x3, y3;
};

// XOR feedback over a fixed page rectangle, shown while "dragging".
class feedback_tool_t : public doc::tool_t {
public:
  explicit feedback_tool_t(doc::viewer_t* v) : doc::tool_t(v) {}
  tool_t* clone(doc::viewer_t* v) override { return new feedback_tool_t(v); }
  void reset() override {}
  void empty_hook() override {}
  bool on_autoscroll() override { return false; }
  void draw_feedback() override {
    HDC dc = viewer->get_page_dc();
    SetROP2(dc, R2_NOT);
    Rectangle(dc, 300, 300, 700, 600);
    viewer->release_dc(dc);
  }
};

struct scene_t {
  plat::testkit::session_t kit;
  odb3::context_t db;
  odb3::instance_t* page = nullptr;
  HWND host = nullptr;
  std::vector<box_t> boxes;
  std::vector<curve_t> curves;

  scene_t() {
    win::register_messages();
    win::register_control_classes();
    // The test plug-in draws the boxes.
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    app::personality.section("graphics").set_bool("straight_wires", false);
    doc::wire_settings().straight_wires = false;

    doc::create_document_classes(&db);
    odb3::class_t* box = db.create_subclass_by_name("box", doc::object_base::class_name);
    box->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
    db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
    db.create_subclass_by_name("wire", doc::segment_base::class_name);
    db.begin_operation("build");
    page = db.create_instance(doc::page_base::class_name);
    page->set(doc::page_base::parent, odb3::value_t(db.root));
    page->insert();
    auto place = [&](const char* cls, odb3::instance_t* parent, int l, int t, int r, int b) {
      odb3::instance_t* i = db.create_instance(cls);
      i->set(doc::object_base::parent, odb3::value_t(parent));
      i->set(doc::object_base::rc_add_left, odb3::value_t(l));
      i->set(doc::object_base::rc_add_top, odb3::value_t(t));
      i->set(doc::object_base::rc_add_right, odb3::value_t(r));
      i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
      i->insert();
      return i;
    };
    // 50 columns by 40 rows: 2,000 x 1,600 page units, so the window scrolls both ways.
    std::vector<odb3::instance_t*> in, out;
    for (int n = 0; n < symbol_count; ++n) {
      const int x = (n % columns) * 40 + 8, y = (n / columns) * 40 + 8;
      boxes.push_back({x, y, x + 24, y + 16});
      odb3::instance_t* s = place("box", page, x, y, x + 24, y + 16);
      in.push_back(place("port", s, -4, 6, 0, 10));
      out.push_back(place("port", s, 24, 6, 28, 10));
    }
    for (int n = 0; n < wire_count; ++n) {
      const int a = (n * 7) % symbol_count, b = (n * 7 + 51 + n % 5) % symbol_count;
      odb3::instance_t* w = db.create_instance("wire");
      w->set(doc::segment_base::first, odb3::value_t(out[a]));
      w->set(doc::segment_base::second, odb3::value_t(in[b]));
      w->insert();
    }
    db.commit_operation();
    db.flush_undo();
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, window_width + 40,
                           window_height + 80, nullptr, nullptr, nullptr, nullptr);
  }
  ~scene_t() {
    DestroyWindow(host);
    win::delete_condemned();
  }

  doc::viewer_t* open() {
    auto* v = new doc::viewer_t(&db, page);
    if (!v->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, window_width, window_height, nullptr))
      std::fprintf(stderr, "viewer_bench: the viewer window was not made (%u)\n", unsigned(GetLastError()));
    return v;
  }

  // The curves the viewer draws, read from its graphics.
  void collect_curves(doc::viewer_t* v) {
    v->rebuild_if_needed();
    curves.clear();
    for (doc::graphic_t* g : v->draw_list())
      if (doc::graphic_segment_t* s = g->as_segment(); s && s->points.size() == 4) {
        const auto& p = s->points;
        curves.push_back({double(p[0].x), double(p[0].y), double(p[1].x), double(p[1].y), double(p[2].x),
                          double(p[2].y), double(p[3].x), double(p[3].y)});
      }
  }
};

// The boxes and curves drawn with cairo, scrolled by (sx, sy).
void draw_reference(cairo_t* cr, const scene_t& scene, double sx, double sy) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_save(cr);
  cairo_translate(cr, -sx, -sy);
  cairo_set_line_width(cr, 1);
  for (const box_t& b : scene.boxes) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, b.l, b.t, b.r - b.l, b.b - b.t);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
    cairo_move_to(cr, b.l, b.t);
    cairo_line_to(cr, b.r, b.b);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const curve_t& c : scene.curves) {
    cairo_move_to(cr, c.x0, c.y0);
    cairo_curve_to(cr, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

struct surface_t {
  surface_t(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
  ~surface_t() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

void repaint(doc::viewer_t* v) {
  InvalidateRect(v->hwnd(), nullptr, FALSE);
  v->drop_rendered_page();
  UpdateWindow(v->hwnd());
}

void bm_full_repaint(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open();
  bench::rounds_t rounds;
  const bench::sample_t first = bench::timed([&] { UpdateWindow(v->hwnd()); });
  scene.collect_curves(v);
  surface_t target(window_width, window_height), buffer(window_width, window_height);
  bench::alternate(state, rounds, "viewer",
                   {[&](bench::rounds_t& r) { r.time("viewer", [&] { repaint(v); }); },
                    [&](bench::rounds_t& r) {
                      r.time("cairo", [&] {
                        draw_reference(buffer.cr, scene, 0, 0);
                        cairo_surface_flush(buffer.surface);
                        cairo_set_source_surface(target.cr, buffer.surface, 0, 0);
                        cairo_paint(target.cr);
                        cairo_surface_flush(target.surface);
                      });
                    }});
  state.counters["first_paint_ms"] = first.wall * 1000;
  state.counters["curves"] = static_cast<double>(scene.curves.size());
  state.counters["draws"] = static_cast<double>(v->page_draw_count());
  rounds.report_ratio(state, "vs_cairo", "viewer", "cairo");
  rounds.report_ms(state, "cairo");
}

void bm_line_scroll(benchmark::State& state) {
  scene_t scene;
  doc::tool_factory::add("bench_feedback", new feedback_tool_t(nullptr));
  doc::toolbox()["feedback"] = "bench_feedback";
  doc::set_current_tool("feedback");
  doc::viewer_t* v = scene.open();
  v->current_tool()->dragging = true;
  UpdateWindow(v->hwnd());
  scene.collect_curves(v);
  // The reference page: the window and a quarter more each way, drawn once.
  const int qw = window_width / 4, qh = window_height / 4;
  surface_t page(window_width + 2 * qw, window_height + 2 * qh), target(window_width, window_height);
  draw_reference(page.cr, scene, -qw, -qh);
  cairo_surface_flush(page.surface);
  // One line: a sixteenth of the window's height; both sides go down and up in turn.
  const int line = window_height / 16;
  bool viewer_down = true, cairo_down = true;
  const std::uint64_t draws = v->page_draw_count();
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "viewer",
                   {[&](bench::rounds_t& r) {
                      r.time("viewer", [&] {
                        SendMessageA(v->hwnd(), WM_VSCROLL, viewer_down ? SB_LINEDOWN : SB_LINEUP, 0);
                        UpdateWindow(v->hwnd());
                      });
                      viewer_down = !viewer_down;
                    },
                    [&](bench::rounds_t& r) {
                      r.time("cairo", [&] {
                        const double y = cairo_down ? line : 0;
                        cairo_set_source_surface(target.cr, page.surface, -qw, -qh - y);
                        cairo_paint(target.cr);
                        cairo_set_operator(target.cr, CAIRO_OPERATOR_DIFFERENCE);
                        cairo_set_source_rgb(target.cr, 1, 1, 1);
                        cairo_set_line_width(target.cr, 1);
                        cairo_rectangle(target.cr, 300.5, 300.5 - y, 400, 300);
                        cairo_stroke(target.cr);
                        cairo_set_operator(target.cr, CAIRO_OPERATOR_OVER);
                        cairo_surface_flush(target.surface);
                      });
                      cairo_down = !cairo_down;
                    }});
  // Pages drawn during the scrolls rather than copied (one: the first scroll's larger area).
  state.counters["draws"] = static_cast<double>(v->page_draw_count() - draws);
  rounds.report_ratio(state, "vs_cairo", "viewer", "cairo");
  rounds.report_ms(state, "cairo");
}

}  // namespace

BENCHMARK(bm_full_repaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));
BENCHMARK(bm_line_scroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));

BENCHMARK_MAIN();
