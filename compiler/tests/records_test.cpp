/*
 * Checks how device and connection elements of a design become linked records, and what those
 * links then answer. Reading gives devices their ports and controls; attaching ports to
 * connections decides drivers and edges; and placing an object on a chip extends its path. On top
 * of these links the tests compute vector sizes from sample rates, with errors sent to a reporter
 * along with the objects concerned. The last test covers the code generator, which records notify
 * on destruction through a slot that may still be empty when they are built.
 */
#include "ox/pdd/records.h"

#include <map>

#include "ox/pdd/error_reporter.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/processor_unit.h"
#include "pdd_fixture.h"
#include "support/recording_code_generator.h"

namespace {

using namespace ox::pdd;
using pdd_test::design_fixture;

// Loads one small design afresh for every test and builds two device and two connection records
// from it, without a code generator. Tests wire the ports themselves, so they are free to choose
// the order of attachment.
class design : public design_fixture {
 protected:
  void SetUp() override {
    design_fixture::SetUp();
    load_file("small_design.xml");
    gain = std::make_unique<device_ci_t>(element("//device_instance[@ruid='D1']"), nullptr);
    receiver = std::make_unique<device_ci_t>(element("//device_instance[@ruid='R7']"), nullptr);
    c1 = std::make_unique<connection_ci_t>(element("//connection[@ruid='C1']"), nullptr);
    c2 = std::make_unique<connection_ci_t>(element("//connection[@ruid='C2']"), nullptr);
  }

  // Searches by ruid and throws when nothing matches, because a returned reference cannot stand
  // for "not found".
  port_t& port(device_ci_t& record, const std::string& ruid) {
    for (port_t* p : record.device->ports)
      if (p->ruid == ruid) return *p;
    throw std::runtime_error("no port " + ruid);
  }
  static std::string ruids(const std::vector<port_t*>& ports) {
    std::string out;
    for (const port_t* p : ports) out += (out.empty() ? "" : ",") + p->ruid;
    return out;
  }

  // Chip B of a unit without design record; the model only points at it and asks for its path.
  dsp_t* chip() { return unit.dsp_cis[1]->chip.get(); }

