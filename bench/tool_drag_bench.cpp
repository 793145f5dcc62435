// One feedback frame of the editing tools' drags on a 1920 x 1080 viewer over a page of 2,000
// symbols (boxes drawn by the test plug-in, two ports each) and 3,000 wires, 50 symbols selected:
// a mouse move sent to the viewer while the outline move, the size, the marquee (of the select and
// the hot-track select tools), the zoom tool's rectangle, the wire tool (16 starts) or the
// waypoint tool drags, which erases and redraws the XOR feedback, against compositing the cached
// page with the same overlay directly in cairo. A live move step (the objects moved and the window
// repainted) is compared with a full repaint of the page. Sides alternate in one process
// (bench_rounds.h); counters: the ratios project / reference (wall-clock and processor time), the
// reference times and the 1-minute load.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench_rounds.h"
#include "bench_smoke.h"
#include "doc/connection_domain.h"
#include "doc/defs.h"
#include "doc/graphic_segment.h"
#include "doc/schema.h"
#include "doc/tool.h"
#include "doc/tool_move.h"
#include "doc/tool_select.h"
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
// 2,000 symbols in 50 columns make 40 rows. At a pitch of 40 the boxes reach to (1992, 1584),
// beyond the window on both axes.
constexpr int symbol_count = 2000, wire_count = 3000, columns = 50, selected_count = 50;

struct scene_t {
  plat::testkit::session_t kit;
  odb3::context_t db;
  odb3::instance_t* page = nullptr;
  HWND host = nullptr;
  std::vector<odb3::instance_t*> symbols, outs;

  scene_t() {
    win::register_messages();
    win::register_control_classes();
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    std::filesystem::copy_file(KIV_PROBE, dir / "oxcman_if.so");  // the control-server link answers
    // The folder is given relative to the module folder, and is set before the class whose
    // on_paint names the plug-in is created.
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});

    doc::create_document_classes(&db);
    db.create_subclass_by_name("box", doc::object_base::class_name)->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
    db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
    db.create_subclass_by_name("wire", doc::segment_base::class_name);
    db.begin_operation("build");
    page = db.create_instance(doc::page_base::class_name);
    page->set(doc::page_base::parent, odb3::value_t(db.root));
    page->insert();
    // Makes and inserts one object with its rectangle and flags. A port's rectangle is relative to
    // its symbol: symbol 0 covers (8, 8) to (32, 24), so its out port at (24, 6) to (28, 10) lies
    // at (32, 14) to (36, 18) on the page. The press points of the benchmarks below rest on these
    // numbers.
    auto place = [&](const char* cls, odb3::instance_t* parent, int l, int t, int r, int b, const char* flags) {
      odb3::instance_t* i = db.create_instance(cls);
      i->set(doc::object_base::parent, odb3::value_t(parent));
      i->set(doc::object_base::rc_add_left, odb3::value_t(l));
      i->set(doc::object_base::rc_add_top, odb3::value_t(t));
      i->set(doc::object_base::rc_add_right, odb3::value_t(r));
      i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
      i->set(doc::object_base::flags, odb3::value_t(flags));
      i->insert();
      return i;
    };
    std::vector<odb3::instance_t*> in;
    for (int n = 0; n < symbol_count; ++n) {
      const int x = (n % columns) * 40 + 8, y = (n / columns) * 40 + 8;
      odb3::instance_t* s = place("box", page, x, y, x + 24, y + 16, "move size");
      symbols.push_back(s);
      odb3::instance_t* a = place("port", s, -4, 6, 0, 10, "");
      odb3::instance_t* b = place("port", s, 24, 6, 28, 10, "");
      for (odb3::instance_t* p : {a, b}) p->set(doc::endpoint_base::domain, odb3::value_t("audio"));
      in.push_back(a);
      outs.push_back(b);
    }
    for (int n = 0; n < wire_count; ++n) {
      // 7 and 2,000 have no common factor, so the first 2,000 wires leave from different symbols
      // and the other 1,000 start the cycle again. The target lies 51 to 55 symbols further on, so
      // no wire joins a symbol to itself. Wire 0 runs from symbol 0 to 51, wire 1 from 7 to 59;
      // the last modulo wraps targets past the end to the first rows.
      const int a = (n * 7) % symbol_count, b = (n * 7 + 51 + n % 5) % symbol_count;
      odb3::instance_t* w = db.create_instance("wire");
      w->set(doc::segment_base::first, odb3::value_t(outs[a]));
      w->set(doc::segment_base::second, odb3::value_t(in[b]));
      w->insert();
    }
    db.commit_operation();
    db.flush_undo();
    // The margin leaves room for the host's caption and borders around a viewer of the full size.
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, window_width + 40,
                           window_height + 80, nullptr, nullptr, nullptr, nullptr);
  }
  // The viewers made by open are children of the host and are not deleted by the benchmarks; they
  // go here, while db still exists.
  ~scene_t() {
    DestroyWindow(host);
    win::delete_condemned();
  }

  doc::viewer_t* open(const std::string& type) {
    // The toolbox entry is pointed at the wanted tool and made current before the viewer is
    // created, so one name serves for all the benchmarks.
    doc::toolbox()["bench"] = type;
    doc::set_current_tool("bench");
    auto* v = new doc::viewer_t(&db, page);
    if (!v->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, window_width, window_height, nullptr))
      std::fprintf(stderr, "tool_drag_bench: the viewer window was not made (%u)\n", unsigned(GetLastError()));
    // Paints now, so that the first full paint does not fall into a timed frame.
    UpdateWindow(v->hwnd());
    return v;
  }
  // The first symbols of the first rows, so that their feedback lies in the window.
  void select(doc::viewer_t* v, const std::vector<odb3::instance_t*>& which) {
    // Without the rebuild a new viewer might have no graphics yet, and find_graphic's result is
    // used without a test.
    v->rebuild_if_needed();
    // The qualified name calls graphic_manager_t's own version, whatever viewer_t has under that
    // name.
    v->graphic_manager_t::deselect_all();
    for (odb3::instance_t* i : which) v->find_graphic(i)->select();
  }
  // Takes ten symbols from each row: 50 means indices 0 to 9, 50 to 59 and so on to 209, which end
  // at (392, 184). n may be at most 400, ten from each of the 40 rows; more would index past the
  // end of symbols.
  std::vector<odb3::instance_t*> first_symbols(std::size_t n) const {
    std::vector<odb3::instance_t*> out;
    for (int row = 0; out.size() < n; ++row)
      for (int col = 0; col < 10 && out.size() < n; ++col) out.push_back(symbols[std::size_t(row * columns + col)]);
    return out;
  }
};

