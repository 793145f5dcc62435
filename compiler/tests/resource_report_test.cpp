// The resource usage report of a unit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ox/exception.h"
#include "ox/pdd/bus_ring.h"
#include "ox/pdd/resource_report.h"
#include "support/costed_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::costed_system_t;
using testing::ElementsAre;

// Catches only ox::exception_t, so an exception of another type still fails the test. The fixed
// text for a normal return makes a missing error visible in the comparison.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "(no error)";
}

// The report of one unit after its memory allocation (and what the test then changes), as XML.
std::string report_of(costed_system_t& design, const std::string& role,
                      const std::function<void()>& allocated = [] {}) {
  // The parent hangs under the design root, so text_at() can later find the report by a path that
  // starts with "resources".
  IXMLDOMElementPtr parent = design.system.design_document->createElement("resources");
  design.system.design_root->appendChild(parent);
  design.unit(role).memory_allocate();
  // Runs after the memory is placed and before the report reads it, the only point where a test
  // can make the two disagree.
  allocated();
  design.unit(role).resource_report_write(parent, *design.system.code_generator, design.system);
  return std::string(parent->selectSingleNode("vorn")->Getxml());
}

std::string text_at(costed_system_t& design, const std::string& path) {
  IXMLDOMNodePtr node = design.system.design_root->selectSingleNode(_bstr_t(path));
  // A missing node gives "(none)", which keeps it apart from a node with empty text. For a node
  // with children the text is that of all its descendants joined together.
  return node ? std::string(node->Gettext()) : "(none)";
}

TEST(usage_item_add, makes_each_group_once_where_first_used) {
  costed_system_t design("");
  IXMLDOMElementPtr parent = design.system.design_document->createElement("dsp");
  usage_item_add(parent, "cycle_usage", "proc_signal", 12);
  usage_item_add(parent, "memory_usage", "block0", -1);
  // The group already exists, so the item joins the first cycle_usage rather than opening another
  // after memory_usage. The values 0 and -1 are written like any other.
  usage_item_add(parent, "cycle_usage", "proc_parameter", 0);
  EXPECT_EQ(std::string(parent->Getxml()),
            "<dsp><cycle_usage><proc_signal>12</proc_signal><proc_parameter>0</proc_parameter></cycle_usage>"
            "<memory_usage><block0>-1</block0></memory_usage></dsp>");
}

// Chip A: two devices, the second without an execution order, over the signal budget together,
// and a net. Chip B: a serial transmitter and an MLOR transmitter the compiler inserted. Each
// chip's code takes 1.2 MB of the 2 MB shared code region.
class golden_report_test : public ::testing::Test {
 protected:
  golden_report_test()
      : design("unit x 2N\n"
               "dsp D1 gain role=x chip=a execution_order=0\n"
               "dsp D2 gain role=x chip=a\n"
               "dsp S1 transmitter_serial_port role=x chip=b channel_count=2 execution_order=1\n"
               "wire D1.out D2.in\n") {
    // Stands for a device that the compiler adds by itself: the report marks it system="true" and
    // counts it under sys. Its 4 channels appear as xfer_external.
    device_t& inserted = *design.system.mlor_send_create(4, "48000");
    inserted.property_set("execution_order", "0", "int", "");
    // dsps[1] is chip B, so the device shares that chip with S1.
    device_chip_set(inserted, design.unit("x").unit->dsps[1]);
    design.system.code_generator->device_ti_create(inserted);
    // The name is generated, so it is kept both as the key for the costs below and for the
    // expected text.
    inserted_name = inserted.name;

    // Both chips get the same costs of their own. 150000 units of code are reported as 1200000
    // bytes, 8 per unit, and two chips need 2400000 of the shared region, though each alone would
    // fit.
    for (const char* chip : {"x/A", "x/B"}) {
      design.cycles(chip) = costed_system_t::counters(10, 20, 1, 2, 3, 4);
      design.allocations(chip)["kernel"] = costed_system_t::allocation(100, {"seg_pmco"});
      design.allocations(chip)["code"] = costed_system_t::allocation(150000, {"s_dramco"});
    }
    // The two devices and the chip itself add up to 500 + 600 + 10 = 1110 signal cycles and 1000 +
    // 0 + 20 = 1020 parameter cycles on chip A.
    design.cycles("gain_D1") = costed_system_t::counters(500, 1000);
    design.cycles("gain_D2") = costed_system_t::counters(600, 0);
    design.cycles(inserted_name) = costed_system_t::counters(5, 0, 30, 3, 40, 4);
    design.allocations("gain_D1")["state"] = costed_system_t::allocation(10, {"seg_dmda"});
    design.allocations("gain_D2")["state"] = costed_system_t::allocation(5, {"seg_dmda"});
    // Net memory belongs to no device, so it shows only in the totals of chip A: block1 holds 40 +
    // 20 + 32 = 92, at 4 bytes per unit.
    design.allocations("C1")["net"] = costed_system_t::allocation(8, {"seg_net_dm"});
  }

