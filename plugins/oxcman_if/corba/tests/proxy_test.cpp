// The proxies against control_server_sim over loopback IIOP: values, change groups, the
// repository, and every row of the failure table from injected faults.
#include "ox/cm/proxy.h"
#include "ox/corba/exception.h"
#include "ox/corba/orb.h"
#include "ox/pm/repository_proxy.h"
#include "ox/sec/exception.h"
#include "plat/testkit_env.h"
#include "sim/numeric_hosts.h"
#include "sim/sim_process.h"

#include <sim.hh>

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ox::corba::orb_t;

// Drives the client proxies against a simulator process over real CORBA calls. The usual path is
// to look up the manager's reference in the repository under this key, make a root manager proxy
// from it, log on, and work with the manager and its change groups. A second interface, control(),
// reaches behind the proxies to inject faults, move values and count calls and live objects. The
// suite shares one server and one process-wide ORB, so faults and timeouts have to be put back
// after use. The restart and project tests start servers of their own.
const char* const manager_key = "demo/main/7/1/control_man_v3";

// Another test in the same program may have made the ORB already and a second init would throw, so
// get() is tried first and init() runs only when it fails.
orb_t& orb() {
  try {
    return orb_t::get();
  } catch (const ox::exception_t&) {
    orb_t::init("", false, 0);
    return orb_t::get();
  }
}

// The process id keeps parallel runs apart, but calls within one process share the path and write
// the same content again. The stream is a temporary that closes at the end of its statement, so
// the file is complete before a simulator reads it. The tests rely on these lines: alice may
// write, bob may only read, and "fixed" is read-only for everyone.
std::string values_file() {
  fs::path path = fs::temp_directory_path() / ("oxc_sim_values_" + std::to_string(getpid()));
  std::ofstream(path) << "user alice h1 rw\nuser bob h2 ro\n"
                         "control a 0.5 rw alpha\ncontrol b 1 rw\ncontrol fixed 0 ro locked\n"
                         "manager " << manager_key << "\npreset 0 7\n";
  return path.string();
}

// One server for the suite; tests that kill it start their own.
class proxy_test : public ::testing::Test {
protected:
  // The 3000 ms limit turns a stuck call into a failed test instead of a hang. The --garbage
  // option provides the port that failure_table connects to.
  static void SetUpTestSuite() {
    orb().set_round_trip_timeout(3000);
    values_ = values_file();
    server_ = new sim::sim_process_t({"--values", values_, "--garbage", "--max-seconds", "60"});
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove(values_);
  }
  // The server outlives the single test, so a fault left over from one test would otherwise hit a
  // call of the next.
  void TearDown() override { control()->faults_clear(); }

  static oxsim::control_i_var control() {
    return orb().object_get<oxsim::control_i>(server_->locator("sim_control"));
  }
  // The root manager proxy is a temporary that dies on return, while the manager from logon lives
  // on without it. Wrong credentials leave this function as the exception thrown by logon.
  static std::unique_ptr<ox::cm::manager_if_t> logged_on(const std::string& user = "alice",
                                                         const std::string& hash = "h1") {
    auto repository = ox::pm::repository_proxy_create(server_->locator("kelda"));
    std::string reference;
    EXPECT_TRUE(repository->value_get(manager_key, reference));
    return ox::cm::manager_proxy_create(reference)->logon(user, hash);
  }

  // A pointer, because the server can start only after the ORB and the values file are ready in
  // SetUpTestSuite.
  static inline sim::sim_process_t* server_ = nullptr;
  static inline std::string values_;
};

std::vector<std::string> pruids_of(const std::vector<ox::cm::change_value_t>& changes) {
  std::vector<std::string> pruids;
  for (const auto& c : changes) pruids.push_back(c.pruid);
  return pruids;
}