struct surface_t {
  surface_t(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)) {}
  ~surface_t() {
    // The context goes before the surface it draws on.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Must stay declared before cr: members are initialised in the order of declaration, and cr is
  // created from surface.
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The reference frame: the cached page composited onto the window, the overlay outlined with the
// difference operator (the XOR of a white pen).
struct reference_t {
  // The page is plain white, since compositing an opaque image costs the same whatever it shows.
  // White lines drawn on it with the difference operator come out black.
  reference_t() : page(window_width, window_height), target(window_width, window_height) {
    cairo_set_source_rgb(page.cr, 1, 1, 1);
    cairo_paint(page.cr);
    cairo_surface_flush(page.surface);
  }
  // shift plays the mouse's movement: rectangles move as a whole, while a line keeps its first end
  // and moves only the second, as a wire does that hangs from a port. The half-unit offsets centre
  // the one-unit pen on a pixel, so a straight edge covers one row or column instead of blurring
  // over two.
  void frame(const std::vector<doc::rectd_t>& rects, const std::vector<std::pair<doc::pointd_t, doc::pointd_t>>& lines,
             double shift) {
    cairo_set_source_surface(target.cr, page.surface, 0, 0);
    cairo_paint(target.cr);
    cairo_set_operator(target.cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(target.cr, 1, 1, 1);
    cairo_set_line_width(target.cr, 1);
    for (const doc::rectd_t& r : rects) cairo_rectangle(target.cr, r.left + shift + 0.5, r.top + 0.5, r.width(), r.height());
    for (const auto& [a, b] : lines) {
      cairo_move_to(target.cr, a.x + 0.5, a.y + 0.5);
      cairo_line_to(target.cr, b.x + shift + 0.5, b.y + 0.5);
    }
    // All the shapes form one path with one stroke, so crossing outlines do not cancel each other.
    cairo_stroke(target.cr);
    // Set back because the next frame's page must replace the old overlay, not be combined with
    // it.
    cairo_set_operator(target.cr, CAIRO_OPERATOR_OVER);
    cairo_surface_flush(target.surface);
  }
  surface_t page, target;
};

// One comparison: a drag started at `press`, then frames alternating between two mouse points.
void compare_drag(benchmark::State& state, scene_t& scene, doc::viewer_t* v, POINT press, POINT a, POINT b,
                  const std::vector<doc::rectd_t>& rects, const std::vector<std::pair<doc::pointd_t, doc::pointd_t>>& lines,
                  unsigned keys = 0) {
  // The press and the first move start the drag untimed, so the timed frames find feedback already
  // on the screen to erase.
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(press.x, press.y));
  SendMessageA(v->hwnd(), WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(a.x, a.y));
  reference_t reference;
  // The mouse stands at a when the rounds begin, so the first timed move goes to b. Alternating
  // makes each timed message a real change of position.
  bool at_a = false, ref_at_a = false;
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "tool",
                   {[&](bench::rounds_t& r) {
                      const POINT p = at_a ? a : b;
                      r.time("tool", [&] { SendMessageA(v->hwnd(), WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y)); });
                      at_a = !at_a;
                    },
                    [&](bench::rounds_t& r) {
                      // The shift of 7 is the distance between a and b in the calls below, so both
                      // sides move their overlay equally far.
                      r.time("cairo", [&] { reference.frame(rects, lines, ref_at_a ? 0 : 7); });
                      ref_at_a = !ref_at_a;
                    }});
  // Ends the drag after the last round; what the release does to the page is not timed.
  SendMessageA(v->hwnd(), WM_LBUTTONUP, keys, MAKELPARAM(a.x, a.y));
  rounds.report_ratio(state, "vs_cairo", "tool", "cairo");
  rounds.report_ms(state, "cairo");
  (void)scene;
}

