// The polling thread against the simulator: change-group membership, sends, the exception
// ladder, reconnection and server faults.
#include "link_fixture.h"

#include "fake_host/drawing.h"
#include "ox/pm/repository_proxy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace oxcman;
using oxcman_test::console_capture_t;
using oxcman_test::link_fixture;
using oxcman_test::pruid;
namespace cs = connection_status;

class polling_test : public link_fixture {
protected:
  void set_personality(const char* key, const char* value) {
    fun::event_t event;
    host.prepare(event);
    event.get_application()->get_personality()->set(key, value);
  }
  std::uint32_t calls(const char* operation) { return sim()->calls(operation); }
  // The journal without its repeated reads: membership and read order.
  std::vector<std::string> membership_journal() {
    std::vector<std::string> out;
    for (const std::string& entry : journal())
      if (entry != "changes_read" || out.empty() || out.back() != "changes_read") out.push_back(entry);
    return out;
  }
};

TEST_F(polling_test, membership_goes_in_batches_of_256_with_a_read_after_each_full_one) {
  struct case_t {
    int controls;
    std::vector<std::string> expected;  // from the group's creation on
  };
  const case_t cases[] = {
      {600,
       {"change_group_create", "controls_add 256", "changes_read", "controls_add 256", "changes_read",
        "controls_add 88", "changes_read"}},
      {256, {"change_group_create", "controls_add 256", "changes_read"}},
      {257, {"change_group_create", "controls_add 256", "changes_read", "control_add", "changes_read"}},
      {1, {"change_group_create", "control_add", "changes_read"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.controls);
    start_server(control_lines(c.controls));
    write_project(c.controls);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(eventually([&] { return calls("changes_read") >= 4; }));
    std::vector<std::string> entries = membership_journal();
    auto created = std::find(entries.begin(), entries.end(), "change_group_create");
    ASSERT_NE(created, entries.end());
    entries.erase(entries.begin(), created);
    const auto adds = std::count_if(entries.begin(), entries.end(), [](const std::string& e) { return e.starts_with("control"); });
    EXPECT_EQ(adds, std::count_if(c.expected.begin(), c.expected.end(), [](const std::string& e) { return e.starts_with("control"); }));
    ASSERT_GE(entries.size(), c.expected.size());
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + static_cast<long>(c.expected.size())),
              c.expected);
    fun::event_t event;
    call("disconnect", event);
  }
}

TEST_F(polling_test, an_unknown_control_stays_out_and_never_blocks_the_others) {
  // Alone: the single add's refusal is ignored. In a batch: the batch is retried one by one.
  struct case_t {
    std::vector<int> placed;
    std::vector<std::string> adds;
  };
  const case_t cases[] = {
      {{9}, {"control_add"}},
      {{0, 9, 1}, {"controls_add 3", "control_add", "control_add", "control_add"}},
  };
  kiv::instance_ref_t c0 = control(0), c1 = control(1);
  for (const case_t& c : cases) {
    start_server(control_lines(2));
    std::vector<std::pair<std::string, std::string>> placed;
    for (int n : c.placed) placed.emplace_back(pruid(n), "t1");
    write_project({{"t1", "main"}}, placed);
    c0->set_string("ctl_str", "");
    c1->set_string("ctl_str", "");
    console_capture_t console;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(eventually([&] { return calls("changes_read") >= 3; }));
    std::vector<std::string> adds;
    for (const std::string& entry : journal())
      if (entry.starts_with("control")) adds.push_back(entry);
    EXPECT_EQ(adds, c.adds);
    const std::string text = console.text();
    EXPECT_NE(text.find("control thread: main: " + pruid(9) + ": bad ruid\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("control thread: "), text.rfind("control thread: ")) << text;
    if (c.placed.size() > 1) {
      EXPECT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0" && c1->get_string("ctl_str") == "t1"; }));
    }
    EXPECT_EQ(calls("change_group_create"), 1u);  // the connection went on
    EXPECT_EQ(state_of(), cs::connected);
    fun::event_t event;
    call("disconnect", event);
  }
}

TEST_F(polling_test, a_read_only_control_is_rejected_silently_and_never_sent_again) {
  start_server("control " + pruid(0) + " 0.5 ro locked\n");
  write_project(1);
  kiv::instance_ref_t c0 = control(0);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "locked"; }));
  console_capture_t console;
  c0->set_double("ctl_pos_next", 0.1);
  handler("on_change_value", c0);
  ASSERT_TRUE(eventually([&] { return calls("control_position_setget") == 1; }));
  ASSERT_TRUE(eventually([&] {
    ox::pproc::named_critical_section_t::lock_t lock(control_lock(*control_info_manager().lookup(pruid(0))));
    return control_info_manager().lookup(pruid(0))->rejected;
  }));
  c0->set_double("ctl_pos_next", 0.2);
  handler("on_change_value", c0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  tick();
  EXPECT_EQ(calls("control_position_setget"), 1u);
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos"), 0.5);  // nothing echoed
  EXPECT_EQ(console.text(), "");
}

