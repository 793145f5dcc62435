// The GUI thread's side of the link without a server's traffic: poll periods, sweeps, placement
// failures, menu states, the tint, the timer's document operation, the prompt, the connection
// test and the diagnostics cycle.
#include "link_fixture.h"

#include "fake_host/drawing.h"
#include "odb3/context.h"
#include "ox/sha0.h"
#include "plat/dialog.h"
#include "plat/iphlp.h"

namespace {

using namespace oxcman;
using oxcman_test::console_capture_t;
using oxcman_test::link_fixture;
using oxcman_test::pruid;

// Adds to the link fixture what the tests below need to set the poll rate and to query the
// resulting period and the menu states. Each helper prepares or sends an event of its own, so
// nothing carries over from one query to the next except the settings argument.
class gui_test : public link_fixture {
protected:
  // The settings instance below the root with its "oxcman_poll_rate" argument (a null value
  // renames the argument, so that no rate is set).
  void poll_rate(const char* value) {
    fun::event_t event;
    host.prepare(event);
    kiv::ref_t<kiv::context_if> context = event.get_context();
    // The instances are made on the first call only; later calls change the same argument, so a
    // test can run through many rates without piling up settings.
    if (!argument) {
      kiv::instance_ref_t settings = context->create_instance("settings");
      settings->set_instance("parent", context->get_root());
      settings->insert();
      argument = context->create_instance("device_argument");
      argument->set_instance("parent", settings);
      argument->insert();
    }
    argument->set_string("ruid", value ? "oxcman_poll_rate" : "other");
    argument->set_string("value", value ? value : "");
  }
  // Null until the first poll_rate call, which lets a test see the period without a settings
  // instance.
  kiv::instance_ref_t argument;

  std::int32_t period() {
    fun::event_t event;
    host.prepare(event);
    return compute_poll_period_ms(&event);
  }
  // Calls the menu item's init handler and returns whether it left the item enabled; the check
  // mark is handed out only when asked for.
  bool menu(const char* name, bool* checked = nullptr) {
    fun::event_t event;
    call(name, event);
    if (checked) *checked = event.checked;
    return event.enabled;
  }
};

TEST_F(gui_test, poll_periods_come_from_the_rate_setting) {
  struct case_t {
    const char* rate;  // null: no setting
    std::int32_t period;
    bool console_line;
  };
  // The period is 1000 ms divided by the rate and cut to a whole number: 3 gives 333. Text that is
  // no number falls back to 100 silently, while 0, 1001 (which would give a period of 0) and a
  // number too large to hold fall back with a console line.
  const case_t cases[] = {
      {nullptr, 100, false}, {"4", 250, false},  {"3", 333, false},  {"abc", 100, false}, {"", 100, false},
      {"0", 100, true},      {"1000", 1, false}, {"1001", 100, true}, {"99999999999999999999", 100, true},
  };
  EXPECT_EQ(period(), 100);  // no settings instance at all
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.rate ? c.rate : "none");
    poll_rate(c.rate);
    console_capture_t console;
    EXPECT_EQ(period(), c.period);
    EXPECT_EQ(console.text(),
              c.console_line ? "ignoring exception in compute_poll_period_ms, using default: 100\n" : "");
  }
}

TEST_F(gui_test, the_sweep_visits_every_control_about_once_an_hour) {
  struct case_t {
    int controls;
    const char* rate;
    std::int32_t ticks_per_step, controls_per_step;
  };
  // An hour at 10 ticks a second has 36000 ticks. 7200 controls therefore take one step every 5
  // ticks, and 72000 need 2 controls on every tick. At 1000 ticks a second there are 3600000
  // ticks, so 10 controls are 360000 ticks apart. No controls still gives a step of one tick,
  // which avoids dividing by zero.
  const case_t cases[] = {
      {7200, "10", 5, 1}, {72000, "10", 1, 2}, {0, "10", 1, 0}, {36000, "10", 1, 1}, {10, "1000", 360000, 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.controls);
    poll_rate(c.rate);
    // No targets: no threads, and no control gets a record, yet the link is up.
    std::vector<std::pair<std::string, std::string>> controls;
    for (int i = 0; i < c.controls; ++i) controls.emplace_back(pruid(i), "nowhere");
    write_project({}, controls);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(plugin_state().link_up);
    EXPECT_TRUE(link_state().threads.empty());
    // Slot 0 counts as used although it holds no record, so 1 means an empty table.
    EXPECT_EQ(control_info_manager().used(), 1);
    EXPECT_EQ(link_state().ticks_per_step, c.ticks_per_step);
    EXPECT_EQ(link_state().controls_per_step, c.controls_per_step);
    fun::event_t event;
    // The next row needs the link down, because a connect while connected does nothing and would
    // keep this row's step sizes.
    call("disconnect", event);
  }
}

