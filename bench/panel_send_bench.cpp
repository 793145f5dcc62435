// The panel handlers against their references, in one run:
// - SendImage of a 320 x 240 touch-panel page of 300 symbols, against the same page drawn by the
//   viewer into a cairo surface and copied (within 1.5x);
// - SendImage of a 1024 x 768 mobile-display page, against that drawing and copy plus
//   FlipAndSwapRGB (within 1.5x);
// - one idle pass with four panels whose rings are full of refreshes and moves (the GUI stall,
//   bounded by one image per panel and 20 records per ring), against one page render (within
//   6x: the four images and the records).
// The ratios come from BM_send_to_reference_ratio, which alternates every side in rounds; the
// other benchmarks time each side alone.
#include "bench_rounds.h"
#include "bench_smoke.h"
#include "panels/device_handlers.h"
#include "panels/mobile_display_handler.h"
#include "panels/screen_image.h"
#include "panels/shared_memory_region.h"
#include "panels/tessin_handler.h"

#include "app/settings.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "ox/files.h"
#include "plat/gdiplus.h"
#include "plat/testkit.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"
#include "win/window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Four touch panels (7 to 10) of 300 symbols each and one 1024 x 768 mobile display (5).
struct world_t {
  world_t() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    app::environment.items().set("shared_memory_uid", "bench" + std::to_string(getpid()));
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    panels::install_device_handlers();
    doc::create_document_classes(&db);
    odb3::class_t* device = db.create_subclass_by_name("device", doc::object_base::class_name);
    device->add_member_string("dtid", "", 0);
    device->add_member_int("device_id", 0, 0);
    db.create_subclass_by_name("device_contents", doc::page_base::class_name);
    db.create_subclass_by_name("station", doc::object_base::class_name);
    odb3::class_t* control = db.create_subclass_by_name("ctl_oxcman_control", doc::object_base::class_name);
    control->add_member_string("station", "", 0);
    control->add_member_string("ruid", "", 0);
    control->add_member_bool("ctl_pos_next", false, 0);
    control->add_member_double("ctl_pos", 0, 0);
    control->add_member_string("ctl_str", "", 0);
    control->add_monitor(db.create_table("ctl_oxcman_control"));
    odb3::class_t* argument = db.create_class("device_argument");
    argument->add_member_reference("parent", nullptr, 0);
    argument->add_member_string("ruid", "", 0);
    argument->add_member_string("value", "", 0);
    argument->add_monitor(db.create_table("device_argument"));
    odb3::class_t* box = db.create_subclass_by_name("box", doc::object_base::class_name);
    box->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
    box->add_member_int("color_rgb", 0x0000FF, 0);
    db.begin_operation("set up");
    for (int id = 7; id <= 10; ++id) tessin_pages.push_back(add_device("oxcman tessin", id, "", 320, 240));
    mobile_page = add_device("oxcman mobile_display", 5, "iPad - Landscape", 1024, 768);
    db.commit_operation();
    // Refreshes and moves as the servers would flood them; read and sent with default settings.
    app::preferences.items().set("tessin_send_dirty_rect_updates_in_idle_handler", "true");
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 900, nullptr, nullptr,
                           nullptr, nullptr);
    for (odb3::instance_t* page : tessin_pages) tessin_viewers.push_back(open(page));
    mobile_viewer = open(mobile_page);
    kit.advance_clock(200);
    win::run_idle_actions();
    for (int id = 7; id <= 10; ++id)
      rings.push_back(std::make_unique<NewOrExistingSharedMemoryRegion_t>(
          "TSN_Touch_" + std::to_string(id) + "_" + app::environment.items().get("shared_memory_uid", "") + "_sharedRegion", 21 * 12 + 20));
  }

  odb3::instance_t* make(const std::string& cls, odb3::instance_t* parent) {
    odb3::instance_t* i = db.create_instance(cls);
    i->set("parent", odb3::value_t(parent));
    i->insert();
    return i;
  }
  // A device page with 300 symbols spread over w x h, its indicator lit.
  odb3::instance_t* add_device(const std::string& dtid, std::int32_t id, const std::string& type, int w, int h) {
    odb3::instance_t* d = make("device", db.root);
    d->set("dtid", odb3::value_t(dtid));
    d->set("device_id", odb3::value_t(id));
    if (!type.empty()) {
      odb3::instance_t* a = make("device_argument", d);
      a->set("ruid", odb3::value_t("device_type"));
      a->set("value", odb3::value_t(type));
    }
    odb3::instance_t* page = make("device_contents", d);
    odb3::instance_t* c = make("ctl_oxcman_control", make("station", d));
    c->set("station", odb3::value_t("led"));
    c->set("ruid", odb3::value_t("page_indicator_0"));
    for (int k = 0; k < 300; ++k) {
      odb3::instance_t* b = make("box", page);
      const int x = (k % 20) * (w / 20), y = (k / 20) * (h / 15);
      b->set(doc::object_base::rc_add_left, odb3::value_t(x + 1));
      b->set(doc::object_base::rc_add_top, odb3::value_t(y + 1));
      b->set(doc::object_base::rc_add_right, odb3::value_t(x + w / 20 - 2));
      b->set(doc::object_base::rc_add_bottom, odb3::value_t(y + h / 15 - 2));
    }
    return page;
  }
  doc::viewer_t* open(odb3::instance_t* page) {
    auto* v = new doc::viewer_t(&db, page);
    v->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 400, 300, nullptr);
    SetFocus(v->hwnd());
    return v;
  }

  plat::testkit::session_t kit;
  odb3::context_t db;
  std::vector<odb3::instance_t*> tessin_pages;
  odb3::instance_t* mobile_page = nullptr;
  HWND host = nullptr;
  std::vector<doc::viewer_t*> tessin_viewers;
  doc::viewer_t* mobile_viewer = nullptr;
  std::vector<std::unique_ptr<NewOrExistingSharedMemoryRegion_t>> rings;
};