  costed_system_t design;
  std::string inserted_name;
};

TEST_F(golden_report_test, writes_every_chip_and_device_and_reports_the_overflows) {
  const std::string inserted = inserted_name;
  // Totals list every region, with 0 where nothing is placed, while the chip's and the devices'
  // own blocks list just the regions they use.
  const std::string chip_totals_b_regions =
      "<memory_usage><block0>600</block0><block1>0</block1><external_SDRAM_code>1200000</external_SDRAM_code>"
      "<external_SDRAM_data>0</external_SDRAM_data><single_AEC_type_allowed_per_DSP>0</single_AEC_type_allowed_per_DSP>"
      "</memory_usage>";
  // The chip's own block puts both transfer counts before both overheads. The totals and devices
  // pair each count with its overhead, so the cycles() helper below cannot build this text.
  const std::string chip_own =
      "<cycle_usage><proc_signal>10</proc_signal><proc_parameter>20</proc_parameter>"
      "<xfer_ep_parameter>1</xfer_ep_parameter><xfer_ep_signal>3</xfer_ep_signal>"
      "<xfer_ep_parameter_oh>2</xfer_ep_parameter_oh><xfer_ep_signal_oh>4</xfer_ep_signal_oh></cycle_usage>"
      "<memory_usage><block0>600</block0><external_SDRAM_code>1200000</external_SDRAM_code></memory_usage>";
  // Takes its numbers in the same order as costed_system_t::counters(), so the values set in the
  // constructor can be carried over directly.
  const auto cycles = [](int s, int p, int q, int q_oh, int a, int a_oh) {
    return "<cycle_usage><proc_signal>" + std::to_string(s) + "</proc_signal><proc_parameter>" + std::to_string(p) +
           "</proc_parameter><xfer_ep_parameter>" + std::to_string(q) + "</xfer_ep_parameter><xfer_ep_parameter_oh>" +
           std::to_string(q_oh) + "</xfer_ep_parameter_oh><xfer_ep_signal>" + std::to_string(a) +
           "</xfer_ep_signal><xfer_ep_signal_oh>" + std::to_string(a_oh) + "</xfer_ep_signal_oh></cycle_usage>";
  };
  // Leaves channel_usage open on purpose: chip totals add xfer_klor before closing it, devices
  // close it at once.
  const auto channels = [](int serial, int external, int link) {
    return "<channel_usage><xfer_serial>" + std::to_string(serial) + "</xfer_serial><xfer_external>" +
           std::to_string(external) + "</xfer_external><xfer_link>" + std::to_string(link) + "</xfer_link>";
  };

  // Chip B's totals are its own counters plus those of the inserted device: 10 + 5 = 15, 1 + 30 =
  // 31, 2 + 3 = 5, 3 + 40 = 43, 4 + 4 = 8. S1 has no measured cost and still gets a block of
  // zeros, but no memory_usage. D2 shows execution_order -1 because it has none, and S1 with order
  // 1 is listed before the inserted device with order 0, so the list does not follow the execution
  // order.
  EXPECT_EQ(report_of(design, "x"),
            "<vorn vorn_ruid=\"x\">"
            "<dsp dsp_ruid=\"A\">" +
                chip_own +
                "<totals><memory_usage><block0>600</block0><block1>92</block1>"
                "<external_SDRAM_code>1200000</external_SDRAM_code><external_SDRAM_data>0</external_SDRAM_data>"
                "<single_AEC_type_allowed_per_DSP>0</single_AEC_type_allowed_per_DSP></memory_usage>"
                "<device_usage><user>2</user><sys>0</sys></device_usage>" +
                cycles(1110, 1020, 1, 2, 3, 4) + channels(0, 0, 0) + "<xfer_klor>0</xfer_klor></channel_usage></totals>" +
                "<device device_ruid=\"gain_D1 -rd\" execution_order=\"0\" system=\"false\">"
                "<memory_usage><block1>40</block1></memory_usage>" +
                cycles(500, 1000, 0, 0, 0, 0) + channels(0, 0, 0) + "</channel_usage></device>" +
                "<device device_ruid=\"gain_D2 -rd\" execution_order=\"-1\" system=\"false\">"
                "<memory_usage><block1>20</block1></memory_usage>" +
                cycles(600, 0, 0, 0, 0, 0) + channels(0, 0, 0) + "</channel_usage></device>" +
                "</dsp>"
                "<dsp dsp_ruid=\"B\">" +
                chip_own + "<totals>" + chip_totals_b_regions +
                "<device_usage><user>1</user><sys>1</sys></device_usage>" + cycles(15, 20, 31, 5, 43, 8) +
                channels(2, 4, 0) + "<xfer_klor>0</xfer_klor></channel_usage></totals>" +
                "<device device_ruid=\"transmitter_serial_port_S1 -rd\" execution_order=\"1\" system=\"false\">" +
                cycles(0, 0, 0, 0, 0, 0) + channels(2, 0, 0) + "</channel_usage></device>" +
                "<device device_ruid=\"" + inserted + " -c\" execution_order=\"0\" system=\"true\">" +
                cycles(5, 0, 30, 3, 40, 4) + channels(0, 4, 0) + "</channel_usage></device>" + "</dsp></vorn>");

  // An overflow is a message and not an exception, so the report above is still written in full.
  // The cycle error names the chip, the shared memory error the whole unit.
  EXPECT_THAT(design.messages(), ElementsAre("error: DSP processing cycles overflow (VORNs/x/chips/A)",
                                             "error: VORN 'x' DSP shared code memory overflow"));
  // The records keep what was measured.
  EXPECT_EQ(design.device("D1").device_ci_get()->memory_usage_get(), (region_usage_t{{"block1", 40}}));
  // dsp_cis[1] is chip B, and its record holds the totals with the devices added, not the chip's
  // own 10 and 20.
  EXPECT_EQ(design.unit("x").dsp_cis[1]->counters, costed_system_t::counters(15, 20, 31, 5, 43, 8));
}

}  // namespace