TEST_F(gui_test, sweep_ticks_ask_records_back_into_their_group) {
  std::vector<std::pair<std::string, std::string>> controls;
  // No rate is set, so the period is 100 ms and 7200 controls give one step every 5 ticks, as in
  // the table above.
  for (int i = 0; i < 7200; ++i) controls.emplace_back(pruid(i), "t1");
  write_project({{"t1", "main"}}, controls);
  ASSERT_TRUE(connect());
  thread().stop();  // the records stay; nothing else touches them
  // The first record has index 1, and the sweep's first step reaches it.
  control_info_t* first = control_info_manager().get(1);
  // State 0 means that the record is out of its group and nobody is asking for it.
  first->watch_state = 0;
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(first->watch_state, 0);
  // The fifth tick completes the first step: the record goes to state 1 and its pruid is queued
  // with the thread. The stopped thread does not take it out, so it can still be counted.
  tick();
  EXPECT_EQ(first->watch_state, 1);
  EXPECT_EQ(thread().pending_add().count(first->pruid), 1u);
}

TEST_F(gui_test, a_bad_placement_or_key_fails_the_connect_and_leaves_nothing) {
  struct case_t {
    std::vector<std::pair<std::string, std::string>> targets;
    std::string project_name;
    std::string placement;  // replaces the written file when not empty
    std::string message;
  };
  // The XML entity &#9; is a tab, which the message must show as \x09. The last row is cut off in
  // the middle of the document; its message is left empty so that only the common prefix is
  // checked and not the parser's wording.
  const case_t cases[] = {
      {{{"t1", "a/b"}}, "demo", "", "manager key: role \"a/b\" holds \"/\" or a control character"},
      {{{"t1", "main"}}, "de&#9;mo", "", "manager key: project_name \"de\\x09mo\" holds \"/\" or a control character"},
      {{{"t1", "main"}}, "demo", "<p><control_placement><targets><target id=\"t1\"/></targets></control_placement></p>",
       "attribute role not found in element target"},
      {{{"t1", "main"}}, "demo", "<p><control_placement>", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.message);
    write_project(c.targets, {{pruid(0), "t1"}}, c.project_name);
    // This must follow write_project, which would otherwise overwrite the broken placement. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // connect reads it.
    if (!c.placement.empty()) std::ofstream(project + "control_placement.xml") << c.placement;
    console_capture_t console;
    EXPECT_FALSE(connect());
    EXPECT_TRUE(console.text().starts_with("polling_thread_start: exception: " + c.message)) << console.text();
    EXPECT_FALSE(plugin_state().link_up);
    EXPECT_FALSE(plugin_state().connected_by_command);
    EXPECT_TRUE(link_state().threads.empty());
    EXPECT_FALSE(link_state().timer_id);
    // A count of 0 and not 1: even the reserved slot is gone, so the table was cleared and not
    // merely left without records.
    EXPECT_EQ(control_info_manager().used(), 0);
  }
  // No project folder at all.
  fun::event_t event;
  host.prepare(event);
  event.get_application()->get_environment()->set("path_project", kit.folder() + "/missing/");
  EXPECT_FALSE(connect());
}

TEST_F(gui_test, two_controls_with_one_ruid_on_two_targets) {
  write_project({{"t1", "main"}, {"t2", "other"}}, {{pruid(0), "t1"}, {pruid(0), "t2"}});
  ASSERT_TRUE(connect());
  ASSERT_EQ(link_state().threads.size(), 2u);
  EXPECT_EQ(control_info_manager().used(), 3);  // both records
  // Both records exist, but a lookup finds the later of two with the same pruid, here the one that
  // belongs to the second target's thread.
  EXPECT_EQ(control_info_manager().lookup(pruid(0))->thread, &thread(1));
  EXPECT_EQ(thread(0).key(), oxcman_test::manager_key);
  // The role is the second part of the key, so two targets of one project get different keys.
  EXPECT_EQ(thread(1).key(), "demo/other/7/1/control_man_v3");
}

