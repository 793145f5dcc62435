// The network daemon stand-in: one per port, the repository it serves, stopped by "-k", and only
// for its own user.
#include "needs_root.h"
#include "ox/corba/orb.h"
#include "ox/pm/kelda_pump.h"
#include "ox/pm/repository_proxy.h"
#include "sim/sim_process.h"

#include "plat/testkit.h"
#include "plat/testkit_child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Runs keldad with the arguments and returns its exit code.
int keldad(std::vector<std::string> args) {
  args.insert(args.begin(), KELDAD);
  const int status = plat::testkit::child_t(plat::testkit::spawn_t{args}).wait();
  return status < 0 ? -1 : plat::testkit::child_t::exit_code(status);
}

void orb_once() {
  try {
    ox::corba::orb_t::get();
  } catch (const ox::exception_t&) {
    ox::corba::orb_t::init("", false, 0);
  }
  ox::corba::orb_t::get().set_round_trip_timeout(3000);
}

TEST(keldad, serves_one_repository_per_port_until_stopped) {
  plat::testkit::session_t kit;  // the daemons' pid files in a runtime folder of the test's own
  orb_once();
  sim::sim_process_t daemon({"-d", "--max-seconds", "60"}, KELDAD);
  const std::string port = std::to_string(daemon.port());
  EXPECT_EQ(keldad({"-d", "--port", port}), 3);  // already running

  ox::pm::kelda_pump_t pump(daemon.locator("kelda"));
  pump.publish("k", "v");
  std::string value;
  EXPECT_TRUE(pump.value_get("k", value));
  EXPECT_EQ(value, "v");

  EXPECT_EQ(keldad({"-k", "--port", port}), 0);
  EXPECT_NE(daemon.wait_exit(2000), -1);
  EXPECT_FALSE(pump.value_get("k", value));
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);  // none left
  EXPECT_EQ(keldad({"-x"}), 2);
}

// Another user's client is refused before its first request, so its publish changes nothing; the
// same client run as this user publishes. The client is the control server's stand-in, which
// publishes its manager under its key at start and ends with an error when it cannot. Running the
// client as nobody needs root: a CTest entry of its own (oxcman_corba_two_users).
TEST(keldad_two_users, publishes_for_its_own_user_only) {
  OX_REQUIRE_ROOT("running a client as the user nobody needs root");
  plat::testkit::session_t kit;  // the daemon's pid file in a runtime folder of the test's own
  orb_once();
  char pattern[] = "/tmp/keldad_users_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string shared = pattern;
  chmod(shared.c_str(), 0755);  // the other user reads its values here
  const std::string values = shared + "/values.txt", key = "demo/main/7/1/control_man_v3";
  std::ofstream(values) << "manager " << key << "\n";
  chmod(values.c_str(), 0644);

  sim::sim_process_t daemon({"-d", "--max-seconds", "60"}, KELDAD);
  std::unique_ptr<ox::pm::repository_proxy_t> repository = ox::pm::repository_proxy_create(daemon.locator("kelda"));
  repository->publish(key, "mine");
  struct case_t {
    const char* who;
    std::optional<sim::sim_process_t::user_t> user;
    bool served;
  };
  for (const case_t& c : {case_t{"nobody", sim::sim_process_t::user_t{65534, 65534}, false}, case_t{"this user", {}, true}}) {
    SCOPED_TRACE(c.who);
    bool published = true;
    try {
      sim::sim_process_t client({"--values", values, "--publish", daemon.locator("kelda"), "--max-seconds", "60"},
                                CONTROL_SERVER_SIM, c.user);
    } catch (const std::runtime_error&) {
      published = false;
    }
    EXPECT_EQ(published, c.served);
    std::string value;
    EXPECT_TRUE(repository->value_get(key, value));
    EXPECT_EQ(value != "mine", c.served) << value;
  }
  std::filesystem::remove_all(shared);
}

}  // namespace
