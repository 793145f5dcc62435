// The network daemon stand-in: one per port, the repository it serves, stopped by "-k".
#include "ox/corba/orb.h"
#include "ox/pm/kelda_pump.h"
#include "sim/sim_process.h"

#include "plat/testkit.h"
#include "plat/testkit_child.h"

#include <gtest/gtest.h>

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

}  // namespace
