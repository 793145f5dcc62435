// One step of a live move: the rectangles of 500 selected objects changed and dispatched inside an
// open operation. Two pages of 500 objects each, each shown in a viewer with every object
// selected; the property editor (with its rows built) and the bound status cells follow the first
// page's selection, nothing follows the second's. Sides, alternating in one run (bench_rounds.h):
//   - open: the step on the first page, with the editor and status cells watching;
//   - closed: the same step on the second page.
// Counter "vs_closed" is open / closed (target: at most 1.5), with its processor-time form and
// the 1-minute load.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench_rounds.h"
#include "bench_smoke.h"
#include "doc/defs.h"
#include "doc/property_editor.h"
#include "doc/schema.h"
#include "doc/status.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "ox/files.h"
#include "plat/testkit.h"
#include "win/factory.h"
#include "win/idle.h"
#include "win/status_bar.h"
#include "win/subclass.h"
#include "win/window.h"

namespace {

constexpr int object_count = 500;

struct setup_t {
  plat::testkit::session_t kit;
  odb3::context_t db;
  odb3::instance_t* pages[2] = {};
  std::vector<odb3::instance_t*> objects[2];
  doc::viewer_t* viewers[2] = {};
  doc::property_editor_t* editor = nullptr;
  std::unique_ptr<doc::status_t> status;
  HWND host = nullptr;

  setup_t() {
    win::register_messages();
    win::register_control_classes();
    doc::create_document_classes(&db);
    odb3::class_t* thing = db.create_subclass_by_name("thing", doc::object_base::class_name);
    thing->add_member_string("name", "", doc::member_flag_simple);
    thing->add_member_int("gain", 0, doc::member_flag_simple);
    db.begin_operation("setup");
    for (int p = 0; p < 2; ++p) {
      pages[p] = db.create_instance(doc::page_base::class_name);
      pages[p]->set("parent", odb3::value_t(db.root));
      pages[p]->insert();
      for (int n = 0; n < object_count; ++n) {
        odb3::instance_t* i = db.create_instance("thing");
        i->set("parent", odb3::value_t(pages[p]));
        const int x = (n % 25) * 40, y = (n / 25) * 40;
        i->set("rc_add_left", odb3::value_t(x));
        i->set("rc_add_top", odb3::value_t(y));
        i->set("rc_add_right", odb3::value_t(x + 30));
        i->set("rc_add_bottom", odb3::value_t(y + 30));
        i->set("name", odb3::value_t("thing " + std::to_string(n)));
        i->insert();
        objects[p].push_back(i);
      }
    }
    db.commit_operation();
    db.flush_undo();
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1200, 900, nullptr, nullptr,
                           nullptr, nullptr);
    // The second page's viewer selects before anything watches.
    for (int p : {1, 0}) {
      viewers[p] = new doc::viewer_t(&db, pages[p]);
      viewers[p]->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 800, 600, nullptr);
      if (p == 0) {
        editor = new doc::property_editor_t(false, &db);
        editor->create(host, "", WS_CHILD | WS_VISIBLE, 0, 800, 0, 300, 600, nullptr);
        const std::string cells = kit.folder() + "/cells.xml";
        std::ofstream(cells) << "<cells><cell name='l' watch_member='rc_add_left'/><cell name='t'"
                                " watch_member='rc_add_top'/><cell name='n' watch_member='name'/></cells>";
        win::window_spec_t request;
        request.parent = host;
        request.width = 800;
        request.height = 20;
        request.attributes["xml_file"] = std::filesystem::relative(cells, ox::module_folder()).string();
        HWND bar = win::create_window_from_xml("win::status_t", request);
        status = std::make_unique<doc::status_t>(dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(bar)),
                                                 cells, &db);
      }
      doc::viewer_t* v = viewers[p];
      v->rebuild_if_needed();
      doc::selection_notifier_t notify(v);
      for (doc::graphic_t* g : v->draw_list())
        if (g->instance->get_instance("parent") == pages[p]) g->select();
    }
    UpdateWindow(editor->hwnd());
    kit.pump_until_idle();
  }
};

setup_t& setup() {
  static setup_t* s = new setup_t;
  return *s;
}

// Moves every object of the page by (dx, dy) inside an open operation and dispatches; the
// operation is aborted after the timing.
void step(bench::rounds_t& r, const std::string& name, setup_t& s, int page, int dx) {
  s.db.begin_operation("move");
  r.time(name, [&] {
    for (odb3::instance_t* i : s.objects[page])
      for (const char* m : {"rc_add_left", "rc_add_right", "rc_add_top", "rc_add_bottom"})
        i->set(m, odb3::value_t(i->get_int(m) + dx));
    s.db.dispatch_updates();
  });
  s.db.abort_operation();
}

void bm_live_move_step(benchmark::State& state) {
  setup_t& s = setup();
  bench::rounds_t rounds;
  int dx = 1;
  bench::alternate(state, rounds, "open",
                   {[&](bench::rounds_t& r) { step(r, "open", s, 0, dx++); },
                    [&](bench::rounds_t& r) { step(r, "closed", s, 1, dx++); }});
  rounds.report_ratio(state, "vs_closed", "open", "closed");
  rounds.report_ms(state, "closed");
  state.counters["rows"] = static_cast<double>(s.editor->rows().size());
}

}  // namespace

BENCHMARK(bm_live_move_step)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(41));

BENCHMARK_MAIN();