TEST_F(proxy_test, values_and_change_groups) {
  auto manager = logged_on();
  // Four entries for three controls: controls_get must replace the old content, so nothing of "w"
  // may remain.
  std::vector<std::string> pruids{"x", "y", "z", "w"};
  manager->controls_get(pruids);
  EXPECT_EQ(pruids, (std::vector<std::string>{"a", "b", "fixed"}));

  auto group = manager->change_group_create();
  std::vector<ox::cm::change_value_t> changes;
  // Adding a control queues its present value as a change, so the first read delivers both without
  // anything having moved.
  group->controls_add({"a", "b"});
  group->changes_read(changes);
  ASSERT_EQ(pruids_of(changes), (std::vector<std::string>{"a", "b"}));  // first values
  EXPECT_EQ(changes[0].str, "alpha");
  EXPECT_FLOAT_EQ(changes[0].position, 0.5f);

  ox::cm::control_value_t result;
  // The result returns the whole value after the change: the new position together with the
  // untouched text "alpha". Callers that do not need it pass null, as the next call does.
  manager->control_position_set("a", 0.25f, &result);
  EXPECT_FLOAT_EQ(result.position, 0.25f);
  EXPECT_EQ(result.str, "alpha");
  manager->control_string_set("b", "beta", nullptr);
  control()->value_move("a", 0.75f, "moved");
  group->changes_read(changes);  // appended after the first batch
  // Control a changed twice, to 0.25 and then to 0.75 with "moved", yet it appears once with its
  // latest state. Two first values plus one entry each for a and b make four.
  ASSERT_EQ(pruids_of(changes), (std::vector<std::string>{"a", "b", "a", "b"}));
  EXPECT_EQ(changes[2].str, "moved");
  EXPECT_EQ(changes[3].str, "beta");

  // One unknown control refuses the whole batch.
  try {
    // "fixed" exists and could be added alone. The empty read below shows that it was not added
    // before the unknown name was met.
    group->controls_add({"fixed", "nonesuch"});
    ADD_FAILURE() << "the batch was accepted";
  } catch (const ox::errorcode_t& e) {
    EXPECT_EQ(e.code(), ox::errorcode_t::oxcman_bad_ruid);
  }
  changes.clear();
  group->changes_read(changes);
  EXPECT_TRUE(changes.empty());

  group->control_remove("a");
  // invalidate() queues the present value of every control still in the group. With a removed,
  // only b comes back, although it has not changed.
  group->invalidate();
  group->changes_read(changes);
  EXPECT_EQ(pruids_of(changes), (std::vector<std::string>{"b"}));

  // The value returned by preset_issue is what preset_query asks about. The expected 7 matches the
  // preset line that values_file writes.
  EXPECT_EQ(manager->preset_query(manager->preset_issue(1, "global", 0)), 7u);
}

// Proxies made on this thread, first used by 16 threads at once: each call opens a connection of
// its own and every thread reads its group's first values.
TEST_F(proxy_test, first_use_from_many_threads_at_once) {
  constexpr int threads = 16;
  std::vector<std::unique_ptr<ox::cm::manager_if_t>> managers;
  std::vector<std::unique_ptr<ox::cm::change_group_if_t>> groups;
  for (int t = 0; t < threads; ++t) {
    // Every thread gets its own manager and group, so no proxy is shared and the threads meet only
    // in the ORB and the server.
    managers.push_back(logged_on());
    groups.push_back(managers.back()->change_group_create());
  }
  std::barrier start(threads);
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  // The results are compared after the join.
  std::vector<std::string> outcome(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      std::vector<ox::cm::change_value_t> changes;
      start.arrive_and_wait();
      // An exception that leaves a thread function ends the whole program, so its text is kept as
      // the outcome and shows up in the comparison.
      try {
        groups[t]->controls_add({"a", "b"});
        groups[t]->changes_read(changes);
        changes.clear();
        groups[t]->changes_read(changes);
        // The second read has to be empty, because the first one already took the queued values.
        outcome[t] = changes.empty() ? "read" : "read twice";
      } catch (const std::exception& e) {
        outcome[t] = e.what();
      }
    });
  for (std::thread& t : running) t.join();
  EXPECT_EQ(outcome, std::vector<std::string>(threads, "read"));
}

