// The graphic manager over a page of 10,000 objects: 6,000 devices (one in ten with a polygon
// outline, levels 0 to 3, in rows), each of 4,000 of them holding a symbol point, the points
// joined in pairs by 2,000 wires. Sides of each comparison run in one process, alternating
// (bench_rounds.h):
//   - rebuild: graphic_manager_t::rebuild, against a pass that reads the members a rebuild reads
//     ("parent", the four placement members, "z_order", "flags", "layers") of the same instances
//     and sorts them by level;
//   - hit test: 2,000 point hit tests spread over the page, against a plain scan of the same
//     bounds in a vector for each point.
// Counters: the ratios project / reference (wall-clock and processor time) and the 1-minute load.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/schema.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"

namespace {

// Devices stand in rows of 100, so 6,000 of them fill 60 rows and 300 fill 3.
const int device_count = bench::sized(6000, 300);
// Must not exceed device_count, because a device holds at most one point and the wire loop indexes
// points up to this count. It must also be even, or the pairing of points below would no longer
// use each point once.
const int point_count = bench::sized(4000, 200);
constexpr int columns = 100;

// The constructor builds the whole page, and the benchmarks then only read it, so both measure the
// same content.
struct page_t {
  odb3::context_t db;
  odb3::instance_t* page = nullptr;
  // Devices and their points in creation order, each device directly before its own point.
  // Polygons and wires are not added, so the read-and-sort pass covers 10,000 instances at full
  // size.
  std::vector<odb3::instance_t*> objects;

  page_t() {
    doc::create_document_classes(&db);
    // These names must exist before the create_instance calls below ask for them.
    db.create_subclass_by_name("device", doc::object_base::class_name);
    db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
    db.create_subclass_by_name("wire", doc::segment_base::class_name);
    db.begin_operation("build");
    page = db.create_instance(doc::page_base::class_name);
    page->insert();
    // Inserts the instance before returning it, so a device is already in the database when its
    // point or polygon names it as parent.
    auto place = [&](const char* cls, odb3::instance_t* parent, int l, int t, int r, int b, int z) {
      odb3::instance_t* i = db.create_instance(cls);
      i->set(doc::object_base::parent, odb3::value_t(parent));
      i->set(doc::object_base::rc_add_left, odb3::value_t(l));
      i->set(doc::object_base::rc_add_top, odb3::value_t(t));
      i->set(doc::object_base::rc_add_right, odb3::value_t(r));
      i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
      i->set(doc::object_base::z_order, odb3::value_t(z));
      i->insert();
      objects.push_back(i);
      return i;
    };
    std::vector<odb3::instance_t*> points;
    for (int n = 0; n < device_count; ++n) {
      // The 120 by 90 pitch leaves gaps of 20 and 30 between the 100 by 60 devices, so neighbours
      // never overlap. Device 205 goes to column 5, row 2: x 600, y 180.
      const int x = (n % columns) * 120, y = (n / columns) * 90;
      odb3::instance_t* d = place("device", page, x, y, x + 100, y + 60, n % 4);
      if (n % 10 == 0) {
        // Created directly rather than through place, which keeps the outline out of objects.
        odb3::instance_t* p = db.create_instance(doc::polygon::class_name);
        p->set(doc::polygon::parent, odb3::value_t(d));
        p->set(doc::polygon::num_points, odb3::value_t(4));
        p->set("x1", odb3::value_t(1.0f));
        p->set("x2", odb3::value_t(1.0f));
        p->set("y2", odb3::value_t(1.0f));
        p->set("y3", odb3::value_t(0.5f));
        p->insert();
      }
      // The same numbers serve every device: measured from the corner of its 100 by 60 parent,
      // they put the point halfway down the right edge.
      if (n < point_count) points.push_back(place("port", d, 90, 25, 100, 35, 0));
    }
    for (int n = 0; n + 1 < point_count; n += 2) {
      odb3::instance_t* s = db.create_instance("wire");
      s->set(doc::segment_base::first, odb3::value_t(points[n]));
      // n is even and 57 is odd, so an even point always joins an odd one, and the wrap keeps that
      // because point_count is even. Each point therefore ends exactly one wire: with 4,000
      // points, 0 joins 57 and 3998 joins 55.
      s->set(doc::segment_base::second, odb3::value_t(points[(n + 57) % point_count]));
      s->insert();
    }
    db.commit_operation();
    db.flush_undo();
  }
};

// Built on the first call, outside the timed sections, and never deleted, so no teardown of the
// page runs at exit.
page_t& shared_page() {
  static page_t* page = new page_t;
  return *page;
}

// The field order must match the braced list in bm_rebuild. The strings are owned copies, so the
// reference pass pays for copying them too.
struct entry_t {
  odb3::instance_t* instance;
  odb3::instance_t* parent;
  std::int32_t left, top, right, bottom, z;
  std::string flags, layers;
};

void bm_rebuild(benchmark::State& state) {
  page_t& p = shared_page();
  doc::graphic_manager_t manager(&p.db, p.page);
  std::vector<entry_t> entries;
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "rebuild",
                   {[&](bench::rounds_t& r) { r.time("rebuild", [&] { manager.rebuild(); }); },
                    [&](bench::rounds_t& r) {
                      // Freeing the previous round's strings stays outside the timing. The vector
                      // keeps its capacity, so only the first round allocates the array.
                      entries.clear();
                      r.time("read_and_sort", [&] {
                        entries.reserve(p.objects.size());
                        for (odb3::instance_t* i : p.objects)
                          entries.push_back({i, i->get_instance(doc::object_base::parent),
                                             i->get_int(doc::object_base::rc_add_left),
                                             i->get_int(doc::object_base::rc_add_top),
                                             i->get_int(doc::object_base::rc_add_right),
                                             i->get_int(doc::object_base::rc_add_bottom),
                                             i->get_int(doc::object_base::z_order),
                                             i->get_string(doc::object_base::flags),
                                             i->get_string(doc::object_base::layers)});
                        // Stable, so entries of equal level stay in creation order: device 0, then
                        // the points of devices 0 to 3, then device 4, all at level 0.
                        std::stable_sort(entries.begin(), entries.end(),
                                         [](const entry_t& a, const entry_t& b) { return a.z < b.z; });
                        benchmark::DoNotOptimize(entries.data());
                      });
                    }});
  state.counters["graphics"] = static_cast<double>(manager.draw_list().size());
  rounds.report_ratio(state, "vs_read_and_sort", "rebuild", "read_and_sort");
  rounds.report_ms(state, "read_and_sort");
}