TEST_F(gui_test, threads_go_to_declared_roles_only_and_stay_within_the_setting) {
  write_project({{"t1", "main"}, {"t2", "main"}, {"t3", "stray"}}, {{pruid(0), "t1"}, {pruid(1), "t2"}, {pruid(2), "t3"}});
  // Replaces the manifest so that it declares only "main"; the placement still names "stray",
  // which makes t3 the target without a declared role.
  std::ofstream(project + "manifest.xml") << "<deployment><project_manifest><project_name value=\"demo\"/>"
                                             "<compile_id value=\"7\"/><deploy_id value=\"1\"/>"
                                             "<target role=\"main\" type=\"node\"/></project_manifest></deployment>";
  {
    console_capture_t console;
    ASSERT_TRUE(connect());
    EXPECT_NE(console.text().find("1 target role(s) not in the manifest, first \"stray\""), std::string::npos)
        << console.text();
  }
  ASSERT_EQ(link_state().threads.size(), 1u);  // "main" once, for both of its targets
  EXPECT_EQ(control_info_manager().lookup(pruid(1))->thread, &thread(0));
  // The control on the undeclared role gets no record, so binding its instance would find nothing.
  EXPECT_EQ(control_info_manager().lookup(pruid(2)), nullptr);
  fun::event_t event;
  call("disconnect", event);

  // A project declaring more targets than the setting allows does not connect at all.
  std::vector<std::pair<std::string, std::string>> many;
  // Five different roles against a limit of 4. Targets that share a role would not do, since they
  // need only one thread between them.
  for (int i = 0; i < 5; ++i) many.emplace_back("t" + std::to_string(i), "role" + std::to_string(i));
  write_project(many, {});
  host.prepare(event);
  event.get_application()->get_personality()->set("oxcman_max_targets", "4");
  console_capture_t console;
  EXPECT_FALSE(connect());
  EXPECT_NE(console.text().find("more than 4 targets (setting oxcman_max_targets)"), std::string::npos) << console.text();
  EXPECT_TRUE(link_state().threads.empty());
  event.get_application()->get_personality()->set("oxcman_max_targets", "");
}

// The check mark shows the present state and the enabled flag the possible change: while
// disconnected, "disconnect" is checked but disabled and "connect" is enabled but unchecked, and a
// connect swaps them. Polling everything is enabled only while connected and is never checked
// here.
TEST_F(gui_test, menu_states_follow_the_connection) {
  bool checked = false;
  EXPECT_TRUE(menu("connect_init", &checked));
  EXPECT_FALSE(checked);
  EXPECT_FALSE(menu("disconnect_init", &checked));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(menu("poll_all_init"));
  write_project({}, {});
  ASSERT_TRUE(connect());
  EXPECT_FALSE(menu("connect_init", &checked));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(menu("disconnect_init", &checked));
  EXPECT_FALSE(checked);
  EXPECT_TRUE(menu("poll_all_init", &checked));
  EXPECT_FALSE(checked);
  // A second connect while connected does nothing.
  const auto timer = link_state().timer_id;
  ASSERT_TRUE(connect());
  // The same timer id shows that the second connect did not replace the running timer; the count
  // below shows that it did not add another.
  EXPECT_EQ(link_state().timer_id, timer);
  EXPECT_EQ(host.timers().size(), 2u);  // the status display's and this link's
}

TEST_F(gui_test, paint_tints_controls_waiting_for_a_value) {
  write_project({{"t1", "main"}}, {{pruid(0), "t1"}});
  kiv::instance_ref_t c0 = control(0);
  c0->set_string("on_paint_fwd", "@DLL:oxcman_if.dll:none");
  const std::string tint = "set_brush_alpha 65535 128";
  auto paint = [&] {
    // The rectangle given here must come back unchanged in the fill_rectangle line.
    fake_host::drawing_t drawing(c0->get_odb3_instance(), {10, 20, 30, 40});
    on_paint(&drawing);
    return drawing.lines;
  };
  // Link down: only the forward.
  EXPECT_EQ(paint(), (std::vector<std::string>{"draw @DLL:oxcman_if.dll:none"}));
  for (const char* setting : {"true", "false"}) {
    SCOPED_TRACE(setting);
    fun::event_t event;
    host.prepare(event);
    event.get_application()->get_personality()->set("indicate_failed_connection_visually", setting);
    ASSERT_TRUE(connect());
    // No server was started and the thread is stopped, so the control is certain to be still
    // waiting for its first value when it is painted.
    thread().stop();
    const std::vector<std::string> lines = paint();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "draw @DLL:oxcman_if.dll:none");
    if (std::string(setting) == "true") {
      // The order matters: the control's own drawing is forwarded first and the tint is laid over
      // it, so the other way round the tint would be painted over.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[1], tint);
      EXPECT_EQ(lines[2], "fill_rectangle 10 20 30 40");
    } else {
      EXPECT_EQ(lines.size(), 1u);
    }
    fun::event_t off;
    // Without this the connect of the second pass would do nothing, as the link would still be up.
    call("disconnect", off);
  }
}

TEST_F(gui_test, timer_writes_leave_no_undo_step_and_no_modified_flag) {
  start_server(control_lines(2));
  write_project(2);
  kiv::instance_ref_t c0 = control(0), c1 = control(1);
  fun::event_t event;
  host.prepare(event);
  kiv::ref_t<kiv::context_if> context = event.get_context();
  // Making the project and its instances may itself leave undo steps, so they are flushed and the
  // count and the modified flag are taken just before the connect.
  context->flush_undo();
  const std::int32_t undo = context->get_undo_count();
  const bool modified = context->is_modified();
  ASSERT_TRUE(connect());
  // Waits until the server's value has arrived in the instance; only then has the timer written to
  // the document and do the two checks below mean something.
  ASSERT_TRUE(eventually([&] { return c1->get_string("ctl_str") == "t1"; }));
  EXPECT_EQ(context->get_undo_count(), undo);
  EXPECT_EQ(context->is_modified(), modified);
}

