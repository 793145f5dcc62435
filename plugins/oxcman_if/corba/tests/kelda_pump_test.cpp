// The repository pump against a repository that is stopped, then started on its port.
#include "ox/corba/exception.h"
#include "ox/corba/orb.h"
#include "ox/pm/kelda_pump.h"
#include "sim/sim_process.h"

#include <sim.hh>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using ox::corba::orb_t;

orb_t& orb() {
  try {
    return orb_t::get();
  } catch (const ox::exception_t&) {
    orb_t::init("", false, 0);
    return orb_t::get();
  }
}

struct server_t {
  explicit server_t(int port = 0) : process({"--port", std::to_string(port)}) {
    control = orb().object_get<oxsim::control_i>(process.locator("sim_control"));
  }
  CORBA::ULong calls(const char* operation) { return control->calls(operation); }
  sim::sim_process_t process;
  oxsim::control_i_var control;
};

TEST(kelda_pump, daemon_stopped_then_started) {
  orb().set_round_trip_timeout(3000);
  auto server = std::make_unique<server_t>();
  int port = server->process.port();
  std::string locator = server->process.locator("kelda");
  server.reset();  // the daemon is down

  ox::pm::kelda_pump_t pump(locator);
  pump.publish("a", "1");  // kept, not sent
  std::string value = "kept";
  EXPECT_FALSE(pump.value_get("a", value));
  EXPECT_EQ(value, "kept");
  EXPECT_FALSE(pump.connected());
  EXPECT_TRUE(pump.running());

  server = std::make_unique<server_t>(port);
  EXPECT_TRUE(pump.value_get("a", value));  // reconnected and republished
  EXPECT_EQ(value, "1");
  EXPECT_EQ(server->calls("publish"), 1u);

  pump.publish("a", "1");
  EXPECT_EQ(server->calls("publish_ex"), 0u);  // a repeated value is sent once
  pump.publish("b", "2");
  EXPECT_EQ(server->calls("publish_ex"), 1u);

  EXPECT_TRUE(pump.value_get("b", value));
  EXPECT_EQ(value, "2");

  // The keep-alive ends with the last publication and comes back with the next.
  pump.unpublish("a");
  EXPECT_TRUE(pump.running());
  pump.unpublish("b");
  EXPECT_FALSE(pump.running());
  EXPECT_FALSE(pump.value_get("b", value));
  pump.publish("c", "3");
  EXPECT_TRUE(pump.running());
}

// A restarted daemon holds nothing: the pump republishes, whether the ORB failed a call on the old
// connection or quietly opened a new one.
TEST(kelda_pump, daemon_restarted_gets_the_publications_again) {
  orb().set_round_trip_timeout(3000);
  auto server = std::make_unique<server_t>();
  const int port = server->process.port();
  ox::pm::kelda_pump_t pump(server->process.locator("kelda"));
  pump.publish("a", "1");
  pump.publish_ex("b", "2", 30);
  std::string value;
  ASSERT_TRUE(pump.value_get("a", value));

  server.reset();
  server = std::make_unique<server_t>(port);
  EXPECT_EQ(server->calls("publish"), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool found = false;
  while (!(found = pump.value_get("b", value)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(found);
  EXPECT_EQ(value, "2");
  EXPECT_TRUE(pump.value_get("a", value));
  EXPECT_EQ(value, "1");
  std::vector<std::string> keys{"kept"};
  pump.keys_get("*", keys, false);
  EXPECT_EQ(keys, (std::vector<std::string>{"kept", "a", "b"}));
}

TEST(kelda_pump, notify_raises_the_corba_failure_and_the_next_call_reconnects) {
  orb().set_round_trip_timeout(3000);
  server_t server;
  ox::pm::kelda_pump_t pump(server.process.locator("kelda"));
  pump.notify("k", "v", 1, 2);
  server.control->fault_set("notify", "system", 0, "", 0, 1);
  EXPECT_THROW(pump.notify("k", "v", 1, 2), ox::corba::exception_t);
  EXPECT_FALSE(pump.connected());
  server.control->fault_set("ping", "system", 0, "", 0, 1);
  EXPECT_NO_THROW(pump.ping());  // swallowed, connection dropped
  EXPECT_FALSE(pump.connected());
  pump.ping();
  EXPECT_TRUE(pump.connected());
  // A refusal by the server reaches the caller with the connection kept.
  server.control->fault_set("ping", "exception", 0, "no", 0, 1);
  EXPECT_THROW(pump.ping(), ox::exception_t);
  EXPECT_TRUE(pump.connected());
}

}  // namespace