TEST_F(polling_test, coalesced_values_send_only_the_latest) {
  start_server(control_lines(1));
  write_project(1);
  kiv::instance_ref_t c0 = control(0);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0"; }));
  // Both changes land while the thread waits in a slow read.
  const std::uint32_t reads = calls("changes_read");
  sim()->fault_set("changes_read", "delay", 0, "", 300, 1);
  ASSERT_TRUE(eventually([&] { return calls("changes_read") > reads; }));
  c0->set_double("ctl_pos_next", 0.25);
  handler("on_change_value", c0);
  c0->set_double("ctl_pos_next", 0.75);
  handler("on_change_value", c0);
  ASSERT_TRUE(eventually([&] { return std::fabs(c0->get_double("ctl_pos") - 0.75) < 1e-6; }));
  EXPECT_EQ(calls("control_position_setget"), 1u);
}

TEST_F(polling_test, the_same_reference_is_reused_only_after_five_more_looks) {
  start_server(control_lines(1));
  write_project(1);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connected());
  journal();
  sim()->fault_set("changes_read", "system", 0, "", 0, 1);
  ASSERT_TRUE(eventually([&] { return calls("logon") == 2; }));
  const std::vector<std::string> entries = journal();
  // Six looks; the pump repeats one when the ORB opened a connection to the repository's port since
  // its last call: here the simulator serves the manager on that port too, so its new connection
  // after the fault may count as well.
  const auto looks = std::count(entries.begin(), entries.end(), "value_get");
  EXPECT_GE(looks, 6) << testing::PrintToString(entries);
  EXPECT_LE(looks, 8) << testing::PrintToString(entries);
  ASSERT_TRUE(connected());
}

TEST_F(polling_test, a_stop_while_waiting_for_credentials_ends_the_thread_invalid) {
  start_server(control_lines(1));
  write_project(1);
  ASSERT_TRUE(connect(""));  // no user: the thread asks for a prompt and waits
  ASSERT_TRUE(until([&] { return credential_store().waiting_count() == 1; }));
  EXPECT_EQ(state_of(), cs::authorizing);
  thread().stop();
  EXPECT_EQ(state_of(), cs::invalid);
  EXPECT_EQ(credential_store().waiting_count(), 1u);
  fun::event_t event;
  call("disconnect", event);
  EXPECT_EQ(credential_store().waiting_count(), 0u);  // a deleted thread is never woken
}

TEST_F(polling_test, refusals_and_failures_follow_the_ladder) {
  start_server(control_lines(1));
  write_project(1);
  {
    // A refused logon is reported and the thread waits for other credentials.
    console_capture_t console;
    ASSERT_TRUE(connect("alice", "wrong"));
    ASSERT_TRUE(until([&] { return credential_store().waiting_count() == 1; }));
    EXPECT_EQ(console.text(), "control thread: main: logon( alice ) - invalid username or bad password\n");
    EXPECT_TRUE(credential_store().prompt_requested());
    fun::event_t event;
    call("disconnect", event);
  }
  {
    // Access denied after logon: status 3 and a new connection without the 5-unit delay.
    console_capture_t console;
    ASSERT_TRUE(connect("bob", "h2"));
    ASSERT_TRUE(eventually([&] { return calls("change_group_create") >= 2; }));
    EXPECT_TRUE(console.text().starts_with("control thread: main: access denied during change_group_create()\n"));
    fun::event_t event;
    call("disconnect", event);
  }
}

TEST_F(polling_test, communication_failures_are_written_only_when_the_setting_says_true) {
  for (const char* setting : {"true", "false"}) {
    SCOPED_TRACE(setting);
    start_server(control_lines(1));
    write_project(1);
    set_personality("write_console_message_on_comms_exception", setting);
    wait_unit_ms = 200;  // the error state lasts the reconnect delay
    console_capture_t console;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(connected());
    sim()->fault_set("changes_read", "system", 0, "", 0, 1);
    EXPECT_TRUE(eventually([&] { return state_of() == cs::error; }));
    const std::string text = console.text();
    if (std::string(setting) == "true") {
      EXPECT_TRUE(text.starts_with("control thread: main: corba exception: ")) << text;
      EXPECT_TRUE(text.ends_with(" during poll_change_group()\n")) << text;
    } else {
      EXPECT_EQ(text, "");
    }
    fun::event_t event;
    call("disconnect", event);
  }
}