TEST_F(proxy_test, rights_and_logon) {
  // A wrong password and an unknown user give the same exception, so the caller cannot tell them
  // apart.
  EXPECT_THROW(logged_on("alice", "wrong"), ox::sec::logon_fail_t);
  EXPECT_THROW(logged_on("nobody", "h1"), ox::sec::logon_fail_t);
  auto reader = logged_on("bob", "h2");
  // Two different checks meet here. Bob is refused for his own rights on a writable control,
  // whereas alice below may write but meets a control that is read-only and gets an error code
  // instead.
  EXPECT_THROW(reader->control_position_set("a", 1, nullptr), ox::sec::access_denied_t);
  auto writer = logged_on();
  try {
    writer->control_string_set("fixed", "x", nullptr);
    ADD_FAILURE();
  } catch (const ox::errorcode_t& e) {
    EXPECT_EQ(e.code(), ox::errorcode_t::oxcman_readonly);
  }
}

TEST_F(proxy_test, proxies_free_their_server_objects) {
  auto live = [] { return control()->live_objects(); };
  // The server is shared by the suite, so only differences from this count mean anything.
  CORBA::ULong before = live();
  {
    auto manager = logged_on();
    auto group = manager->change_group_create();
    // One object for the logged-on manager and one for the group. At the closing brace the group
    // goes first, then the manager, and both must be gone on the server.
    EXPECT_EQ(live(), before + 2);
  }
  EXPECT_EQ(live(), before);
  CORBA::ULong destroyed = control()->calls("manager_destroy");
  {
    // The root manager is never destroyed by its proxy.
    auto repository = ox::pm::repository_proxy_create(server_->locator("kelda"));
    std::string reference;
    repository->value_get(manager_key, reference);
    // The unnamed proxy is destroyed at the end of this statement, so a wrong destroy call would
    // already be in the count below.
    ox::cm::manager_proxy_create(reference);
  }
  EXPECT_EQ(control()->calls("manager_destroy"), destroyed);
}

TEST_F(proxy_test, repository) {
  auto repository = ox::pm::repository_proxy_create(server_->locator("kelda"));
  repository->publish("k/one", "1");
  repository->publish_ex("k/two", "2", 5);
  std::string value = "kept";
  // A missing key returns false and leaves the caller's text as it was, so a default can be set
  // beforehand.
  EXPECT_FALSE(repository->value_get("absent", value));
  EXPECT_EQ(value, "kept");
  std::vector<std::string> keys{"before"};
  // Matching keys are appended behind the existing entries, unlike controls_get, which replaces
  // them.
  repository->keys_get("k/*", keys, false);
  EXPECT_EQ(keys, (std::vector<std::string>{"before", "k/one", "k/two"}));
  repository->unpublish("k/one");
  EXPECT_FALSE(repository->value_get("k/one", value));
  repository->notify("k", "v", 1, 2);
  repository->notify_ex("k", "v", "x", 1, 2);
  repository->ping();
}

TEST_F(proxy_test, repository_port_from_the_environment) {
  plat::testkit::environment_t env;
  env.unset("OX_KELDA_PORT");
  EXPECT_EQ(ox::pm::repository_locator(), "corbaloc:iiop:127.0.0.1:4000/kelda");
  // The whole text must be a number from 1 to 65535. An empty text, 0, 65536, trailing letters or
  // a sign fall back to port 4000 without an error.
  for (const char* bad : {"", "0", "65536", "12ab", "-1"}) {
    env.set("OX_KELDA_PORT", bad);
    EXPECT_EQ(ox::pm::repository_locator(), "corbaloc:iiop:127.0.0.1:4000/kelda") << bad;
  }
  env.set("OX_KELDA_PORT", std::to_string(server_->port()));
  // Without an argument the proxy takes its address from the environment, so the ping arrives only
  // if the port just set was used.
  EXPECT_NO_THROW(ox::pm::repository_proxy_create()->ping());
}