TEST_F(gui_test, a_cancelled_prompt_runs_the_disconnect_function) {
  start_server(control_lines(1));
  write_project(1);
  for (const char* function : {"@KIV:my_disconnect", ""}) {
    SCOPED_TRACE(function);
    plat::wnd::modal_answer_t cancel;
    cancel.action = [](HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); };
    kit.expect_modal("dialog", "^authorization required$", "", cancel);
    ASSERT_TRUE(connect("", "", function));
    // The request comes from the polling thread. A tick before it would show no dialog, and the
    // expected answer would stay unused.
    ASSERT_TRUE(until([&] { return credential_store().prompt_requested(); }));
    // Drops the commands of the connect, so that the last one seen below comes from the cancelled
    // prompt.
    host.clear_commands();
    console_capture_t console;
    tick();
    if (*function) {
      ASSERT_FALSE(host.commands().empty());
      EXPECT_EQ(host.commands().back().name, "my_disconnect");
    } else {
      // Without a function of its own the connect falls back to the default reference. The console
      // line proves that the tick tried to run it, since the name is not found in this test's
      // plug-in.
      EXPECT_EQ(link_state().disconnect_function, disconnect_reference);
      EXPECT_NE(console.text().find("Function disconnect not found in oxcman_if.dll"), std::string::npos)
          << console.text();
    }
    fun::event_t event;
    call("disconnect", event);
  }
}

TEST_F(gui_test, the_connection_test_and_the_diagnostics_cycle) {
  write_project({}, {});
  console_capture_t console;
  fun::event_t first;
  call("test", first);
  EXPECT_EQ(first.environment["username"], "defaultuser");
  EXPECT_EQ(first.environment["hashword"], ox::password_hash("default_user", ""));
  EXPECT_TRUE(plugin_state().connected_by_command);
  fun::event_t second;
  call("test", second);  // connected and not in alarm: disconnects
  EXPECT_FALSE(plugin_state().connected_by_command);
  EXPECT_EQ(console.text(), "test connecting...\ntest disconnecting...\n");
  // The function was called twice, but its repeating timer may be there only once, or each call
  // would add another switch between connecting and disconnecting.
  std::size_t test_timers = 0;
  for (const fake_host::timer_t& t : host.timers())
    if (t.reference == "@DLL:oxcman_if.dll:test") {
      ++test_timers;
      EXPECT_EQ(t.period_ms, 20000);
    }
  EXPECT_EQ(test_timers, 1u);

  console_capture_t cycle;
  fun::event_t event;
  call("diagnostics", event);
  call("diagnostics_check", event);
  // Here "@DLL:oxcman_if.dll:is_connected" reaches the test plug-in, which leaves the result
  // true: the check counts the link as complete and starts a new cycle.
  const std::string text = cycle.text();
  const std::size_t check = text.find("diagnostics_check 0\n");
  ASSERT_NE(check, std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("disconnecting...\n")) << text;
  EXPECT_NE(text.find("connecting...\n", check), std::string::npos) << text;
  // The host's list keeps ended timers too, in order of creation. The diagnostics call starts the
  // first one, the check ends it and the new cycle starts the second, hence false and then true.
  std::vector<bool> checks;
  for (const fake_host::timer_t& t : host.timers()) {
    if (t.reference != "@DLL:oxcman_if.dll:diagnostics_check") continue;
    EXPECT_EQ(t.period_ms, 5000);
    checks.push_back(t.alive);
  }
  EXPECT_EQ(checks, (std::vector<bool>{false, true}));
}

TEST_F(gui_test, init_corba_reports_a_failed_start_up) {
  // The ORB of these tests exists already, so a second start-up is refused.
  const std::vector<plat::net::adapter_t> one{{"eth0", {"127.0.0.1"}}};
  // The table is passed by pointer to a local vector, so it has to be taken back before this test
  // returns.
  plat::net::set_adapter_table(&one);
  kit.expect_message_box("^corba_init$", "^Error : corba_init : orb_t::init - singleton already exists$", IDOK);
  fun::event_t event;
  call("init_corba", event);
  plat::net::set_adapter_table(nullptr);
  EXPECT_FALSE(event.result);
  // The same text that the message box shows after its prefix is handed to the caller in the
  // event's environment, next to the false result.
  EXPECT_EQ(event.environment["error"], "orb_t::init - singleton already exists");
}

}  // namespace