world_t& world() {
  static world_t* w = new world_t;
  return *w;
}

// The reference: the viewer draws the page into a cairo surface, whose pixels are copied out.
void draw_and_copy(doc::viewer_t* v, int w, int h, std::vector<unsigned char>& out) {
  Gdiplus::Bitmap bitmap(w, h, Gdiplus::PixelFormat32bppRGB);
  {
    const doc::rectd_t R{0, 0, double(w), double(h)};
    ox::gdi::dc_t dc(nullptr, doc::to_int_rect(R), &bitmap, nullptr);
    v->draw_page_background(dc, RECT{0, 0, w, h}, R, false, 1);
  }
  cairo_surface_t* s = bitmap.surface();
  cairo_surface_flush(s);
  std::memcpy(out.data(), cairo_image_surface_get_data(s), out.size());
  benchmark::DoNotOptimize(out.data());
}

void BM_reference_tessin_draw_and_copy(benchmark::State& state) {
  world_t& w = world();
  std::vector<unsigned char> out(320 * 240 * 4);
  for (auto _ : state) draw_and_copy(w.tessin_viewers[0], 320, 240, out);
}

void BM_tessin_send_image(benchmark::State& state) {
  world_t& w = world();
  Tessin_Handler_t* h = GetTessinHandlers().GetHandler(w.tessin_pages[0]->get_instance("parent"));
  for (auto _ : state) h->SendImage(nullptr);
}

void BM_reference_mobile_draw_copy_and_flip(benchmark::State& state) {
  world_t& w = world();
  std::vector<unsigned char> out(1024 * 768 * 4);
  const MobileDisplayDimensions_IPad_1024x768_Landscape_t screen;
  for (auto _ : state) {
    draw_and_copy(w.mobile_viewer, 1024, 768, out);
    FlipAndSwapRGB(screen, out.data());
  }
}

void BM_mobile_send_image(benchmark::State& state) {
  world_t& w = world();
  MobileDisplay_Handler_t* h = GetMobileDisplayHandlers().GetHandler(w.mobile_page->get_instance("parent"));
  for (auto _ : state) h->SendImage(nullptr);
}

