// The application, window, settings and timer objects, called by the test plug-in across the
// library boundary: every slot, commands sent and posted from the plug-in's own thread, ids
// freed by window objects, and timers killed from their own tick.
#include "shell_fixture.h"

#include "cmd/manager.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "kiv/application.h"
#include "win/factory.h"
#include "win/status_bar.h"

#include "odb3/context.h"
#include "ox/files.h"

#include <filesystem>
#include <fstream>

namespace shell_test {
namespace {

using strings = std::vector<std::string>;

// A named window that records the commands it receives as "<function> <key>=<value>...".
class target_t : public win::window_t {
public:
  target_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::kiv_test_target"; }
  // The low word of the parameter is the command id. The item is looked up on delivery, so a
  // command removed after it was posted is logged as "none". The returned 1 is the value the
  // window slot test expects from a send.
  LRESULT on_command(unsigned id_and_code, HWND) override {
    cmd::item_t* item = cmd::get_manager().get_item(LOWORD(id_and_code));
    std::string line = item ? item->function : "none";
    // Arguments are appended in the map's own order, giving lines such as "probe_cmd a=1 c=2:3".
    if (item)
      for (const auto& [k, v] : item->args) line += " " + k + "=" + v;
    log.push_back(line);
    return 1;
  }
  void handle_string(const std::string& text) override { log.push_back("configure " + text); }
  // Static, so tests can read it without a pointer to the window, and it outlives the window. The
  // fixture's constructor has to empty it for each test.
  static inline strings log;
};

// Called by the factory with the pending request, whose style it sets before handing back a new
// window object.
win::window_t* create_target(win::window_spec_t* request) {
  request->style = WS_OVERLAPPED;
  return new target_t;
}
// Registers the name during static initialisation, before a test body runs; the fixture then
// creates its window by this name.
const win::factory_registrar_t target_registrar("kiv_test::target_t", &create_target);

// Puts the test plug-in in a folder of its own, points the personality's dll_path list there, and
// creates a target window with the id "kiv_target", by which the plug-in finds it. Tests enter the
// plug-in through call() and read back its results, the target's log, and the events gathered in
// seen. Both records are static, so the constructor clears them.
class host_test : public fixture_t {
protected:
  host_test() {
    target_t::log.clear();
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    // copy_file fails if the destination exists, so the kit's folder must not already hold a
    // plug-in. The copy ends in .so while the references in the tests say hostprobe.dll.
    std::filesystem::copy_file(KIV_PROBE, dir / "hostprobe.so");
    // The list holds the folder relative to the module folder, so the absolute path is converted
    // first.
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    win::window_spec_t request;
    request.attributes["id"] = "kiv_target";
    request.width = request.height = 50;
    target = win::create_window_from_xml("kiv_test::target_t", request);
    // Records the file name from the environment, the one from the results, and whether the event
    // carries the application's context. A test can so tell which of the two maps was filled.
    on_event("kiv_test_record", [](fun::event_t& e) {
      seen.push_back(e.environment["file_name"] + "|" + e.results["file_name"] + "|" +
                     (e.context == odb3::get_context() ? "app context" : "other"));
      return true;
    });
    seen.clear();
  }
  // Timers go first, so none can tick against a window that is being destroyed or run on into the
  // next test. The window check covers a target that is already gone.
  ~host_test() override {
    kiv::kill_script_timers();
    if (IsWindow(target)) DestroyWindow(target);
  }

  // Wraps a callable in a registry item, so that a test can offer it to the plug-in as "@EVT:"
  // plus the name.
  static void on_event(const std::string& name, std::function<bool(fun::event_t&)> run) {
    struct lambda_t : event_ns::item_abc {
      explicit lambda_t(std::function<bool(fun::event_t&)> r) : run(std::move(r)) {}
      bool execute(fun::event_t& e) override { return run(e); }
      std::function<bool(fun::event_t&)> run;
    };
    event_ns::get_registry().insert(name, new lambda_t(std::move(run)));
  }