TEST_F(polling_test, server_faults_end_the_connection_and_it_heals) {
  start_server(control_lines(2));
  write_project(2);
  kiv::instance_ref_t c0 = control(0), c1 = control(1);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c1->get_string("ctl_str") == "t1"; }));

  // Unknown and repeated pruids and a non-finite position in one read: the latest value wins,
  // the rest is skipped, the connection goes on.
  {
    console_capture_t console;
    sim()->read_append("//devices/1/controls/nowhere", 1, "x");
    sim()->read_append(pruid(0).c_str(), 0.25f, "first");
    sim()->read_append(pruid(0).c_str(), 0.5f, "second");
    sim()->read_append(pruid(1).c_str(), std::numeric_limits<float>::quiet_NaN(), "nan");
    ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "second"; }));
    EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos"), 0.5);
    EXPECT_EQ(c1->get_string("ctl_str"), "t1");
    // The line is the thread's: it may still be being written when the value has arrived.
    const std::string dropped = "control thread: main: " + pruid(1) + ": non-finite position dropped\n";
    eventually([&] { return console.text() == dropped; });
    EXPECT_EQ(console.text(), dropped);
    EXPECT_EQ(calls("change_group_create"), 1u);
  }

  // A 1 MB text travels.
  const std::string big(1 << 20, 'm');
  sim()->value_move(pruid(1).c_str(), 0.5f, big.c_str());
  ASSERT_TRUE(eventually([&] { return c1->get_string("ctl_str").size() == big.size(); }));

  // Death in the middle of a send: the value is lost with the connection, and the re-add after
  // the restart writes the server's value back over what the user's control shows.
  const int port = server->port();
  sim()->fault_set("control_position_setget", "die", 0, "", 0, 1);
  c0->set_double("ctl_pos", 0.9);
  c0->set_double("ctl_pos_next", 0.9);
  handler("on_change_value", c0);
  ASSERT_EQ(server->wait_exit(3000) >= 0, true);
  ASSERT_TRUE(eventually([&] { return state_of() == cs::error || state_of() == cs::discovering; }));
  start_server(control_lines(2), {"--port", std::to_string(port)});
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0"; }, 8000));
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos"), 0.0);
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.0);  // no longer asked for
  EXPECT_EQ(state_of(), cs::connected);
}

