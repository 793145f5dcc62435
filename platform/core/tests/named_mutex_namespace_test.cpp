// A named mutex between programs that each run in a pid namespace of their own, as sandboxed
// launchers start them: each is pid 2 there, and so is the thread of each that takes the mutex, so
// nothing that names a thread or a process by its number may decide who holds it.
#include "helper_process.h"
#include "kernel_fixture.h"

#include "plat/testkit_env.h"
#include "plat/testkit_namespace.h"
#include "plat/win32.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace testkit = plat::testkit;

// What the helper's "wait" ends with.
enum wait_end_t { taken = 10, abandoned = 11, timed_out = 12, failed = 13 };

class named_mutex_namespaces : public kernel_fixture_t {
protected:
  void SetUp() override {
    if (!contained) {
      if (testkit::contained_required())
        FAIL() << contained.why_not << ", and OX_REQUIRE_CONTAINED requires a pid namespace";
      GTEST_SKIP() << contained.why_not << " (OX_REQUIRE_CONTAINED=1 requires a pid namespace)";
    }
  }

  // The kernel helper with the arguments, as pid 2 of a namespace of its own.
  testkit::child_t helper_contained(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{helper};
    command.insert(command.end(), arguments.begin(), arguments.end());
    testkit::child_t child(testkit::spawn_t{contained.words(command)});
    EXPECT_GT(child.pid(), 0) << "not started: error " << child.error();
    return child;
  }

  static int ended(testkit::child_t& child) {
    const auto status = child.wait_for(std::chrono::seconds(60));
    return status ? testkit::child_t::exit_code(*status) : -1;
  }

  const testkit::pid_namespace_t contained = testkit::pid_namespace();
};

// Two programs take and release the mutex in turns, each some hundred times: never both inside.
TEST_F(named_mutex_namespaces, contenders_are_never_inside_at_once) {
  struct tally_t {
    LONG ready, inside, overlaps, rounds;
  };
  const std::string mutex = unique("mx"), map_name = unique("tally"), go_name = unique("go");
  handle_t map(
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(tally_t), map_name.c_str()));
  ASSERT_NE(map.h, nullptr);
  auto* tally = static_cast<volatile tally_t*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(tally, nullptr);
  handle_t go(CreateEventA(nullptr, TRUE, FALSE, go_name.c_str()));
  constexpr int rounds = 300;
  std::vector<testkit::child_t> contenders;
  for (int i = 0; i < 2; ++i)
    contenders.push_back(helper_contained({"contend", mutex, map_name, go_name, std::to_string(rounds)}));
  // Both start together, once both are at the start.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tally->ready < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(tally->ready, 2) << "the contenders did not start";
  SetEvent(go);
  for (testkit::child_t& c : contenders) EXPECT_EQ(ended(c), 0) << "a wait failed or a release was refused";
  EXPECT_EQ(tally->overlaps, 0) << "both inside at once";
  EXPECT_EQ(tally->rounds, 2 * rounds);
  UnmapViewOfFile(const_cast<tally_t*>(tally));
}

// A program ends holding the mutex while another waits for it without a time-out: the waiter gets
// it abandoned (though nobody announced the end), and once it let go the mutex is an ordinary one
// again.
TEST_F(named_mutex_namespaces, one_that_ends_holding_it_leaves_it_abandoned) {
  const std::string mutex = unique("mx"), held_name = unique("held"), go_name = unique("go");
  handle_t held(CreateEventA(nullptr, TRUE, FALSE, held_name.c_str()));
  handle_t go(CreateEventA(nullptr, TRUE, FALSE, go_name.c_str()));
  handle_t m(CreateMutexA(nullptr, FALSE, mutex.c_str()));
  testkit::child_t holder = helper_contained({"hold_until", mutex, held_name, go_name, "end"});
  ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0);
  testkit::child_t waiter = helper_contained({"wait", mutex, "forever"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // most likely waiting by now
  SetEvent(go);
  EXPECT_EQ(ended(holder), 0);
  EXPECT_EQ(ended(waiter), abandoned);
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
  ReleaseMutex(m);
}

// A program that waits in vain and ends, by its time-out or killed mid-wait, takes nothing from the
// holder: the mutex stays held, not abandoned, and the holder's release gives it back whole.
TEST_F(named_mutex_namespaces, one_that_ends_waiting_leaves_the_holder_its_hold) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed while waiting" : "timed out");
    const std::string mutex = unique("mx"), held_name = unique("held"), go_name = unique("go");
    handle_t held(CreateEventA(nullptr, TRUE, FALSE, held_name.c_str()));
    handle_t go(CreateEventA(nullptr, TRUE, FALSE, go_name.c_str()));
    testkit::child_t holder = helper_contained({"hold_until", mutex, held_name, go_name, "release"});
    ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0);
    testkit::child_t waiter = helper_contained({"wait", mutex, killed ? "30000" : "200"});
    if (killed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // waiting by now
      // The namespace's first process ends with the `unshare` it belongs to, and takes the helper.
      EXPECT_TRUE(waiter.signal(SIGKILL));
      EXPECT_TRUE(waiter.wait_for(std::chrono::seconds(30)).has_value());
    } else {
      EXPECT_EQ(ended(waiter), timed_out) << "taken while another held it";
    }
    handle_t m(CreateMutexA(nullptr, FALSE, mutex.c_str()));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT) << "the holder's mutex was given away";
    SetEvent(go);
    EXPECT_EQ(ended(holder), 0) << "the holder could not release it";
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
    ReleaseMutex(m);
  }
}

}  // namespace
