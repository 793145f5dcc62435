// MLOR transmissions followed through the transfer records, and their grouping into bundles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/pdd/mlor_bundle.h"
#include "ring_fixture.h"

namespace {

using namespace ox::pdd;
using pdd_test::placed_system_t;
using testing::ElementsAre;
using testing::IsEmpty;

// Three units on a ring: u1 sends, u2 receives and relays, u3 receives; u3's receiver feeds an
// MLOR send device to chip C and a delay.
const char* const ring =
    "unit u1\nunit u2\nunit u3\n"
    "dsp T1 transmitter_link_port role=u1 chip=A channel_count=8\n"
    "dsp R2 receiver_link_port role=u2 chip=A\n"
    "dsp F2 transmitter_link_port role=u2 chip=A channel_count=8\n"
    "dsp R3 receiver_link_port role=u3 chip=B\n"
    "dsp M mlor_transmitter_external_port role=u3 chip=B\n"
    "dsp X receiver_external_port role=u3 chip=C\n"
    "dsp D delay_vector role=u3 chip=B\n"
    "dsp G gain role=u3 chip=B\n"
    "wire R2.out F2.in\n"
    "wire R3.out G.in M.in D.in\n"
    "wire/mlor M.m X.m\n";

std::vector<std::string> collect(placed_system_t& s, const std::string& records) {
  std::vector<mlor_transmission_t> transmissions;
  mlor_transmissions_collect(s.records(records), transmissions);
  std::vector<std::string> out;
  for (const auto& t : transmissions) out.push_back(placed_system_t::text_of(t));
  return out;
}

TEST(mlor_transmissions, follow_the_relays_from_every_head) {
  placed_system_t s(ring);
  EXPECT_THAT(collect(s, "T1>R2; R2:F2>R3"), ElementsAre("T1: R2(F2 . . .) R3(. M X D)"));
  // Heads in list order, each with its own walk; a record reached through nothing is no head.
  EXPECT_THAT(collect(s, "R2:F2>R3; F2>R3; T1>R2,R3; G:T1>R2"),
              ElementsAre("F2: R3(. M X D)", "T1: R2(F2 . . .) R3(. M X D) R3(. M X D)"));
  EXPECT_THAT(collect(s, ""), IsEmpty());
  EXPECT_THAT(s.messages(), IsEmpty());
}

TEST(mlor_transmissions, receivers_without_mlor_send_or_delay_have_none) {
  placed_system_t s(ring + std::string("dsp R4 receiver_link_port role=u3 chip=B\n"
                                       "dsp G2 gain role=u3 chip=B\nwire R4.out G2.in\n"
                                       "dsp R5 receiver_link_port role=u3 chip=B\nport R5.out source\n"));
  EXPECT_THAT(collect(s, "T1>R4,R5"), ElementsAre("T1: R4(. . . .) R5(. . . .)"));
}

TEST(mlor_transmissions, an_unwired_mlor_output_is_a_warning) {
  placed_system_t s(
      "unit u1\nunit u2\n"
      "dsp T1 transmitter_link_port role=u1 chip=A\n"
      "dsp R2 receiver_link_port role=u2 chip=A\n"
      "dsp M transmitter_external_port role=u2 chip=A\n"
      "wire R2.out M.in\nport/mlor M.m source\n");
  EXPECT_THAT(collect(s, "T1>R2"), ElementsAre("T1: R2(. M . .)"));
  ASSERT_EQ(s.messages().size(), 1u);
  // The loader gave the unwired port a connection of its own.
  EXPECT_EQ(s.messages()[0], "warning: Device has no MLOR receiver wired to it (SC1)");
}

// Of several MLOR send devices on one output the last (in the connection's port order, which is
// device order) counts, with its own far side only.
TEST(mlor_transmissions, the_last_mlor_send_device_wins) {
  const auto design = [](const char* first, const char* second) {
    return std::string(
               "unit u1\nunit u2\n"
               "dsp T1 transmitter_link_port role=u1 chip=A\n"
               "dsp R2 receiver_link_port role=u2 chip=A\n"
               "dsp ") +
           first + " transmitter_external_port role=u2 chip=A\ndsp " + second +
           " transmitter_external_port role=u2 chip=A\n"
           "dsp X receiver_external_port role=u2 chip=B\n"
           "wire/mlor M1.m X.m\nport/mlor M2.m source\nwire R2.out M1.in M2.in\n";
  };
  placed_system_t unwired_last(design("M1", "M2"));
  EXPECT_THAT(collect(unwired_last, "T1>R2"), ElementsAre("T1: R2(. M2 . .)"));
  placed_system_t wired_last(design("M2", "M1"));
  EXPECT_THAT(collect(wired_last, "T1>R2"), ElementsAre("T1: R2(. M1 X .)"));
}

TEST(mlor_transmissions, malformed_records_and_mlor_links_end_the_walk) {
  const std::string units = "unit u1\nunit u2\ndsp T1 transmitter_link_port role=u1 chip=A\n";
  const struct {
    const char* what;
    std::string design;
    const char* records;
    const char* text;
  } cases[] = {
      {"no receive device", units, "T1>~", "BAD RX DEVICE"},
      {"MLOR send without output",
       units + "dsp R2 receiver_link_port role=u2 chip=A\ndsp M transmitter_external_port role=u2 chip=A\n"
               "wire R2.out M.in\n",
       "T1>R2", "device has no MLOR output port"},
      {"MLOR fanout",
       units + "dsp R2 receiver_link_port role=u2 chip=A\ndsp M transmitter_external_port role=u2 chip=A\n"
               "dsp X receiver_external_port role=u2 chip=B\ndsp Y receiver_external_port role=u2 chip=C\n"
               "wire R2.out M.in\nwire/mlor M.m X.m Y.m\n",
       "T1>R2", "MLOR output has fanout"},
      {"relays that loop",
       units + "dsp R2 receiver_link_port role=u2 chip=A\ndsp F2 transmitter_link_port role=u2 chip=A\n"
               "dsp R1 receiver_link_port role=u1 chip=A\ndsp F1 transmitter_link_port role=u1 chip=A\n",
       "T1>R2; R2:F2>R1; R1:F1>R2",
       "MLOR bundle: KLOR relays loop back to VORNs/u2/chips/A/receiver_link_port_R2"},
  };
  for (const auto& c : cases) {
    placed_system_t s(c.design);
    std::vector<mlor_transmission_t> out;
    try {
      mlor_transmissions_collect(s.records(c.records), out);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), c.text) << c.what;
    }
  }
}

