/*
 * Compares the XML that the device writer produces, character by character, with text assembled by
 * small helper functions. Each test gets its own writer from the fixture, so device numbers start
 * at 1 in each of them and depend only on the calls made before within that test. The tests cover
 * the ready-made device kinds, devices described by a port table, connections, and a call that
 * fails. Since the comparison is textual, the order of attributes and elements counts as part of
 * the result.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ox/exception.h"
#include "ox/pdd/generated_device_writer.h"
#include "plat/com.h"

namespace {

using ox::pdd::device_ci_t;
using ox::pdd::generated_device_writer_t;

// The type name is spliced between head and tail, so the expected devices differ here in their
// type value only.
const char* const type_id_head = "<device_type_identifier><family value=\"vorn_dsp\"/><type value=\"";
const char* const type_id_tail = "\"/></device_type_identifier>";

// Numbers in ruid and label start at 1 while index starts at 0: the second output is output_2,
// "audio out(2)", with index 1.
std::string port(const std::string& ruid, const std::string& label, int index, const std::string& domain,
                 const std::string& type) {
  return "<port ruid=\"" + ruid + "\" label=\"" + label + "\" index=\"" + std::to_string(index) +
         "\" domain=\"" + domain + "\" type=\"" + type + "\" connection=\"\"/>";
}

std::string audio(const std::string& ruid, const std::string& label, int index, const std::string& type) {
  return port(ruid, label, index, "vorn_dsp_audio", type);
}

// The value is passed as text whatever the type says, so numbers and booleans must be formatted by
// the caller.
std::string property(const std::string& ruid, const std::string& type, const std::string& label,
                     const std::string& value) {
  return "<property ruid=\"" + ruid + "\" type=\"" + type + "\" label=\"" + label + "\" value=\"" + value +
         "\"/>";
}

std::string channel_count(int n) {
  return property("channel_count", "int", "channel count", std::to_string(n));
}

std::string device(const std::string& ruid, const std::string& type, const std::string& body) {
  return "<device_instance ruid=\"" + ruid + "\">" + type_id_head + type + type_id_tail + body +
         "</device_instance>";
}

// The copy into a std::string makes the comparison one of content and lets a mismatch print both
// texts.
std::string xml_of(const ox::pdd::xnode_t& d) {
  return std::string(d.node->Getxml());
}

// GoogleTest builds a new fixture object for each test, so no number or node carries over from one
// test to the next.
class writer_test : public ::testing::Test {
 protected:
  // Members are constructed in the order of declaration and destroyed in reverse. The scope
  // therefore opens before the slot and the writer exist and closes after both are gone.
  com_scope_t com;
  ox::pdd::code_generator_slot_t slot;
  // The writer is given the address of the slot, so the slot has to be declared above it.
  generated_device_writer_t writer{&slot};
};

// The rows depend on their position: a row added in the middle shifts the SD number of those after
// it, and the final count as well.
TEST_F(writer_test, every_kind_writes_the_design_documents_shape) {
  struct row_t {
    // The creators take different arguments; wrapping each call in a lambda gives them one
    // signature, so a single loop can run them.
    std::function<std::unique_ptr<device_ci_t>(generated_device_writer_t&)> create;
    // The ruid is SD, the running number, then the sizes: SD1x3 has three channels, SD8x2x2 two
    // inputs and two outputs. The delay alignment and the probe signal carry no size, and the
    // delay goes into a property instead. Port order differs too: the local transfer alternates
    // input and output per channel, while the router lists its inputs first. Router output n
    // selects n - 1 by default, so output 2 starts on 1, and with zero outputs only the general
    // mute control remains.
    std::string expected;
  };
  // Numbers run across kinds in order of creation.
  const row_t rows[] = {
      {[](auto& w) { return w.receiver_external_port_create(3); },
       device("SD1x3", "receiver_external_port",
              "<ports>" + port("mlor_receive", "MLOR in", 0, "vorn_dsp_mlor", "sink") +
                  audio("output_1", "audio out(1)", 0, "source") +
                  audio("output_2", "audio out(2)", 1, "source") +
                  audio("output_3", "audio out(3)", 2, "source") + "</ports><properties>" + channel_count(3) +
                  "</properties>")},
      {[](auto& w) { return w.transmitter_external_port_create(1); },
       device("SD2x1", "transmitter_external_port",
              "<ports>" + port("mlor_send", "MLOR out", 0, "vorn_dsp_mlor", "source") +
                  audio("input_1", "audio in(1)", 0, "sink") + "</ports><properties>" + channel_count(1) +
                  "</properties>")},
      {[](auto& w) { return w.transmitter_link_port_create(0); },
       device("SD3x0", "transmitter_link_port",
              "<ports>" + port("klor_send", "KLOR out", 0, "vorn_dsp_klor", "source") +
                  "</ports><properties>" + channel_count(0) + "</properties>")},
      {[](auto& w) { return w.receiver_link_ext_port_create(1); },
       device("SD4x1", "receiver_link_ext_port",
              "<ports>" + port("klor_receive", "KLOR in", 0, "vorn_dsp_klor", "sink") +
                  port("mlor_receive", "MLOR in", 0, "vorn_dsp_mlor", "sink") +
                  audio("output_1", "audio out(1)", 0, "source") + "</ports><properties>" + channel_count(1) +
                  "</properties>")},
      {[](auto& w) { return w.receiver_link_link_port_create(1); },
       device("SD5x1", "receiver_link_link_port",
              "<ports>" + port("klor_receive_1", "KLOR in(1)", 0, "vorn_dsp_klor", "sink") +
                  port("klor_receive_2", "KLOR in(2)", 1, "vorn_dsp_klor", "sink") +
                  audio("output_1", "audio out(1)", 0, "source") + "</ports><properties>" + channel_count(1) +
                  "</properties>")},
      {[](auto& w) { return w.transfer_local_create(2); },
       device("SD6x2", "transfer_local",
              "<ports>" + audio("input_1", "audio input (1)", 0, "sink") +
                  audio("output_1", "audio output (1)", 0, "source") +
                  audio("input_2", "audio input (2)", 1, "sink") +
                  audio("output_2", "audio output (2)", 1, "source") + "</ports><properties>" +
                  channel_count(2) + "</properties>")},
      {[](auto& w) { return w.delay_vector_create(0); },
       device("SD7x0", "delay_vector", "<ports/><properties>" + channel_count(0) + "</properties>")},
      {[](auto& w) { return w.router_nxm_basic_create(2, 2); },
       device("SD8x2x2", "router_NxM_basic",
              "<ports>" + audio("input_1", "audio input (1)", 0, "sink") +
                  audio("input_2", "audio input (2)", 1, "sink") +
                  audio("output_1", "audio output (1)", 0, "source") +
                  audio("output_2", "audio output (2)", 1, "source") +
                  "</ports><controls><control ruid=\"mute\" type=\"mute\" default=\"off\"/>"
                  "<control ruid=\"output_select_1\" type=\"select\" default=\"0\"/>"
                  "<control ruid=\"output_mute_1\" type=\"mute\" default=\"off\"/>"
                  "<control ruid=\"output_select_2\" type=\"select\" default=\"1\"/>"
                  "<control ruid=\"output_mute_2\" type=\"mute\" default=\"off\"/></controls><properties>" +
                  property("input_count", "positive_int", "input count", "2") +
                  property("output_count", "positive_int", "output count", "2") +
                  property("allow_off_state", "bool", "allow 'off' state", "false") + "</properties>")},
      {[](auto& w) { return w.router_nxm_basic_create(1, 0); },
       device("SD9x1x0", "router_NxM_basic",
              "<ports>" + audio("input_1", "audio input (1)", 0, "sink") +
                  "</ports><controls><control ruid=\"mute\" type=\"mute\" "
                  "default=\"off\"/></controls><properties>" +
                  property("input_count", "positive_int", "input count", "1") +
                  property("output_count", "positive_int", "output count", "0") +
                  property("allow_off_state", "bool", "allow 'off' state", "false") + "</properties>")},
      {[](auto& w) { return w.delay_alignment_create(0); },
       device("SD10", "delay_alignment",
              "<ports>" + audio("input", "audio input", 0, "sink") +
                  audio("output", "audio output", 0, "source") + "</ports><properties>" +
                  property("delay", "int", "delay in vectors", "0") + "</properties>")},
      {[](auto& w) { return w.probe_signal_create(); },
       device("SD11", "probe_signal",
              "<ports>" + audio("output", "audio output", 0, "source") +
                  "</ports><controls><control ruid=\"net_0\" type=\"hex_uint32\"/>"
                  "<control ruid=\"net_1\" type=\"hex_uint32\"/>"
                  "<control ruid=\"mute\" type=\"mute\" default=\"off\"/>"
                  "<control ruid=\"gain\" type=\"level_db\" default=\"0dB\"/></controls>")},
  };
  for (const auto& row : rows) {
    // The device is released at the end of each pass, yet its number is not given out again.
    auto d = row.create(writer);
    // Stops the test here, because the lines below dereference the pointer.
    ASSERT_TRUE(d);
    EXPECT_EQ(xml_of(*d), row.expected);
    EXPECT_TRUE(d->device->generated);
    EXPECT_FALSE(d->node->GetparentNode()) << "left free-standing";
  }
  // The counter holds the last number given out, not the next one: eleven rows leave it at 11.
  EXPECT_EQ(writer.device_number(), 11);
}

TEST_F(writer_test, described_devices_number_single_and_repeated_ports) {
  // The first field of a port is its repeat count. With -1 there is one port with its plain name,
  // with 0 there is none, and with 2 there are two, named q_1 and q_2. The closing 5 is the
  // channel count; it appears in the ruid and the property but does not change the number of
  // ports.
  auto d = writer.device_create({"t",
                                 {{-1, "p", "vorn_dsp_audio", "sink", "L"},
                                  {0, "none", "vorn_dsp_audio", "sink", "N"},
                                  {2, "q", "vorn_dsp_audio", "source", "M"}},
                                 5});
  EXPECT_EQ(xml_of(*d), device("SD1x5", "t",
                               "<ports>" + audio("p", "L", 0, "sink") + audio("q_1", "M(1)", 0, "source") +
                                   audio("q_2", "M(2)", 1, "source") + "</ports><properties>" +
                                   channel_count(5) + "</properties>"));
  // One single port, none for the zero count and two repeated ones: 1 + 0 + 2 = 3.
  EXPECT_EQ(d->port_cis.size(), 3u);
  // The value can be read from the device object as well as from the XML, and it is text in both.
  EXPECT_EQ(d->device->property_get("channel_count").value, "5");
}

TEST_F(writer_test, connections_are_numbered_on_their_own) {
  // A device is made first so that a shared counter would show: the connections would then start
  // at 2 instead of 1.
  writer.probe_signal_create();
  auto c1 = writer.connection_create();
  auto c2 = writer.connection_create();
  EXPECT_EQ(xml_of(*c1), "<connection ruid=\"SC1\"/>");
  EXPECT_EQ(xml_of(*c2), "<connection ruid=\"SC2\"/>");
  // A new connection is not marked unwired, even though its XML names no ends yet.
  EXPECT_FALSE(c1->connection->unwired);
  // Two connections later the device counter still stands at the one probe.
  EXPECT_EQ(writer.device_number(), 1);
}

TEST_F(writer_test, a_failed_call_keeps_its_number_used) {
  // A repeat count of -2 is below the smallest accepted value, -1. The exception comes after
  // number 1 was taken, so the next device is SD2 and numbers can have gaps.
  EXPECT_THROW(writer.device_create({"t", {{-2, "p", "vorn_dsp_audio", "sink", "L"}}, 1}), ox::exception_t);
  // The opening tag is 28 characters long, so only the ruid is compared and the delay of 3 plays
  // no part.
  EXPECT_EQ(xml_of(*writer.delay_alignment_create(3)).substr(0, 28), "<device_instance ruid=\"SD2\">");
}

}  // namespace