namespace {

TEST(resource_report, counts_the_klor_transfers_the_bus_keeps_per_chip) {
  costed_system_t design("unit x 2N\nunit y 2N\n");
  klor_bus_t bus(nullptr, "KLOR 1", {design.unit("x").unit.get(), design.unit("y").unit.get()});
  bus.channels_size(4);
  // Three transfers at index 1 become xfer_klor 3 for chip B; index 0 is left alone, so chip A
  // reports 0.
  bus.node_tables[design.unit("x").unit.get()].transfers[1].resize(3);
  design.cycles("x/A") = costed_system_t::counters(1, 2, 3, 4, 5, 6);
  report_of(design, "x");
  EXPECT_EQ(text_at(design, "resources/vorn/dsp[@dsp_ruid='A']/totals/channel_usage/xfer_klor"), "0");
  EXPECT_EQ(text_at(design, "resources/vorn/dsp[@dsp_ruid='B']/totals/channel_usage/xfer_klor"), "3");
  // A chip without devices: its totals are its own.
  EXPECT_EQ(text_at(design, "resources/vorn/dsp[@dsp_ruid='A']/totals/device_usage"), "00");
  // Six different single digits joined together check each value and the order of the elements at
  // once.
  EXPECT_EQ(text_at(design, "resources/vorn/dsp[@dsp_ruid='A']/totals/cycle_usage"), "123456");
  EXPECT_TRUE(design.messages().empty());
}

// In the second and third case the hook changes the design after its memory was allocated, so the
// report meets a region or an allocation that the placement never handled. It must stop with a
// text naming it rather than leave it out of the sums.
TEST(resource_report, bad_input_fails_with_its_text) {
  struct case_t {
    const char* name;
    const char* design;
    std::function<void(costed_system_t&)> allocated;
    const char* error;
  };
  const case_t cases[] = {
      {"a counted transfer device without its channel count",
       "unit x 2N\ndsp S1 transmitter_serial_port role=x chip=a\n", [](costed_system_t&) {},
       "properties_t - property channel_count does not exist"},
      {"a region without descriptor", "unit x 2N\n",
       [](costed_system_t& d) { d.unit("x").unit->dsps[0]->regions.try_emplace("block9", "block9"); },
       "No known region descriptor, 'block9'"},
      {"an allocation memory allocation never saw", "unit x 2N\n",
       [](costed_system_t& d) { d.allocations("x/A")["late"] = costed_system_t::allocation(1, {"seg_dmda"}); },
       "resource_report_write() -- allocation 'late' is not placed in memory"},
  };
  for (const case_t& c : cases) {
    // Built outside error_of(), so a design that cannot be set up is not mistaken for the expected
    // error.
    costed_system_t design(c.design);
    EXPECT_EQ(error_of([&] { report_of(design, "x", [&] { c.allocated(design); }); }), c.error) << c.name;
  }
}

}  // namespace