// Every ring filled with 20 records from its reader's index on, as a server flooding it writes
// them: refreshes and moves, which the attached panel turns into an image and mouse input.
void flood_rings(world_t& w) {
  for (auto& region : w.rings) {
    auto* at = static_cast<unsigned char*>(region->base());
    std::int32_t read;
    std::memcpy(&read, at + 21 * 12 + 8, 4);
    for (std::int32_t k = 0; k < 20; ++k) {
      const std::int32_t record[3] = {k % 4 == 0 ? 6 : 3, (k * 37) % 320, (k * 53) % 240};
      std::memcpy(at + 12 * ((read + k) % 21), record, 12);
    }
    const std::int32_t write = (read + 20) % 21;
    std::memcpy(at + 21 * 12 + 4, &write, 4);
  }
}

// One page render of a touch panel into a bitmap, the unit the idle pass is measured against.
void render_page(world_t& w, Gdiplus::Bitmap& bitmap) {
  const doc::rectd_t R{0, 0, 320, 240};
  ox::gdi::dc_t dc(nullptr, doc::to_int_rect(R), &bitmap, nullptr);
  w.tessin_viewers[0]->draw_page_background(dc, RECT{0, 0, 320, 240}, R, false, 1);
}

// One idle pass after every ring was flooded. Also reports the longest pass.
void BM_idle_pass_four_flooded_panels(benchmark::State& state) {
  world_t& w = world();
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    flood_rings(w);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    win::run_idle_actions();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["longest_ms"] = longest;
}

void BM_reference_one_page_render(benchmark::State& state) {
  world_t& w = world();
  Gdiplus::Bitmap bitmap(320, 240, Gdiplus::PixelFormat32bppRGB);
  for (auto _ : state) render_page(w, bitmap);
}

// Each send against its reference, and the idle pass against one page render, alternated in
// rounds: `tessin_vs_draw_and_copy`, `mobile_vs_draw_copy_and_flip`, `idle_pass_vs_render`.
void BM_send_to_reference_ratio(benchmark::State& state) {
  world_t& w = world();
  Tessin_Handler_t* tessin = GetTessinHandlers().GetHandler(w.tessin_pages[0]->get_instance("parent"));
  MobileDisplay_Handler_t* mobile = GetMobileDisplayHandlers().GetHandler(w.mobile_page->get_instance("parent"));
  std::vector<unsigned char> small(320 * 240 * 4), large(1024 * 768 * 4);
  const MobileDisplayDimensions_IPad_1024x768_Landscape_t screen;
  Gdiplus::Bitmap bitmap(320, 240, Gdiplus::PixelFormat32bppRGB);
  // Every side once outside the timings: images, mappings and caches made.
  tessin->SendImage(nullptr);
  mobile->SendImage(nullptr);
  draw_and_copy(w.tessin_viewers[0], 320, 240, small);
  draw_and_copy(w.mobile_viewer, 1024, 768, large);
  flood_rings(w);
  win::run_idle_actions();
  render_page(w, bitmap);
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "tessin_send",
                   {[&](bench::rounds_t& r) { r.time("tessin_send", [&] { tessin->SendImage(nullptr); }); },
                    [&](bench::rounds_t& r) {
                      r.time("tessin_reference", [&] { draw_and_copy(w.tessin_viewers[0], 320, 240, small); });
                    },
                    [&](bench::rounds_t& r) { r.time("mobile_send", [&] { mobile->SendImage(nullptr); }); },
                    [&](bench::rounds_t& r) {
                      r.time("mobile_reference", [&] {
                        draw_and_copy(w.mobile_viewer, 1024, 768, large);
                        FlipAndSwapRGB(screen, large.data());
                      });
                    },
                    [&](bench::rounds_t& r) {
                      flood_rings(w);
                      r.time("idle_pass", [] { win::run_idle_actions(); });
                    },
                    [&](bench::rounds_t& r) { r.time("render", [&] { render_page(w, bitmap); }); }});
  rounds.report_ratio(state, "tessin_vs_draw_and_copy", "tessin_send", "tessin_reference");
  rounds.report_ratio(state, "mobile_vs_draw_copy_and_flip", "mobile_send", "mobile_reference");
  rounds.report_ratio(state, "idle_pass_vs_render", "idle_pass", "render");
}

}  // namespace

BENCHMARK(BM_reference_tessin_draw_and_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessin_send_image)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reference_mobile_draw_copy_and_flip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mobile_send_image)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reference_one_page_render)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_idle_pass_four_flooded_panels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_send_to_reference_ratio)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(bench::iterations(30));

BENCHMARK_MAIN();