// Read before the drag begins, so the reference outlines have the number and sizes of the selected
// symbols at their resting places.
std::vector<doc::rectd_t> bounds_of(doc::viewer_t* v) {
  std::vector<doc::rectd_t> out;
  for (doc::graphic_t* g : v->selection()) out.push_back(g->bounds);
  return out;
}

void bm_outline_move(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open("move");
  scene.select(v, scene.first_symbols(selected_count));
  // (20, 16) is the middle of symbol 0, which is among the selected ones, so the press takes hold
  // of the whole selection.
  compare_drag(state, scene, v, {20, 16}, {160, 120}, {167, 120}, bounds_of(v), {});
}

void bm_size(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open("size");
  scene.select(v, scene.first_symbols(selected_count));
  // (31, 23) is one unit inside the lower right corner of symbol 0, which ends at (32, 24); a
  // press in its middle would not be on the corner.
  compare_drag(state, scene, v, {31, 23}, {60, 50}, {67, 50}, bounds_of(v), {});
}

void bm_marquee(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open("select");
  static_cast<doc::tool_select_t*>(v->current_tool())->insert_tool(new doc::tool_move_t(v, false));
  // (2, 2) is clear of symbol 0 at (8, 8) and of its left port, which begins at x = 4. The press
  // therefore hits empty page and draws a marquee instead of starting the child tool's move. The
  // reference rectangle spans from the press to point a.
  compare_drag(state, scene, v, {2, 2}, {900, 600}, {907, 600}, {{2, 2, 900, 600}}, {});
}

// The hot-track select tool's marquee, the move tool its child, as the select tool's above.
void bm_hottrack_marquee(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open("hottrack_select");
  v->current_tool()->insert_tool(new doc::tool_move_t(v, false));
  compare_drag(state, scene, v, {2, 2}, {900, 600}, {907, 600}, {{2, 2, 900, 600}}, {});
}

// The zoom tool's rectangle over the same page: the XOR outline only, nothing selected.
void bm_zoom_marquee(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open("zoom");
  compare_drag(state, scene, v, {2, 2}, {900, 600}, {907, 600}, {{2, 2, 900, 600}}, {});
}