// Every bundle as "T1 T3 | 8 | redundant" in list order, then each unit's bundle number ("-" for
// none) in role order.
std::string bundles_text(const vorn_system_ci_t& system) {
  std::string out;
  std::map<const mlor_bundle_t*, int> number;
  for (const auto& bundle : system.mlor_bundles) {
    number[bundle.get()] = static_cast<int>(number.size()) + 1;
    for (const auto& t : bundle->transmissions) out += t.transmitter->ruid + " ";
    out += "| " + std::to_string(bundle->channel_count) + (bundle->redundant ? " | redundant" : "") + "\n";
  }
  for (const auto& [role, unit] : system.roles_get()) {
    const mlor_bundle_t* bundle = system.unit_bundle_find(*unit->unit);
    out += role + "=" + (bundle ? std::to_string(number.at(bundle)) : "-") + " ";
  }
  return out;
}

// Units a..d and z1, z2 with a KLOR sender on each; chip and receiver kind vary per case.
const char* const units =
    "unit a\nunit b\nunit c\nunit d\nunit z1\nunit z2\n"
    "dsp Ta transmitter_link_port role=a chip=A channel_count=8\n"
    "dsp Tb transmitter_link_port role=b chip=B channel_count=4\n"
    "dsp Tc transmitter_link_port role=c chip=A channel_count=2\n"
    "dsp Tz transmitter_link_port role=z1 chip=A channel_count=16\n"
    "dsp Ta2 transmitter_link_port role=a chip=A channel_count=x\n"
    "dsp Rb receiver_link_port role=b chip=A\n"
    "dsp Rc receiver_link_port role=c chip=A\n"
    "dsp Rd receiver_link_ext_port role=d chip=A\n"
    "dsp Rd2 receiver_link_link_port role=d chip=A\n"
    "dsp Ra receiver_link_port role=a chip=A\n"
    "dsp Rz2 receiver_link_port role=z2 chip=A\n";

TEST(mlor_bundles, transmissions_that_touch_a_unit_share_its_bundle) {
  const struct {
    const char* what;
    const char* records;
    const char* bundles;
  } cases[] = {
      {"no rings", "", "a=- b=- c=- d=- z1=- z2=- "},
      {"one ring", "Ta>Rb,Rc", "Ta | 8\na=1 b=1 c=1 d=- z1=- z2=- "},
      {"two transmissions sharing a unit; only chip A counts, a count that does not read is 0",
       "Ta>Rb; Tc>Rb; Tb>Ra; Ta2>Rb", "Ta Tc Tb Ta2 | 10\na=1 b=1 c=1 d=- z1=- z2=- "},
      {"apart", "Ta>Rb; Tc>Rd", "Ta | 8\nTc | 2 | redundant\na=1 b=1 c=2 d=2 z1=- z2=- "},
      {"the other two-direction receiver", "Tc>Rd2", "Tc | 2 | redundant\na=- b=- c=1 d=1 z1=- z2=- "},
      // z1 and z2 get the first bundle, a and b the second; a transmission from z1 to a merges
      // them into a's bundle, a coming first by role name, whatever was made first.
      {"across two bundles", "Tz>Rz2; Ta>Rb; Tz>Ra", "Ta Tz Tz | 40\na=1 b=1 c=- d=- z1=1 z2=1 "},
      {"merged with redundancy", "Tz>Rz2; Tc>Rd; Tz>Rc",
       "Tc Tz Tz | 34 | redundant\na=- b=- c=1 d=1 z1=1 z2=1 "},
  };
  for (const auto& c : cases) {
    placed_system_t s(units);
    s.system.mlor_bundles_build(s.records(c.records));
    EXPECT_EQ(bundles_text(s.system), c.bundles) << c.what;
  }
}

TEST(mlor_bundles, a_device_on_no_dsp_is_named) {
  placed_system_t s(
      "unit u1\ndsp T1 transmitter_link_port role=u1 chip=A channel_count=1\n"
      "dsp R2 receiver_link_port\n");
  try {
    s.system.mlor_bundles_build(s.records("T1>R2"));
    ADD_FAILURE() << "no exception";
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "MLOR bundle: device receiver_link_port_R2 is on no DSP");
  }
}

}  // namespace