// What the caller catches, as one word and the text.
std::string caught(const std::function<void()>& call) {
  // The first matching handler names the word, so the special types have to stand before the
  // general ox::exception_t. An exception of a type not listed escapes and fails the test.
  try {
    call();
  } catch (const ox::sec::access_denied_t& e) {
    return std::string("access_denied: ") + e.what();
  } catch (const ox::sec::logon_fail_t& e) {
    return std::string("logon_fail: ") + e.what();
  } catch (const ox::errorcode_t& e) {
    return "errorcode " + std::to_string(e.code()) + ": " + e.what();
  } catch (const ox::exception_t& e) {
    return std::string("exception: ") + e.what();
  } catch (const ox::corba::exception_t& e) {
    return std::string("corba: ") + e.what();
  }
  return "nothing";
}

TEST_F(proxy_test, failure_table) {
  struct row_t {
    const char* kind;
    CORBA::ULong code;
    const char* msg;
    std::string expected;
  };
  // Two error codes become exception types with fixed texts, and the server's own words are
  // dropped. Any other code keeps number and words: 0x20000107 is 536871175 in decimal. The texts
  // with "%s" and "100% wrong" must arrive unchanged, which fails if a message is ever used as a
  // format string.
  const row_t rows[] = {
      {"errorcode", 0x20000401, "remote words", "access_denied: access denied"},
      {"errorcode", 0x20000402, "remote words", "logon_fail: invalid username or bad password"},
      {"errorcode", 0x20000107, "bad %s ruid", "errorcode 536871175: bad %s ruid"},
      {"exception", 0, "100% wrong", "exception: 100% wrong"},
      // A user exception outside the raises clause reaches the client as UNKNOWN.
      {"other", 0, "", "exception: unknown exception from remote"},
      {"unknown", 0, "", "exception: unknown exception from remote"},
      {"system", 0x54410000 + 0x580 + 2, "", "corba: timeout during recv, completed = NO"},
  };
  auto manager = logged_on();
  ox::cm::control_value_t value;
  for (const row_t& row : rows) {
    // Each fault serves a single call. That is why the same call after the loop returns normally
    // although nothing cleared the faults.
    control()->fault_set("control_value_get", row.kind, row.code, row.msg, 0, 1);
    EXPECT_EQ(caught([&] { manager->control_value_get("a", value); }), row.expected) << row.kind;
  }
  EXPECT_EQ(caught([&] { manager->control_value_get("a", value); }), "nothing");
  // Making the proxy already contacts the server, so a refused connection shows up here and not at
  // the first use.
  EXPECT_TRUE(caught([] { ox::cm::manager_proxy_create("corbaloc:iiop:127.0.0.1:1/x"); }).starts_with("corba: "));
  EXPECT_TRUE(caught([] {
                ox::cm::manager_proxy_create("corbaloc:iiop:127.0.0.1:" + std::to_string(server_->garbage_port()) + "/x");
              }).starts_with("corba: "));
}

TEST_F(proxy_test, a_hung_call_times_out_and_the_next_reconnects) {
  auto repository = ox::pm::repository_proxy_create(server_->locator("kelda"));
  // The timeout belongs to the process-wide ORB, so it is lowered only around the hanging call and
  // put back before any check.
  orb().set_round_trip_timeout(300);
  control()->fault_set("ping", "hang", 0, "", 0, 1);
  std::string words = caught([&] { repository->ping(); });
  orb().set_round_trip_timeout(3000);
  EXPECT_TRUE(words.starts_with("corba: timeout during recv")) << words;
  control()->faults_clear();
  // The same proxy must work again: a timeout may cost the connection but not the reference.
  EXPECT_EQ(caught([&] { repository->ping(); }), "nothing");
}