  // Declared ahead of the records and so destroyed after them, since placed devices and
  // connections point at one of its chips.
  vorn_ci_t unit{"main", nullptr, nullptr};
  std::unique_ptr<device_ci_t> gain, receiver;
  std::unique_ptr<connection_ci_t> c1, c2;
};

TEST_F(design, device_is_read_with_ports_and_controls_in_document_order) {
  const device_t& d = *gain->device;
  EXPECT_EQ(d.name, "gain_D1");
  EXPECT_EQ(d.family, "vorn_dsp");
  EXPECT_EQ(d.device_ci, gain.get());
  // Document order is kept although in1 has a higher index than in0; sorting is left to the port
  // queries.
  EXPECT_EQ(ruids(d.ports), "in1,in0,in0b,out,ctl");
  ASSERT_EQ(d.controls.size(), 2u);
  EXPECT_EQ(d.controls[1]->ruid, "mute");
  EXPECT_EQ(d.controls[1]->control_ci->path_get(), "gain_D1/mute");
  // An empty label is valid; a missing label attribute is an error, as the next test shows.
  EXPECT_EQ(port(*gain, "in0").label, "");
  EXPECT_EQ(port(*gain, "in0").index, 0);
  EXPECT_EQ(port(*gain, "in1").port_ci->path_get(), "gain_D1/in1");
  EXPECT_EQ(d.value_get("chip"), "b");
  EXPECT_EQ(c2->connection->value_get("vector_size"), "8");
  EXPECT_EQ(c2->path_get(), "C2");
}

TEST_F(design, construction_errors_name_the_offending_object) {
  struct bad_case {
    const char* ports;
    const char* message;
  };
  // Ends inside an open ports element; each case adds its ports and the loop closes both elements.
  const char* head =
      "<device_instance ruid='Q'><device_type_identifier><family value='vorn_dsp'/>"
      "<type value='mixer'/></device_type_identifier><ports>";
  // The ports are at fault in every case while the device itself is good, so the messages can name
  // the port by its full path. Without a ruid there is no path to give, and the missing attribute
  // is named instead.
  for (const auto& c : std::initializer_list<bad_case>{
           {"<port ruid='a' domain='vorn_dsp_audio' type='sink' label='' index='0'/>"
            "<port ruid='a' domain='vorn_dsp_audio' type='source' label='' index='1'/>",
            "Duplicate port ruid found in design (mixer_Q/a)"},
           {"<port ruid='p' domain='vorn_dsp_audio' type='sink' index='0'/>",
            "a port is missing its label: mixer_Q/p"},
           {"<port ruid='p' domain='vorn_dsp_audio' type='sink' label='P'/>",
            "Missing index attribute, port 'mixer_Q/p'"},
           {"<port domain='vorn_dsp_audio' type='sink' label='P' index='0'/>",
            "attribute 'ruid' not found in element 'port'"},
       }) {
    load_text(std::string(head) + c.ports + "</ports></device_instance>");
    EXPECT_EQ(message_of([&] { device_ci_t record(element("/device_instance"), nullptr); }), c.message);
  }

  // A connection without a ruid has nothing to be identified by, hence the vague wording.
  load_text("<connection/>");
  EXPECT_EQ(message_of([&] { connection_ci_t record(element("/connection"), nullptr); }),
            "some connection has no ruid attribute");
}

// A name from the design becomes part of assembly labels: one that is not made of letters, digits
// and "_" stops the load, named with its control characters escaped, whichever record carries it.
TEST_F(design, names_that_cannot_be_labels_stop_the_load) {
  // Line breaks are written as character references because an XML parser turns a literal one
  // inside an attribute into a space, and the name would then be tested for the wrong character.
  const std::pair<const char*, const char*> hostile[] = {
      {"a&#10;b", "a\\nb"}, {"a*/b", "a*/b"}, {"a;b", "a;b"}, {"a&quot;b", "a\"b"},
      {"a b", "a b"},         {"#include", "#include"},       {"a&#13;", "a\\r"},
  };
  for (const auto& [attribute, shown] : hostile) {
    const std::string name = attribute;
    // Takes the three names separately, so that each load has a single bad one and the message
    // must say which kind of name it was.
    const auto device = [&](const std::string& ruid, const std::string& type, const std::string& port) {
      return "<device_instance ruid='" + ruid + "'><device_type_identifier><family value='vorn_dsp'/><type value='" +
             type + "'/></device_type_identifier><ports><port ruid='" + port +
             "' domain='vorn_dsp_audio' type='sink' label='' index='0'/></ports></device_instance>";
    };
    const std::string what = std::string("' is not a name (letters, digits and '_' only)");
    load_text(device(name, "gain", "in"));
    EXPECT_EQ(message_of([&] { device_ci_t record(element("/device_instance"), nullptr); }),
              std::string("Bad design file - device ruid '") + shown + what);
    load_text(device("D1", name, "in"));
    EXPECT_EQ(message_of([&] { device_ci_t record(element("/device_instance"), nullptr); }),
              std::string("Bad design file - device type '") + shown + what);
    load_text(device("D1", "gain", name));
    EXPECT_EQ(message_of([&] { device_ci_t record(element("/device_instance"), nullptr); }),
              std::string("Bad design file - port ruid '") + shown + what);
    load_text("<connection ruid='" + name + "'/>");
    EXPECT_EQ(message_of([&] { connection_ci_t record(element("/connection"), nullptr); }),
              std::string("Bad design file - connection ruid '") + shown + what);
  }
}

TEST_F(design, port_codes_and_their_errors) {
  port_t& in = port(*gain, "in0");
  EXPECT_EQ(in.type_get(), port_type_sink);
  EXPECT_EQ(port(*gain, "ctl").domain_get(), port_domain_klor);
  // Type and domain are stored as text and decoded when asked for, so an unknown word is reported
  // at that call and not at loading.
  in.type = "both";
  in.domain = "video";
  EXPECT_EQ(message_of([&] { in.type_get(); }), "unrecognized port type 'both'");
  EXPECT_EQ(message_of([&] { in.domain_get(); }), "unrecognized port domain 'video'");
}

TEST_F(design, placed_objects_carry_their_dsp_path) {
  // Placement is just this pointer: the ports and controls have none of their own and take the
  // chip part of their path from the device.
  gain->device->dsp = chip();
  c1->connection->dsp = chip();
  EXPECT_EQ(gain->path_get(), "VORNs/main/chips/B/gain_D1");
  // Passing true leaves out the chip part and gives the same path as before placement.
  EXPECT_EQ(gain->path_get(true), "gain_D1");
  EXPECT_EQ(port(*gain, "out").port_ci->path_get(), "VORNs/main/chips/B/gain_D1/out");
  EXPECT_EQ(port(*gain, "out").port_ci->path_get(true), "gain_D1/out");
  EXPECT_EQ(gain->device->controls[0]->control_ci->path_get(), "VORNs/main/chips/B/gain_D1/level");
  EXPECT_EQ(c1->path_get(), "VORNs/main/chips/B/C1");

  // A chip made by itself has no unit to start the path from, which is an error and not a
  // shortened path.
  dsp_t loose(1);
  c1->connection->dsp = &loose;
  EXPECT_EQ(message_of([&] { c1->path_get(); }), "DSP chip belongs to no unit");
}

TEST_F(design, chip_index_from_the_first_letter) {
  struct chip_case {
    const char* chip;
    int index;
  };
  device_t& d = *gain->device;
  // Only the first character counts, in either case, so "F2" gives 5. The backquote comes right
  // before "a" in ASCII and catches a range check that is off by one.
  for (const auto& c : std::initializer_list<chip_case>{
           {"a", 0}, {"A", 0}, {"c", 2}, {"z", 25}, {"F2", 5}, {"1", -1}, {"-a", -1}, {"", -1}, {"`", -1}}) {
    d.properties["chip"].value = c.chip;
    EXPECT_EQ(d.chip_index_get(), c.index) << c.chip;
  }
  // A missing property behaves like an empty one: no exception, and -1 as the index.
  d.properties.erase("chip");
  EXPECT_EQ(d.chip_get(), "");
  EXPECT_EQ(d.chip_index_get(), -1);
}

TEST_F(design, connection_drivers_follow_attached_sources) {
  port_t& out = port(*gain, "out");
  port_t& second_source = port(*receiver, "out");
  port_t& in0 = port(*gain, "in0");
  connection_t& c = *c1->connection;

  // A sink alone makes no edge, because edges start at a driver.
  in0.connection_set(&c);
  EXPECT_TRUE(c.edges_get().empty());
  out.connection_set(&c);
  // The source attached last becomes the driver, and the earlier one stays on the connection as a
  // driven port. That is why gain's own output shows up on the receiving side of an edge.
  second_source.connection_set(&c);
  EXPECT_EQ(c.driver, &second_source);
  EXPECT_EQ(ruids(c.ports), "in0,out,out");
  EXPECT_EQ(c.edges_get(),
            (std::vector<std::pair<port_t*, port_t*>>{{&second_source, &in0}, {&second_source, &out}}));

  report_subjects_t subjects(c);
  std::string text;
  subjects.text_get(text);
  EXPECT_EQ(text, "receiver_link_ext_port_a_R7/out,gain_D1/in0,receiver_link_ext_port_a_R7/out,gain_D1/out");

  // Taking the driver away does not promote the other source still attached. The connection is
  // left with no driver and thus no driven ports.
  second_source.connection_set(nullptr);
  EXPECT_EQ(c.driver, nullptr);
  EXPECT_TRUE(c.driven_ports_get().empty());
  EXPECT_EQ(second_source.connection, nullptr);

  // Moving a port to another connection keeps both sides in agreement.
  out.connection_set(c2->connection.get());
  // Attaching to the second connection detached the port from the first without a separate call,
  // and the source became the driver there.
  EXPECT_EQ(ruids(c.ports), "in0");
  EXPECT_EQ(c2->connection->driver, &out);

  // Clears both directions, the connection's list and each port's pointer, so neither side is left
  // pointing at the other.
  c2->connection->detach_all();
  EXPECT_EQ(out.connection, nullptr);
  EXPECT_TRUE(c2->connection->ports.empty());
}

TEST_F(design, wired_sides_ignore_unwired_connections_and_flow_breaks) {
  EXPECT_EQ(port_kind_get(*receiver->device), port_kind_receiver_link_ext_port);
  EXPECT_TRUE(port(*receiver, "mlor_in").flow_break);
  EXPECT_FALSE(port(*receiver, "klor_in").flow_break);
  EXPECT_FALSE(port(*gain, "in0").flow_break);

  device_t& r = *receiver->device;
  EXPECT_EQ(r.wired_sides_get(), 0);
  // This port is marked as a flow break, so wiring it does not count.
  port(*receiver, "mlor_in").connection_set(c1->connection.get());
  EXPECT_EQ(r.wired_sides_get(), 0);
  port(*receiver, "klor_in").connection_set(c2->connection.get());
  // The flag on the connection hides its ports while they remain attached; clearing it makes the
  // same wiring count.
  c2->connection->unwired = true;
  EXPECT_EQ(r.wired_sides_get(), 0);
  c2->connection->unwired = false;
  // A wired sink counts 2 and a wired source 1, so with both sides wired the result is 3.
  EXPECT_EQ(r.wired_sides_get(), 2);
  port(*receiver, "out").connection_set(c1->connection.get());
  EXPECT_EQ(r.wired_sides_get(), 3);
}

TEST_F(design, ports_by_domain_and_type_sort_stably_by_index) {
  const device_t& d = *gain->device;
  std::vector<port_t*> ports;
  d.ports_get(ports, port_domain_audio, port_type_sink, false);
  EXPECT_EQ(ruids(ports), "in1,in0,in0b");
  ports.clear();
  d.ports_get(ports, port_domain_audio, port_type_sink, true);
  // in0 and in0b share index 0 and keep their document order; in1 follows with index 1.
  EXPECT_EQ(ruids(ports), "in0,in0b,in1");
  ports.clear();
  d.type_ports_get(ports, port_type_source, true);
  EXPECT_EQ(ruids(ports), "out,ctl");
  ports.clear();
  // Domain values are compared for equality, not tested as bits, so a combination of two matches
  // no port.
  d.domain_ports_get(ports, port_domain_audio | port_domain_klor, false);
  EXPECT_TRUE(ports.empty()) << "a mask is no domain";
  d.domain_ports_get(ports, port_domain_klor, false);
  EXPECT_EQ(ruids(ports), "ctl");
  EXPECT_EQ(d.port_find(port_domain_audio, port_type_source)->ruid, "out");
  // A find returns the first match in document order, which is in1 here, not the port with the
  // lowest index. No match gives a null pointer.
  EXPECT_EQ(d.type_port_find(port_type_sink)->ruid, "in1");
  EXPECT_EQ(d.port_find(port_domain_mlor, port_type_sink), nullptr);

  // A negative index is refused only when sorting needs it. The ports have already been collected
  // by then and stay in the vector in document order.
  port(*gain, "in0b").index = -1;
  ports.clear();
  EXPECT_EQ(message_of([&] { d.ports_get(ports, port_domain_audio, port_type_sink, true); }),
            "port has bad index");
  EXPECT_EQ(ruids(ports), "in1,in0,in0b") << "a failed sort loses no port";
}

// Turns each report into plain text at once, message and subjects joined by a bar, so nothing
// refers to the subjects after the call.
struct recording_reporter : error_reporter_if {
  void error_report(const std::string& text, const report_subjects_t& subjects) override {
    std::string s;
    subjects.text_get(s);
    reports.push_back(text + " | " + s);
  }
  std::vector<std::string> reports;
};

TEST_F(design, vector_size_from_device_rate_and_system_settings) {
  struct rate_case {
    const char* device_rate;
    const char* first_port;  // of the gain device, or "R7" for the receiver's source
    double system_rate;
    int system_vector;
    const char* vector_size;  // written in every case
    bool error;
  };
  // The size is device rate over system rate times the system vector: 96000 / 48000 * 8 = 16. A
  // fraction is cut off and reported, as with 7.35. A size of 5 is whole but still refused, a
  // system rate of 0 gives 0, and 1e30 stops at the largest int. For R7 the port's ratio halves 16
  // to 8.
  for (const auto& c : std::initializer_list<rate_case>{
           {"96000", "in0", 48000, 8, "16", false},
           {"48000", "in0", 48000, 4, "4", false},
           {"24000", "in0", 48000, 12, "6", false},
           {"44100", "in0", 48000, 8, "7", true},  // 7.35, truncated
           {"48000", "in0", 48000, 5, "5", true},
           {"48000", "in0", 0, 8, "0", true},
           {"1e30", "in0", 48000, 8, "2147483647", true},
           {"96000", "R7", 48000, 8, "8", false},  // a source port's rate is scaled by its ratio 0.5
       }) {
    // Starts each case from an unchanged document, so that a vector size written by the previous
    // one cannot hide a missing write.
    load_file("small_design.xml");
    device_ci_t g(element("//device_instance[@ruid='D1']"), nullptr);
    device_ci_t r(element("//device_instance[@ruid='R7']"), nullptr);
    connection_ci_t con(element("//connection[@ruid='C1']"), nullptr);
    g.device->properties["device_sample_rate"].value = c.device_rate;
    r.device->properties["device_sample_rate"].value = c.device_rate;
    // Attached ahead of in1, because the first port on the connection is the one whose rate is
    // used.
    port_t& first = std::string(c.first_port) == "R7" ? port(r, "out") : port(g, c.first_port);
    first.connection_set(con.connection.get());
    port(g, "in1").connection_set(con.connection.get());

    recording_reporter reporter;
    const bool error = con.vector_size_compute(c.system_rate, c.system_vector, &reporter);
    SCOPED_TRACE(std::string(c.device_rate) + " " + c.first_port);
    EXPECT_EQ(error, c.error);
    // The value is written even when the case is an error, so a caller must look at the return
    // value and not at the property.
    EXPECT_EQ(con.connection->value_get("vector_size", ""), c.vector_size);
    // The result also goes into the document, as exactly one property element.
    EXPECT_EQ(doc->selectNodes("//connection[@ruid='C1']/properties/property[@ruid='vector_size']")->Getlength(), 1);
    EXPECT_EQ(reporter.reports.size(), c.error ? 1u : 0u);
  }
}

TEST_F(design, vector_size_error_names_rate_settings_and_port) {
  // The sink goes on first and the source second. The report names in0 and its device's rate, so
  // the first port attached decides, not the driver.
  port(*gain, "in0").connection_set(c1->connection.get());
  port(*receiver, "out").connection_set(c1->connection.get());
  gain->device->properties["device_sample_rate"].value = "44100";
  recording_reporter reporter;
  EXPECT_TRUE(c1->vector_size_compute(48000, 8, &reporter));
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(
      reporter.reports[0],
      "Sample rate 44100 not allowed with system sample rate 48000 and system vector length 8 (gain_D1/in0)"
      " | gain_D1,receiver_link_ext_port_a_R7/out,gain_D1/in0");
  // The reporter is optional; without one the error is still returned.
  EXPECT_TRUE(c1->vector_size_compute(48000, 8, nullptr));

  // A missing rate is no reported error but an exception, as there is nothing to compute with.
  gain->device->properties.erase("device_sample_rate");
  EXPECT_EQ(message_of([&] { c1->vector_size_compute(48000, 8, nullptr); }),
            "properties_t - property device_sample_rate does not exist");
}

TEST(report_subjects, text_lists_devices_then_pairs) {
  struct text_case {
    std::vector<std::string> devices;
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* text;
  };
  // Devices come first, then both halves of each pair, all joined by commas. Repeated entries are
  // kept, and no entries at all give an empty text.
  for (const auto& c : std::initializer_list<text_case>{
           {{}, {}, ""},
           {{"d1", "d2"}, {{"p1", "p2"}}, "d1,d2,p1,p2"},
           {{}, {{"p1", "p2"}, {"p3", "p4"}}, "p1,p2,p3,p4"},
           {{"d1", "d1"}, {}, "d1,d1"},
       }) {
    report_subjects_t subjects;
    for (const auto& d : c.devices) subjects.devices.push_back(d);
    for (const auto& [a, b] : c.pairs) subjects.path_pair_add(a, b);
    EXPECT_EQ(subjects.empty(), std::string(c.text).empty());
    // The text is appended to what the string already holds, so callers can put a heading in
    // front.
    std::string text = "prefix:";
    subjects.text_get(text);
    EXPECT_EQ(text, std::string("prefix:") + c.text);
  }
}

TEST_F(design, records_drop_their_code_generator_objects_once_the_slot_is_filled) {
  // Declared before the records and so destroyed after them. They hold its address and look into
  // it only when they are destroyed, which lets a code generator arrive after the design was read.
  code_generator_slot_t slot;
  auto device = std::make_unique<device_ci_t>(element("//device_instance[@ruid='D1']"), &slot);
  auto connection = std::make_unique<connection_ci_t>(element("//connection[@ruid='C1']"), &slot);
  auto early = std::make_unique<connection_ci_t>(element("//connection[@ruid='C2']"), &slot);
  early.reset();  // no code generator yet: nothing to drop

  // Shared with the generator, so the list of calls can be read independently of who owns the
  // generator.
  auto record = std::make_shared<pdd_test::code_generator_record_t>();
  slot = std::make_unique<pdd_test::recording_code_generator_t>(record);
  device.reset();
  connection.reset();
  // Only the two records dropped after the slot was filled appear, in the order they were dropped
  // and by path; the early one left no call.
  EXPECT_EQ(record->calls, (std::vector<std::string>{"device_ti_destroy gain_D1", "connection_ti_destroy C1"}));
}

}  // namespace