// Values asked for while the server is away are dropped: the controls' requests go back to what
// the server holds, so that the next request is a change and is sent (a button's next press
// writes what the lost one wrote). The server's values are those of the connection made anew, or
// at a Disconnect the last ones read. A dropped request goes back also while another request of
// its control is on its way when the new link's values are delivered (a text here, which the
// server holds), when the control's requests are not all brought into step.
TEST_F(polling_test, requests_dropped_while_the_server_is_away_go_back_to_the_servers_values) {
  kiv::instance_ref_t c0 = control(0), c1 = control(1);
  odb3::context_t& db = host.context();
  for (const bool reconnected : {true, false}) {
    SCOPED_TRACE(reconnected ? "reconnected" : "disconnected");
    c0->set_double("ctl_pos_next", 0);
    c0->set_string("ctl_str_next", "");
    c1->set_string("ctl_str_next", "");
    start_server(control_lines(2));
    write_project(2);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0" && c1->get_string("ctl_str") == "t1"; }));
    const int port = server->port();
    server->kill();
    // The connection lost: what is asked for waits in the thread's queue.
    ASSERT_TRUE(eventually([&] { return state_of() != cs::connected; }));
    db.begin_operation("asked");
    c0->set_double("ctl_pos_next", 1);
    c1->set_string("ctl_str_next", "asked");
    db.commit_operation();
    handler("on_change_value", c0);
    handler("on_change_text", c1);
    // The requests going back are no step of the history: the user's own stays the one to undo.
    const std::int32_t steps = db.get_undo_count();
    const auto history_kept = [&] {
      EXPECT_EQ(db.get_undo_count(), steps);
      EXPECT_EQ(db.get_undo_description(), "asked");
    };
    if (reconnected) {
      start_server("control " + pruid(0) + " 0.5 rw back\ncontrol " + pruid(1) + " 0.25 rw again\n",
                   {"--port", std::to_string(port)});
      // Read by the new link, not yet delivered (no tick).
      const auto received = [&](const kiv::instance_ref_t& c) {
        control_info_t* record = control_info_manager().get(c->get_int("plugin_data"));
        ox::pproc::named_critical_section_t::lock_t lock(control_lock(*record));
        return record->delivery_state == 2 ? record->received_text : std::string();
      };
      ASSERT_TRUE(until([&] { return received(c0) == "back" && received(c1) == "again"; }, 8000))
          << "the new link did not read the server's values";
      struct timeout_t {
        timeout_t() { ox::corba::orb_t::get().set_round_trip_timeout(120000); }
        ~timeout_t() { ox::corba::orb_t::get().set_round_trip_timeout(oxcman_test::call_timeout_ms); }
      } held_call;
      sim()->fault_set("control_string_setget", "hang", 0, "", 0, 1);
      c0->set_string("ctl_str_next", "typed");
      handler("on_change_text", c0);
      ASSERT_TRUE(until([&] { return calls("control_string_setget") == 1; })) << "the text was not sent";
      tick();
      EXPECT_EQ(c0->get_string("ctl_str"), "back");
      EXPECT_EQ(c1->get_string("ctl_str"), "again");
      EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.5) << "the dropped position is still asked for";
      EXPECT_EQ(c0->get_string("ctl_str_next"), "typed");
      EXPECT_EQ(c1->get_string("ctl_str_next"), "again");
      EXPECT_EQ(calls("control_position_setget"), 0u);
      history_kept();
      sim()->faults_clear();
      ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "typed"; })) << "the text's reply was not delivered";
      c0->set_double("ctl_pos_next", 1);
      handler("on_change_value", c0);
      EXPECT_TRUE(eventually([&] { return c0->get_double("ctl_pos") == 1; })) << "the next request was not sent";
    } else {
      fun::event_t event;
      call("disconnect", event);
      EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.0);
      EXPECT_EQ(c1->get_string("ctl_str_next"), "t1");
      history_kept();
    }
    fun::event_t event;
    call("disconnect", event);
  }
}

// A text asked for while the server is away is dropped; a position asked for once the link is back
// is on its way (the server holds the call) when the new link's values are delivered. The dropped
// text goes back to the server's while the position keeps what the user asked: typing the lost
// text again is then a change and is sent.
TEST_F(polling_test, a_dropped_text_goes_back_while_a_position_asked_since_is_on_its_way) {
  kiv::instance_ref_t c0 = control(0);
  start_server(control_lines(1));
  write_project(1);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0"; }));
  control_info_t* record = control_info_manager().get(c0->get_int("plugin_data"));
  ASSERT_NE(record, nullptr);
  const int port = server->port();
  server->kill();
  ASSERT_TRUE(eventually([&] { return state_of() != cs::connected; }));
  c0->set_string("ctl_str_next", "typed");
  handler("on_change_text", c0);

  start_server("control " + pruid(0) + " 0.5 rw back\n", {"--port", std::to_string(port)});
  // Read by the new link, not yet delivered (no tick).
  ASSERT_TRUE(until([&] {
    ox::pproc::named_critical_section_t::lock_t lock(control_lock(*record));
    return record->delivery_state == 2 && record->received_text == "back";
  }, 8000)) << "the new link did not read the server's values";
  struct timeout_t {
    timeout_t() { ox::corba::orb_t::get().set_round_trip_timeout(120000); }
    ~timeout_t() { ox::corba::orb_t::get().set_round_trip_timeout(oxcman_test::call_timeout_ms); }
  } held_call;
  sim()->fault_set("control_position_setget", "hang", 0, "", 0, 1);
  c0->set_double("ctl_pos_next", 0.25);
  handler("on_change_value", c0);
  ASSERT_TRUE(until([&] { return calls("control_position_setget") == 1; })) << "the position was not sent";
  tick();
  EXPECT_EQ(c0->get_string("ctl_str"), "back");
  EXPECT_EQ(c0->get_string("ctl_str_next"), "back") << "the dropped text is still asked for";
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.25);
  sim()->faults_clear();
  ASSERT_TRUE(eventually([&] { return c0->get_double("ctl_pos") == 0.25; })) << "the reply was not delivered";

  // Typed again, as the host runs it: the change handler only when the request changed.
  const bool changes = c0->get_string("ctl_str_next") != "typed";
  c0->set_string("ctl_str_next", "typed");
  if (changes) handler("on_change_text", c0);
  EXPECT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "typed"; })) << "the text typed again was not sent";
  EXPECT_EQ(calls("control_string_setget"), 1u);
}

