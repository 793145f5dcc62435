// The code generator's objects follow the passes' edits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/mini_design.h"
#include "support/recording_code_generator.h"

namespace {

using pdd_test::mini_system_t;
using testing::ElementsAre;

// Two gain devices joined by two wires, which the tests see as connections C1 and C2. Calls
// reaching the generator land in the shared record as text, so a test can compare which calls were
// made and in what order.
class code_generator_objects : public ::testing::Test {
 protected:
  code_generator_objects()
      : s("unit u\ndsp A gain device_sample_rate=96000\ndsp B gain\nwire A.out B.in\nwire A.out2 B.in2") {
    s.system.sample_rate = 48000;
    s.system.vector_size = 8;
  }

  // Kept out of the constructor so that a test can run while the system still has no generator.
  // The record is shared, so the test can read it although the system owns the generator.
  void generator_make() {
    s.system.code_generator = std::make_unique<pdd_test::recording_code_generator_t>(record);
  }

  std::shared_ptr<pdd_test::code_generator_record_t> record = std::make_shared<pdd_test::code_generator_record_t>();
  mini_system_t s;
};

TEST_F(code_generator_objects, need_the_code_generator) {
  EXPECT_THAT([&] { s.system.device_ti_create(s.device("A")); },
              testing::ThrowsMessage<ox::exception_t>("the code generator is not made yet"));
  EXPECT_THROW(s.system.connection_ti_renew(*s.port("A.out").connection), ox::exception_t);
}

TEST_F(code_generator_objects, connections_get_their_vector_size_first) {
  generator_make();
  ox::pdd::connection_t& c1 = *s.port("A.out").connection;
  s.system.connection_ti_create(c1);
  // The system's 8 samples at 48000 scale with A's own rate of 96000: 8 * 96000 / 48000 = 16.
  EXPECT_EQ(c1.value_get("vector_size"), "16");
  EXPECT_EQ(s.document_property("A", "vector_size"), "(none)");
  EXPECT_THAT(record->calls, ElementsAre("connection_ti_create C1"));

  // A rate without a vector size is reported, and the object is made all the same.
  s.device("A").property_get("device_sample_rate").value = "1000";
  // At 1000 the same scaling gives 8 * 1000 / 48000, less than one sample.
  s.system.connection_ti_renew(c1);
  EXPECT_THAT(record->calls,
              ElementsAre("connection_ti_create C1", "connection_ti_destroy C1", "connection_ti_create C1"));
  EXPECT_THAT(s.messages(), ElementsAre(testing::StartsWith("error: Sample rate 1000 not allowed")));
}

TEST_F(code_generator_objects, a_renewed_device_renews_the_connections_of_its_ports) {
  generator_make();
  ox::pdd::device_t& b = s.device("B");
  s.system.device_ti_create(b);
  s.system.device_ti_renew(b);
  // The device's own object is replaced first, then each connection's in turn. C1 and C2 never had
  // an object here, yet the destroy call is still made.
  EXPECT_THAT(record->calls, ElementsAre("device_ti_create gain_B", "device_ti_destroy gain_B",
                                         "device_ti_create gain_B", "connection_ti_destroy C1",
                                         "connection_ti_create C1", "connection_ti_destroy C2",
                                         "connection_ti_create C2"));

  // A port left without connection is refused before anything is dropped.
  record->calls.clear();
  s.port("B.in2").connection_set(nullptr);
  // B.in keeps its connection, yet not even the device's destroy call is recorded, so the ports
  // are checked before the first drop.
  EXPECT_THAT([&] { s.system.device_ti_renew(b); },
              testing::ThrowsMessage<ox::exception_t>("device_ti_renew: port gain_B/in2 has no connection"));
  EXPECT_TRUE(record->calls.empty());
}

TEST_F(code_generator_objects, deleting_drops_the_objects) {
  generator_make();
  ox::pdd::connection_t* made = s.system.connection_create();
  s.port("B.in2").connection_set(made);
  s.system.connection_delete(*made);
  s.system.device_delete(s.device("A"));
  // Neither object was ever made, yet deletion passes through the destroy call for both.
  EXPECT_THAT(record->calls, ElementsAre("connection_ti_destroy SC1", "device_ti_destroy gain_A"));
}

}  // namespace