void bm_wire(benchmark::State& state) {
  scene_t scene;
  doc::viewer_t* v = scene.open("wire");
  std::vector<odb3::instance_t*> starts;
  // One out port from the first symbol of each of the first 16 rows: indices 0, 50, up to 750.
  for (int row = 0; row < 16; ++row) starts.push_back(scene.outs[std::size_t(row * columns)]);
  scene.select(v, starts);
  std::vector<std::pair<doc::pointd_t, doc::pointd_t>> lines;
  for (doc::graphic_t* g : v->selection())
    lines.push_back({{(g->bounds.left + g->bounds.right) / 2, (g->bounds.top + g->bounds.bottom) / 2}, {1500, 1000}});
  // (34, 16) is the middle of symbol 0's out port, the first of the starts. The 16 reference lines
  // run from the ports' middles to point a.
  compare_drag(state, scene, v, {34, 16}, {1500, 1000}, {1507, 1000}, {}, lines);
}

// A waypoint drag on a wire: two lines from the wire's ends to the mouse.
void bm_waypoint(benchmark::State& state) {
  scene_t scene;
  // The release at the end splits the wire.
  scene.db.create_subclass_by_name("bend", doc::waypoint_base::class_name);
  // The domain's name must be the one set on the ports, and its class names those created in this
  // scene.
  auto audio = std::make_shared<doc::connection_domain_t>();
  audio->name = "audio";
  audio->segment_class_name = "wire";
  audio->waypoint_class_name = "bend";
  doc::connection_domain_registry()["audio"] = audio;
  doc::viewer_t* v = scene.open("waypoint");
  v->rebuild_if_needed();
  // The wires are of a subclass, so they are asked for by the base class. The order of the list is
  // not relied on: min_element picks the wire, and the list is not empty, as its result is used
  // directly.
  odb3::instance_list_t wires = scene.db.find_all("segment_base");
  odb3::instance_t* w = *std::min_element(wires.begin(), wires.end(), odb3::instance_order_t());  // the first wire
  auto* segment = v->find_graphic(w)->as_segment();
  const auto& p = segment->points;
  // The middle of the stretch between the second and third points, so the wire needs at least
  // three. It is copied out before the drag changes the wire.
  const POINT press{(p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2};
  std::vector<std::pair<doc::pointd_t, doc::pointd_t>> lines;
  for (const char* end : {"first", "second"}) {
    const doc::rectd_t b = v->find_graphic(w->get_instance(end))->bounds;
    lines.push_back({{(b.left + b.right) / 2, (b.top + b.bottom) / 2}, {900, 600}});
  }
  compare_drag(state, scene, v, press, {900, 600}, {907, 600}, {}, lines);
  // The registry is global and would otherwise carry this domain into the benchmarks that follow.
  doc::connection_domain_registry().clear();
}

void bm_live_move(benchmark::State& state) {
  scene_t scene;
  // Switches from outlines to moving the objects themselves, and is set before the viewer opens.
  // Preferences outlive the scene, so it is set to true again after the rounds.
  app::preferences.items().set("skeleton_mode", "false");
  doc::viewer_t* v = scene.open("move");
  scene.select(v, scene.first_symbols(selected_count));
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 16));
  bool right = true;
  int x = 20;
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "live_step",
                   {[&](bench::rounds_t& r) {
                      // x goes 20, 26, 20 and so on, so each step moves the objects by 6 and they
                      // do not drift away over the rounds.
                      x += right ? 6 : -6;
                      r.time("live_step", [&] {
                        SendMessageA(v->hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 16));
                        // A move only marks areas for painting; without this call the paint would
                        // wait and escape the timing.
                        UpdateWindow(v->hwnd());
                      });
                      right = !right;
                    },
                    [&](bench::rounds_t& r) {
                      r.time("repaint", [&] {
                        InvalidateRect(v->hwnd(), nullptr, FALSE);
                        // Without dropping the cached page, the repaint would merely copy it to
                        // the window and the reference would be far too quick.
                        v->drop_rendered_page();
                        UpdateWindow(v->hwnd());
                      });
                    }});
  SendMessageA(v->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, 16));
  app::preferences.items().set("skeleton_mode", "true");
  rounds.report_ratio(state, "vs_repaint", "live_step", "repaint");
  rounds.report_ms(state, "repaint");
}

}  // namespace

// With manual time, building the scene and the reference rounds do not count towards the reported
// time.
BENCHMARK(bm_outline_move)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_size)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_marquee)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_hottrack_marquee)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_zoom_marquee)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_wire)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_waypoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));
BENCHMARK(bm_live_move)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));

BENCHMARK_MAIN();