// A value the server takes from elsewhere (another operator, the hardware) brings the controls'
// requests into step while none of ours is awaited, and nothing goes back to the server: a push
// button's press, writing the opposite of what the server shows, is a change again and is sent.
// Bringing the requests into step is no edit of the user's: the history gets no step and keeps its
// redo list, and the user's own step undone puts back the request from before it.
TEST_F(polling_test, a_value_moved_elsewhere_brings_the_request_into_step_and_sends_nothing) {
  kiv::instance_ref_t c0 = control(0), c1 = control(1);
  odb3::context_t& db = host.context();
  start_server(control_lines(2));
  write_project(2);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0" && c1->get_string("ctl_str") == "t1"; }));
  // The button's press as the host runs it: one operation, and the change handler only when the
  // request changed.
  const auto press = [&] {
    const double asked = c0->get_double("ctl_pos") > 0.5 ? 0 : 1;
    const bool changes = c0->get_double("ctl_pos_next") != asked;
    db.begin_operation("press");
    c0->set_double("ctl_pos_next", asked);
    db.commit_operation();
    if (changes) handler("on_change_value", c0);
    return asked;
  };
  const auto sent = [&] { return calls("control_position_setget") + calls("control_string_setget"); };
  ASSERT_EQ(press(), 1);
  ASSERT_TRUE(eventually([&] { return c0->get_double("ctl_pos") == 1; })) << "the press was not sent";
  // An edit undone: its redo waits.
  db.begin_operation("edit");
  c1->set_string("station", "desk");
  db.commit_operation();
  db.undo();
  ASSERT_TRUE(db.can_redo());
  const std::int32_t steps = db.get_undo_count();
  const std::uint32_t sends = sent();

  // Another operator sets the button back to 0 and the other control elsewhere.
  sim()->value_move(pruid(0).c_str(), 0, "off");
  sim()->value_move(pruid(1).c_str(), 0.5f, "moved");
  ASSERT_TRUE(eventually([&] { return c0->get_double("ctl_pos") == 0 && c1->get_string("ctl_str") == "moved"; }));
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.0);
  EXPECT_EQ(c0->get_string("ctl_str_next"), "off");
  EXPECT_DOUBLE_EQ(c1->get_double("ctl_pos_next"), 0.5);
  EXPECT_EQ(c1->get_string("ctl_str_next"), "moved");
  EXPECT_EQ(db.get_undo_count(), steps);
  EXPECT_EQ(db.get_undo_description(), "press");
  EXPECT_TRUE(db.can_redo());
  EXPECT_EQ(db.get_redo_description(), "edit");
  // Nothing went back to the server, which still holds what was moved.
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(sent(), sends);
  EXPECT_EQ(c0->get_double("ctl_pos"), 0.0);

  // The next press is a change, and sent.
  ASSERT_EQ(press(), 1);
  EXPECT_TRUE(eventually([&] { return c0->get_double("ctl_pos") == 1; })) << "the press after the move was not sent";
  EXPECT_EQ(sent(), sends + 1);
  // Undone, the press gives back the request from before it: what the server held then.
  db.undo();
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.0);
  EXPECT_EQ(db.get_undo_description(), "press");
}

// While a request of ours is on its way, a value the server reported before it says nothing of the
// request: the control keeps asking for what the user asked, and the server's reply settles it.
TEST_F(polling_test, a_request_on_its_way_is_kept_while_older_values_arrive) {
  kiv::instance_ref_t c0 = control(0);
  start_server(control_lines(1));
  write_project(1);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0"; }));
  control_info_t* record = control_info_manager().get(c0->get_int("plugin_data"));
  ASSERT_NE(record, nullptr);
  const auto received = [&] {
    ox::pproc::named_critical_section_t::lock_t lock(control_lock(*record));
    return record->delivery_state == 2 ? record->received_position : -1.0f;
  };
  // Moved elsewhere, read by the thread, not yet delivered (no tick).
  sim()->value_move(pruid(0).c_str(), 0.75f, "moved");
  ASSERT_TRUE(until([&] { return received() == 0.75f; })) << "the move was not read";
  // The user's request is held by the server until the faults are cleared; the call waits as long.
  ox::corba::orb_t::get().set_round_trip_timeout(120000);
  sim()->fault_set("control_position_setget", "hang", 0, "", 0, 1);
  c0->set_double("ctl_pos_next", 0.25);
  handler("on_change_value", c0);
  ASSERT_TRUE(until([&] { return calls("control_position_setget") == 1; })) << "the request was not sent";
  tick();
  EXPECT_EQ(c0->get_double("ctl_pos"), 0.75) << "the older value was not delivered meanwhile";
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.25);
  sim()->faults_clear();
  EXPECT_TRUE(eventually([&] { return c0->get_double("ctl_pos") == 0.25; })) << "the reply was not delivered";
  EXPECT_DOUBLE_EQ(c0->get_double("ctl_pos_next"), 0.25);
  ox::corba::orb_t::get().set_round_trip_timeout(oxcman_test::call_timeout_ms);
}