void bm_hit_test_point(benchmark::State& state) {
  page_t& p = shared_page();
  doc::graphic_manager_t manager(&p.db, p.page);
  const doc::rectd_t extent = manager.get_extent();
  std::vector<doc::rectd_t> bounds;
  // Copied from the manager's own graphics, so the scan tests the same rectangles without
  // following pointers.
  for (doc::graphic_t* g : manager.draw_list()) bounds.push_back(g->bounds);
  std::vector<doc::pointd_t> points;
  // 37 and 61 share no factor with 1000, so each coordinate takes every thousandth of the extent
  // once per 1,000 points, and the second thousand repeats the first. Point 30 lies 11% across and
  // 83% down.
  for (int n = 0; n < 2000; ++n)
    points.push_back({extent.right * ((n * 37) % 1000) / 1000.0, extent.bottom * ((n * 61) % 1000) / 1000.0});
  doc::graphic_list_t hits;
  std::vector<std::size_t> found;
  // Clearing found keeps this room, so the scan allocates nothing while timing unless a point lies
  // in more than 64 bounds.
  hits.reserve(64);
  found.reserve(64);
  std::size_t hit_count = 0, found_count = 0;
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "hit_test",
                   {[&](bench::rounds_t& r) {
                      r.time("hit_test", [&] {
                        for (const doc::pointd_t& pt : points) {
                          hits.clear();
                          manager.hit_test_point(hits, pt);
                          hit_count += hits.size();
                        }
                      });
                    },
                    [&](bench::rounds_t& r) {
                      r.time("scan", [&] {
                        for (const doc::pointd_t& pt : points) {
                          found.clear();
                          for (std::size_t i = 0; i < bounds.size(); ++i)
                            if (bounds[i].contains(pt)) found.push_back(i);
                          found_count += found.size();
                          benchmark::DoNotOptimize(found.data());
                        }
                      });
                    }});
  benchmark::DoNotOptimize(hit_count);
  // Both totals add up over all rounds, hence the division by points times iterations. The two
  // averages are kept apart because the scan counts bounding rectangles alone.
  state.counters["hits_per_point"] = static_cast<double>(hit_count) / (points.size() * state.iterations());
  state.counters["bounds_hits_per_point"] = static_cast<double>(found_count) / (points.size() * state.iterations());
  rounds.report_ratio(state, "vs_scan", "hit_test", "scan");
  rounds.report_ms(state, "scan");
}

}  // namespace

// Manual time leaves out the untimed work between the sides, and the fixed iteration count sets
// the number of rounds instead of letting the library choose it.
BENCHMARK(bm_rebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(21));
BENCHMARK(bm_hit_test_point)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(21));

BENCHMARK_MAIN();