TEST(proxy_restart, death_mid_call_then_the_same_references_after_restart) {
  orb().set_round_trip_timeout(3000);
  std::string values = values_file();
  auto first = std::make_unique<sim::sim_process_t>(std::vector<std::string>{"--values", values});
  // Kept from the first server, because the references hold its address and stay usable only if
  // the second server listens on the same port.
  int port = first->port();
  auto repository = ox::pm::repository_proxy_create(first->locator("kelda"));
  std::string reference;
  ASSERT_TRUE(repository->value_get(manager_key, reference));
  auto manager = ox::cm::manager_proxy_create(reference)->logon("alice", "h1");
  auto group = manager->change_group_create();

  auto control = orb().object_get<oxsim::control_i>(first->locator("sim_control"));
  // The server process ends inside the next changes_read, so the client loses the connection while
  // it waits for the answer.
  control->fault_set("changes_read", "die", 0, "", 0, 1);
  std::vector<ox::cm::change_value_t> changes;
  EXPECT_THROW(group->changes_read(changes), ox::corba::exception_t);
  EXPECT_NE(first->wait_exit(2000), -1);
  group.reset();  // destroy on a dead server raises nothing
  manager.reset();
  // Using the idle connection closes it, so the dead server's port is free for the restart.
  EXPECT_THROW(repository->ping(), ox::corba::exception_t);

  // The same port and the same values file make the new server answer under the old references,
  // which the comparison of again with reference confirms.
  sim::sim_process_t second({"--values", values, "--port", std::to_string(port)});
  std::string again;
  ASSERT_TRUE(repository->value_get(manager_key, again));  // the old repository reference
  EXPECT_EQ(again, reference);
  // The root reference from before the restart still works, but the earlier logon ended with the
  // first process, so a new one is needed.
  auto fresh = ox::cm::manager_proxy_create(reference)->logon("alice", "h1");
  ox::cm::control_value_t value;
  fresh->control_value_get("a", value);
  EXPECT_EQ(value.str, "alpha");
  fs::remove(values);
}

// A project's deployment: a root manager per placed target under its manager key, serving the
// placed controls.
TEST(proxy_project, managers_from_manifest_and_placement) {
  orb().set_round_trip_timeout(3000);
  const fs::path folder = fs::temp_directory_path() / ("oxc_sim_project_" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The key is built from name, target role, compile id and deploy id, which gives
  // "hall/main/7/9/control_man_v3" for the first target.
  std::ofstream(folder / "manifest.xml") << R"(<root><project_manifest>
    <project_name value="hall"/><compile_id value="7"/><deploy_id value="9"/>
    <target role="main" type="x"/></project_manifest></root>)";
  std::ofstream(folder / "control_placement.xml") << R"(<control_placement>
    <targets><target id="1" role="main"/><target id="2" role="aux"/></targets>
    <controls><control ruid="1.gain" id="1"/><control ruid="2.mute" id="2"/></controls></control_placement>)";
  const std::string values = values_file();
  sim::sim_process_t server({"--values", values, "--project", folder.string(), "--max-seconds", "30"});
  auto repository = ox::pm::repository_proxy_create(server.locator("kelda"));
  // "aux" appears only in the placement file, so the managers follow the placed targets and not
  // the manifest's list.
  for (const char* key : {"hall/main/7/9/control_man_v3", "hall/aux/7/9/control_man_v3"}) {
    std::string reference;
    ASSERT_TRUE(repository->value_get(key, reference)) << key;
    auto manager = ox::cm::manager_proxy_create(reference)->logon("alice", "h1");
    ox::cm::control_value_t value;
    // Both managers are asked for 2.mute, which is placed on target 2, so each must serve the
    // controls of every target.
    manager->control_value_get("2.mute", value);
    EXPECT_EQ(value.position, 0.0f);
  }
  // Also prepares the next step, which needs a project folder that is no longer there.
  fs::remove_all(folder);
  fs::remove(values);
  // No files: the simulator ends at once, and the harness says so without waiting for a ready line.
  try {
    sim::sim_process_t failing({"--project", folder.string()});
    ADD_FAILURE() << "a simulator without its files reported ready";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("ended before it reported ready"), std::string::npos) << e.what();
  }
}

}  // namespace