TEST_F(polling_test, replies_past_the_message_limit_and_garbage_give_status_5) {
  // A text past the ORB's message limit: every read fails, the thread keeps reconnecting.
  start_server("control " + pruid(0) + " 0 rw " + std::string(3 << 20, 'x') + "\n", {"--garbage"});
  write_project(1);
  console_capture_t console;
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return calls("change_group_create") >= 2; }, 8000));
  EXPECT_NE(console.text().find("corba exception: "), std::string::npos);

  // A manager reference that leads to garbage.
  fun::event_t event;
  call("disconnect", event);
  auto repository = ox::pm::repository_proxy_create(server->locator("kelda"));
  repository->publish(oxcman_test::manager_key,
                      "corbaloc:iiop:127.0.0.1:" + std::to_string(server->garbage_port()) + "/x");
  console_capture_t garbage;
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return garbage.text().find("during discover_and_connect()") != std::string::npos; }));
  EXPECT_NE(state_of(), cs::connected);
}

TEST_F(polling_test, hung_servers_never_hold_the_gui_and_their_threads_end_on_their_own) {
  // A hung call lasts far longer than the GUI may wait.
  struct long_calls_t {
    long_calls_t() { ox::corba::orb_t::get().set_round_trip_timeout(8000); }
    ~long_calls_t() { ox::corba::orb_t::get().set_round_trip_timeout(oxcman_test::call_timeout_ms); }
  } long_calls;
  std::string lines = control_lines(4);
  std::vector<std::pair<std::string, std::string>> targets, controls;
  for (int i = 0; i < 4; ++i) {
    const std::string role = "r" + std::to_string(i);
    lines += "manager demo/" + role + "/7/1/control_man_v3\n";
    targets.emplace_back("t" + std::to_string(i), role);
    controls.emplace_back(pruid(i), "t" + std::to_string(i));
  }
  start_server(lines);
  write_project(targets, controls);
  kiv::instance_ref_t c0 = control(0);
  ASSERT_TRUE(connect());
  for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(connected(i));
  // One thread inside a hung send, holding its control's record; the others inside hung reads.
  sim()->fault_set("control_position_setget", "hang", 0, "", 0, 0);
  c0->set_double("ctl_pos_next", 0.3);
  handler("on_change_value", c0);
  ASSERT_TRUE(eventually([&] { return calls("control_position_setget") == 1; }));
  const std::uint32_t reads = calls("changes_read");
  sim()->fault_set("changes_read", "hang", 0, "", 0, 0);
  // Each of the three other threads reads again and hangs there: a loaded machine may take a
  // while to get them there. A read counted before the fault took hold returns, and its thread's
  // next one hangs soon after.
  ASSERT_TRUE(eventually([&] { return calls("changes_read") >= reads + 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The GUI thread never waits on a server: not for values, paints, nor the disconnect.
  tick();
  fake_host::drawing_t drawing(c0->get_odb3_instance());
  on_paint(&drawing);
  const auto start = std::chrono::steady_clock::now();
  fun::event_t event;
  call("disconnect", event);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(threads_finishing(), 4u);
  EXPECT_TRUE(cs::registry().statuses.empty());  // the display shows no stopped target
  EXPECT_EQ(control_info_manager().used(), 0);

  // Answered at last, the stopped threads end by themselves and deliver nothing to the records
  // the disconnect freed.
  sim()->faults_clear();
  EXPECT_TRUE(until([&] { return threads_finishing() == 0; }));
  EXPECT_EQ(gui_queue().pop(0), nullptr);

  // A later connect works, and shows what the server settled on.
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connected());
  EXPECT_TRUE(eventually([&] { return std::fabs(c0->get_double("ctl_pos") - 0.3) < 1e-6; }));
}

}  // namespace