  struct outcome_t {
    bool result;
    std::map<std::string, std::string> results;
  };
  // Runs one plug-in function through the ordinary reference syntax. The event is local, so its
  // result and its results map are copied out before it goes. The origin keeps its default; a test
  // that needs another one has to build the event itself.
  outcome_t call(const std::string& function, std::map<std::string, std::string> environment) {
    fun::event_t event;
    event.environment = std::move(environment);
    fun::execute("@DLL:hostprobe.dll:" + function, event);
    return {event.result, event.results};
  }

  HWND target = nullptr;
  static inline strings seen;
};

// A pair ends at its semicolon and splits at its first colon, so "c:2:3;" gives "2:3" for c. In
// the first case "b" is dropped for want of a colon and "d:4" for want of the closing semicolon. A
// repeated key keeps the last value, and an empty key or value is accepted.
TEST(kiv_arguments, pairs_need_a_colon_and_a_closing_semicolon) {
  const struct {
    const char* text;
    cmd::args_t expected;
  } cases[] = {
      {"a:1;b;c:2:3;d:4", {{"a", "1"}, {"c", "2:3"}}},
      {"execute:@DLL:cadmel.dll:on_project_change;", {{"execute", "@DLL:cadmel.dll:on_project_change"}}},
      {"k:1;k:2;", {{"k", "2"}}},
      {":empty key;k:;", {{"", "empty key"}, {"k", ""}}},
      {"", {}},
      {"no pairs", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, kiv::parse_arguments(c.text)) << c.text;
}

TEST_F(host_test, the_plugin_reaches_every_application_and_settings_slot) {
  // Saving first creates the file that load then reads, so the preferences have a file in this
  // test's folder before the plug-in saves them. That file is read back below to look for the
  // section the plug-in added.
  app::preferences.save_as(kit.folder() + "/prefs.xml");
  app::preferences.load(kit.folder() + "/prefs.xml");
  // The whole call runs under console capture, because the plug-in's own line is compared
  // afterwards.
  const std::string out = console_of([&] {
    outcome_t e = call("application_slots", {{"execute", "@EVT:kiv_test_record"},
                                                {"file_name", "a.dat"},
                                                {"tick", "@EVT:kiv_test_record"},
                                                {"window", "kiv_target"}});
    EXPECT_TRUE(e.result);
    EXPECT_EQ(ox::module_folder(), e.results["program_folder"]);
    EXPECT_EQ('/', e.results["program_folder"].back());
    EXPECT_EQ(ox::product_data_folder(), e.results["data_folder"]);
    EXPECT_EQ("unchanged", e.results["args_after"]);
    EXPECT_EQ("0", e.results["load_menu_unknown"]);
    // Ids count up from 0 for the process; this program makes no other timers before.
    EXPECT_EQ("0,1", e.results["timers"]);
    EXPECT_EQ("found", e.results["window"]);
    EXPECT_EQ("null", e.results["no_window"]);
    EXPECT_EQ("probe value", e.results["env_get"]);
    EXPECT_EQ("probe value", e.results["root_get"]);
    EXPECT_EQ("default", e.results["pref_missing"]);
    EXPECT_EQ("a,b,", e.results["list"]);
    EXPECT_EQ("y,z,", e.results["section_keys"]);
    EXPECT_EQ("2-", e.results["section_get"]);
    EXPECT_EQ("null", e.results["child_window"]);
    EXPECT_EQ("null", e.results["viewer_hwnd"]);
  });
  EXPECT_EQ("probe line\n", out);
  // One entry means the execute reference ran exactly once inside the call; the timer has not
  // ticked, as the clock has not moved.
  EXPECT_EQ(strings{"a.dat|a.dat|app context"}, seen);
  // A missing key is not added; the list and section stay in their managers; save wrote the file.
  EXPECT_FALSE(app::preferences.items().count("probe_missing"));
  EXPECT_EQ("probe value", app::environment.items().get("probe_key", ""));
  EXPECT_EQ(2u, app::personality.list("probe_list").size());
  std::ifstream saved(kit.folder() + "/prefs.xml");
  EXPECT_NE(std::string::npos, std::string(std::istreambuf_iterator<char>(saved), {}).find("probe_section"));

  // Timer 0 was killed at once; timer 1 ticks.
  ASSERT_EQ(1u, kiv::script_timers().size());
  EXPECT_EQ(1, kiv::script_timers().begin()->first);
  app::environment.items().erase("probe_key");
  seen.clear();
  // Each round moves the clock by 10 and then pumps, since a tick is delivered only by the message
  // loop. Two rounds give two records.
  for (int i = 0; i < 2; ++i) {
    kit.advance_clock(10);
    kit.pump_until_idle();
  }
  EXPECT_EQ(2u, seen.size());
}

// Checks that the timer table can lose an entry while that entry's own tick is running.
TEST_F(host_test, a_timer_killed_in_its_own_tick_stops_after_it) {
  kiv::application_t* app = new kiv::application_t;
  // The holder keeps the object alive by reference count while the raw pointer is used for the
  // call.
  kiv::ref_t<kiv::application_if> holder(app);
  const std::int32_t id = app->set_timer("@DLL:hostprobe.dll:kill_own_timer", 10);
  // The id is known only after the timer is set, so it is passed on through the environment,
  // before the clock moves and the first tick can look for it.
  app::environment.items().set("probe_timer", std::to_string(id));
  const std::string out = console_of([&] {
    for (int i = 0; i < 5; ++i) {
      kit.advance_clock(10);
      kit.pump_until_idle();
    }
  });
  // Five periods pass but one line is printed; a timer that survived its own kill would print
  // more.
  EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
  EXPECT_TRUE(kiv::script_timers().empty());
}

// A timer that a plug-in function sets while a document's reference runs it keeps the document's
// limits on every tick; set from the configuration, the same tick runs.
TEST_F(host_test, a_timer_set_for_a_document_ticks_with_the_documents_limits) {
  // Both origins go through identical steps, so the origin alone accounts for the different
  // outcome.
  for (const fun::origin_t origin : {fun::origin_t::document, fun::origin_t::configuration}) {
    fun::event_t event;
    event.origin = origin;
    event.environment["tick"] = "@EVT:kiv_test_record";
    fun::execute("@DLL:hostprobe.dll:start_timer", event);
    ASSERT_TRUE(event.result);
    seen.clear();
    const std::string out = console_of([&] {
      for (int i = 0; i < 2; ++i) {
        kit.advance_clock(10);
        kit.pump_until_idle();
      }
    });
    // The timer must go before the next round, or the document's timer would tick along with the
    // configuration's and spoil the counts.
    kiv::kill_script_timers();
    if (origin == fun::origin_t::document) {
      // Two periods pass and the record stays empty, yet the expected output holds the refusal
      // once, not once per tick.
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(out, "function reference refused from a document: @EVT:kiv_test_record\n");
    } else {
      EXPECT_EQ(seen.size(), 2u);
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(host_test, the_plugin_reaches_every_window_slot) {
  outcome_t e = call("window_slots", {{"window", "kiv_target"}, {"command", "probe_cmd"}, {"configure", "cell:x"}});
  ASSERT_TRUE(e.result);
  EXPECT_EQ("10", e.results["removed"]);
  EXPECT_EQ("1", e.results["sent"]);
  EXPECT_NE("0", e.results["posted"]);
  // The posted command waits in the queue until this pump, by which time the call has returned.
  kit.pump_until_idle();
  // configure, the command run at once, the one sent and the one posted; the window object went
  // with the event, taking its kept command along, so the post found none.
  EXPECT_EQ((strings{"configure cell:x", "probe_cmd a=1 c=2:3", "probe_cmd which=kept", "none"}), target_t::log);
  // Both ids, the kept one and the one already dropped during the call, must have left the command
  // manager.
  EXPECT_EQ(nullptr, cmd::get_manager().get_item(std::stoi(e.results["kept"])));
  EXPECT_EQ(nullptr, cmd::get_manager().get_item(std::stoi(e.results["gone"])));
}

TEST_F(host_test, freed_ids_come_back_last) {
  cmd::manager_t& manager = cmd::get_manager();
  kiv::window_t* w = new kiv::window_t(target);
  std::int32_t freed;
  {
    // The reference is the only owner, so the end of this block destroys the window object and
    // with it the command it added.
    kiv::ref_t<kiv::window_if> holder(w);
    freed = w->add_command("A", "probe_cmd", "");
  }
  EXPECT_EQ(nullptr, manager.get_item(freed));
  // Neither the ids freed by others nor fresh ones give it out again.
  std::vector<int> taken;
  // Each id is put to use before the next is requested, so three different ids are drawn after the
  // release.
  for (int i = 0; i < 3; ++i) {
    taken.push_back(manager.next_id());
    manager.insert(taken.back(), new cmd::item_t("", "x", {}), 0);
    EXPECT_NE(freed, taken.back());
  }
  // The manager outlives this test, so the entries made here are taken out again.
  for (int id : taken) manager.remove(id, true);
}

TEST_F(host_test, a_plugin_thread_sends_and_posts_commands) {
  // Runs the same exchange twice: once with the window object released on the GUI thread, once on
  // the worker.
  for (const char* release : {"no", "yes"}) {
    SCOPED_TRACE(release);
    target_t::log.clear();
    outcome_t start = call("worker_start", {{"window", "kiv_target"}, {"command", "worker_cmd"}, {"release", release}});
    ASSERT_TRUE(start.result);
    const int id = std::stoi(start.results["id"]);
    // The loop has to pump, because a message sent from another thread waits until the window's
    // own thread handles it. The bound of 2000 rounds with a 1 ms sleep ends the test if the
    // worker hangs.
    for (int i = 0; i < 2000 && !call("worker_done", {}).result; ++i) {
      kit.pump_until_idle();
      Sleep(1);
    }
    // Picks up a posted command that arrived after the last pump in the loop.
    kit.pump_until_idle();
    outcome_t finish = call("worker_finish", {});
    EXPECT_EQ("1,1", finish.results["report"]);
    EXPECT_EQ((strings{"worker_cmd from=worker", "worker_cmd from=worker"}), target_t::log);
    if (std::string(release) == "yes") {
      // Released on the worker: the command stays until the GUI thread's idle pass removes it.
      EXPECT_EQ("yes", finish.results["released"]);
      EXPECT_NE(nullptr, cmd::get_manager().get_item(id));
      // Called directly, so the removal happens at a known point between the two lookups.
      win::run_idle_actions();
      EXPECT_EQ(nullptr, cmd::get_manager().get_item(id));
      // Posting the old id shows that a late message finds no command and does not reach a stale
      // one.
      PostMessageA(target, WM_COMMAND, static_cast<WPARAM>(id), 0);
      kit.pump_until_idle();
      EXPECT_EQ("none", target_t::log.back());
    } else {
      EXPECT_EQ(nullptr, cmd::get_manager().get_item(id));  // released here by worker_finish
    }
  }
}

TEST_F(host_test, configure_reaches_the_status_bar_text_command) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // status bar reads it.
  std::ofstream(kit.folder() + "/cells.xml") << "<cells><cell name='a' text='-'/></cells>";
  win::window_spec_t request;
  request.attributes["id"] = "kiv_status";
  request.attributes["xml_file"] = std::filesystem::relative(kit.folder() + "/cells.xml", ox::module_folder()).string();
  request.parent = target;
  HWND bar = win::create_window_from_xml("win::status_t", request);
  ASSERT_TRUE(bar);
  // The application object is a temporary and is gone after this line; the returned reference
  // keeps the window object usable.
  kiv::ref_t<kiv::window_if> w = kiv::application_t().get_window("kiv_status");
  // Names the cell and then its new text between colons, so cell "a" changes from "-" to "12.5".
  w->configure(":a:12.5:");
  auto* status = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(bar));
  ASSERT_TRUE(status);
  EXPECT_EQ("12.5", status->cells().front()->text);
  kiv::window_t(nullptr).configure(":a:x:");  // no window: nothing
}

}  // namespace
}  // namespace shell_test
