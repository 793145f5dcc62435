// Opening the symbolpoint popup on a page whose domain holds 20,000 dotted names ("rack<i>.card<j>.
// in<k>"), then one keystroke in its edit field (completions refreshed, the name written live),
// against filling a naturally ordered map with the same names and walking it. Sides alternate in
// one process (bench_rounds.h); counters: the ratio project / reference (wall-clock and processor
// time), the reference time and the 1-minute load.
#include <map>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "doc/tool.h"
#include "doc/tool_symbolpoint.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "ox/text.h"
#include "plat/testkit.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/window.h"

namespace {

const int name_count = bench::sized(20000, 500);

// The whole of i ends the name, so no two names are equal although rack and card pairs recur after
// 520 names. Number 41 gives "rack1.card2.in41".
std::string name_of(int i) {
  return "rack" + std::to_string(i % 40) + ".card" + std::to_string(i % 13) + ".in" + std::to_string(i);
}

// kit is the first member, so the session is there before the database and the windows and goes
// last.
struct scene_t {
  plat::testkit::session_t kit;
  odb3::context_t db;
  odb3::instance_t* page = nullptr;
  odb3::instance_t* named = nullptr;
  HWND host = nullptr;
  doc::viewer_t* viewer = nullptr;

  scene_t() {
    win::register_messages();
    win::register_control_classes();
    doc::create_document_classes(&db);
    db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
    db.begin_operation("build");
    page = db.create_instance(doc::page_base::class_name);
    page->set(doc::page_base::parent, odb3::value_t(db.root));
    page->insert();
    // The named point on the shown page; the others on a page of their own, as in a large design.
    odb3::instance_t* store = db.create_instance(doc::page_base::class_name);
    store->set(doc::page_base::parent, odb3::value_t(db.root));
    store->insert();
    for (int i = 0; i < name_count; ++i) {
      odb3::instance_t* p = db.create_instance("port");
      p->set(doc::object_base::parent, odb3::value_t(i == 0 ? page : store));
      p->set(doc::object_base::rc_add_left, odb3::value_t(20));
      p->set(doc::object_base::rc_add_top, odb3::value_t(20));
      p->set(doc::object_base::rc_add_right, odb3::value_t(40));
      p->set(doc::object_base::rc_add_bottom, odb3::value_t(30));
      p->set(doc::endpoint_base::domain, odb3::value_t("audio"));
      p->set(doc::symbolpoint_base::name, odb3::value_t(name_of(i)));
      p->insert();
      if (i == 0) named = p;
    }
    db.commit_operation();
    db.flush_undo();
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                           nullptr, nullptr);
    doc::toolbox()["bench"] = "sympoint";
    doc::set_current_tool("bench");
    viewer = new doc::viewer_t(&db, page);
    viewer->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 600, 400, nullptr);
    // The graphics must exist before find_graphic is asked for one, as its result is used without
    // a test.
    viewer->rebuild_if_needed();
    viewer->find_graphic(named)->select();
    SetFocus(viewer->hwnd());
  }
  ~scene_t() {
    // Destroying the host takes the viewer, its child window, along. This runs in the destructor's
    // body, while db and kit are still alive.
    DestroyWindow(host);
    win::delete_condemned();
  }
};

// Orders digit runs by value, so "rack2" comes before "rack10". The map would drop a name that
// compares equal to an earlier one, but name_of gives none.
struct natural_less_t {
  bool operator()(const std::string& a, const std::string& b) const { return ox::natural_compare(a, b) < 0; }
};

void bm_popup(benchmark::State& state) {
  scene_t scene;
  std::vector<std::string> names;
  for (int i = 0; i < name_count; ++i) names.push_back(name_of(i));
  // The sum is handed to DoNotOptimize at the end, which keeps the compiler from removing the walk
  // over the map.
  std::size_t walked = 0;
  bool opened = true;
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "popup",
                   {[&](bench::rounds_t& r) {
                      // SendMessageA returns only when the message has been handled, so the work
                      // of both characters falls inside the timing. The first goes to the viewer
                      // and opens the popup; by the second, the focus is in its edit field, which
                      // GetFocus finds.
                      r.time("popup", [&] {
                        SendMessageA(scene.viewer->hwnd(), WM_CHAR, 'r', 0);
                        SendMessageA(GetFocus(), WM_CHAR, 'a', 0);
                      });
                      HWND focus = GetFocus();
                      auto* popup = dynamic_cast<doc::sp_popup_t*>(win::find_window_by_handle(GetParent(focus)));
                      // The edit field's parent must be the popup, and a null cast stops the test
                      // before popup is used. The names have 40 different racks, and 40 entries
                      // are expected for "ra". One failed round keeps opened false for the rest of
                      // the run.
                      opened = opened && popup && popup->edit.get_text() == "ra" && popup->shown.size() == 40;
                      // Closing and deleting the popup stay outside the timing, and the next round
                      // opens a new one.
                      SendMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0);
                      win::delete_condemned();
                    },
                    [&](bench::rounds_t& r) {
                      // Declared outside the timed part, so that freeing its nodes is not counted
                      // against the reference.
                      std::map<std::string, int, natural_less_t> map;
                      r.time("map", [&] {
                        for (std::size_t i = 0; i < names.size(); ++i) map.emplace(names[i], int(i));
                        for (const auto& [name, i] : map) walked += name.size() + std::size_t(i);
                      });
                    }});
  benchmark::DoNotOptimize(walked);
  // Reported after the rounds, since a popup that failed to open would give a meaningless ratio.
  if (!opened) state.SkipWithError("the popup did not open with the typed text and its completions");
  rounds.report_ratio(state, "vs_map", "popup", "map");
  rounds.report_ms(state, "map");
}

}  // namespace

BENCHMARK(bm_popup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(21));

BENCHMARK_MAIN();
