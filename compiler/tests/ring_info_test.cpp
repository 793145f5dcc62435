// The "ring_info" element of a unit's configuration, written from hand-made bundles over a placed
// design, with and without the code generator's symbols.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/pdd/unit_outputs.h"
#include "ring_fixture.h"
#include "support/recording_code_generator.h"

namespace {

using namespace ox::pdd;
using pdd_test::placed_system_t;

// Units A and B; A sends from chips A and B, B receives on chips A and C.
const char* const design =
    "unit A\nunit B\n"
    "dsp T0 transmitter_link_port role=A chip=A\n"
    "dsp T0b transmitter_link_port role=A chip=A\n"
    "dsp T1 transmitter_link_port role=A chip=B\n"
    "dsp RA receiver_link_port role=A chip=A\n"
    "dsp RB1 receiver_link_port role=B chip=C\n"
    "dsp RB2 receiver_link_port role=B chip=C\n"
    "dsp F transmitter_link_port role=B chip=C\n"
    "dsp M transmitter_external_port role=B chip=C\n"
    "dsp X receiver_external_port role=B chip=E\n"
    "dsp D delay_vector role=B chip=C\n"
    "dsp TC transmitter_link_port role=A chip=C\n";

// Fixture that hands ring_info_annotate hand-made bundles and compares the XML it appends. The
// record is shared with the generator, so a test can set how annotations are answered and read
// back which calls were made.
class ring_info : public ::testing::Test {
 protected:
  // Each device gets its generator object here, because annotation_get throws for a device that
  // has none. The calls are cleared afterwards, so the log a test sees holds only what writing the
  // element caused.
  ring_info() : s(design), record(std::make_shared<pdd_test::code_generator_record_t>()) {
    generator = pdd_test::recording_factory(record)(properties_t(), nullptr);
    for (const auto& device : s.system.devices) generator->device_ti_create(*device->device);
    record->calls.clear();
  }

  device_t* d(const char* ruid) { return &s.device(ruid); }

  // Every call starts from a new, empty element of the design's document, so one test can write
  // the same bundle several times without the results mixing.
  std::string write(const mlor_bundle_t& bundle, bool annotate) {
    IXMLDOMElementPtr element = s.system.design_document->createElement("ring_info");
    ring_info_annotate(bundle, generator.get(), annotate, element);
    return std::string(element->Getxml());
  }

  // Each annotation writes <tcb kind=".."/>; the device named by missing has none of its kind.
  void symbols(const std::string& missing = std::string()) {
    // The callback stays in the record after this function returns, so it holds its own copy of
    // the name. Returning false stands for a device without an annotation; with the default empty
    // name no device is refused.
    record->annotate = [missing](const device_t& device, std::int32_t kind, IXMLDOMElement* element) {
      if (device.ruid == missing) return false;
      IXMLDOMElementPtr tcb = element->GetownerDocument()->createElement("tcb");
      tcb->setAttribute("kind", _variant_t(std::to_string(kind).c_str()));
      element->appendChild(tcb);
      return true;
    };
  }

  placed_system_t s;
  std::shared_ptr<pdd_test::code_generator_record_t> record;
  code_generator_slot_t generator;
};

TEST_F(ring_info, groups_by_transmitting_and_receiving_unit_and_dsp) {
  mlor_bundle_t bundle;
  bundle.redundant = true;
  // Under one transmitter: two receivers on B/2, then one on A/0; blinks come A/0, B/2, B/2.
  bundle.transmissions.push_back(
      {d("T0"), {{d("RB1"), d("F"), d("M"), d("X"), d("D")}, {d("RB2")}, {d("RA")}}});
  // T0b sits on the same unit and chip as T0, so it joins that bundle instead of opening a second
  // one, and with no receivers it adds no blink. RB1 and RB2 share chip C (dsp 2) but still get
  // one blink each, because each carries its own relay and external devices.
  bundle.transmissions.push_back({d("T0b"), {}});
  EXPECT_EQ(
      write(bundle, false),
      "<ring_info redundant=\"true\">"
      "<bundle vorn=\"A\" dsp=\"0\">"
      "<transmitter_link_port ruid=\"T0\"/><transmitter_link_port ruid=\"T0b\"/>"
      "<blink vorn=\"A\" dsp=\"0\"><receiver_link_port ruid=\"RA\"/></blink>"
      "<blink vorn=\"B\" dsp=\"2\"><receiver_link_port ruid=\"RB1\"/><transmitter_link_port ruid=\"F\"/>"
      "<transmitter_external_port ruid=\"M\"/><receiver_external_port ruid=\"X\" dsp=\"4\"/>"
      "<delay ruid=\"D\"/></blink>"
      "<blink vorn=\"B\" dsp=\"2\"><receiver_link_port ruid=\"RB2\"/></blink>"
      "</bundle></ring_info>");
  // The generator is passed in even here, so the empty log shows that the annotate flag alone
  // decides whether it is asked.
  EXPECT_THAT(record->calls, testing::IsEmpty());
}

TEST_F(ring_info, annotating_adds_the_symbols_of_each_kind) {
  symbols();
  mlor_bundle_t bundle;
  // T1 on chip B is added before T0 on chip A, yet the expected text has dsp 0 first: bundles come
  // in chip order, not in the order of the transmissions.
  bundle.transmissions.push_back({d("T1"), {{d("RB1"), d("F"), d("M"), d("X"), d("D")}}});
  bundle.transmissions.push_back({d("T0"), {{d("RA")}}});
  EXPECT_EQ(write(bundle, true),
            "<ring_info redundant=\"false\">"
            "<bundle vorn=\"A\" dsp=\"0\"><transmitter_link_port ruid=\"T0\"><tcb "
            "kind=\"3\"/></transmitter_link_port>"
            "<blink vorn=\"A\" dsp=\"0\"><receiver_link_port ruid=\"RA\"><tcb "
            "kind=\"2\"/></receiver_link_port></blink>"
            "</bundle>"
            "<bundle vorn=\"A\" dsp=\"1\"><transmitter_link_port ruid=\"T1\"><tcb "
            "kind=\"3\"/></transmitter_link_port>"
            "<blink vorn=\"B\" dsp=\"2\">"
            "<receiver_link_port ruid=\"RB1\"><tcb kind=\"2\"/></receiver_link_port>"
            "<transmitter_link_port ruid=\"F\"><tcb kind=\"3\"/></transmitter_link_port>"
            "<transmitter_external_port ruid=\"M\"><tcb kind=\"1\"/></transmitter_external_port>"
            "<receiver_external_port ruid=\"X\" dsp=\"4\"><tcb kind=\"0\"/></receiver_external_port>"
            "<delay ruid=\"D\"><tcb kind=\"4\"/></delay>"
            "</blink></bundle></ring_info>");
  // The calls follow the order of the written elements. The number is the annotation kind: 0 for
  // the receiver external port, 1 for the transmitter external port, 2 for a link receiver, 3 for
  // a link transmitter and 4 for the delay.
  EXPECT_THAT(record->calls,
              testing::ElementsAre(
                  "annotation_get transmitter_link_port_T0 3", "annotation_get receiver_link_port_RA 2",
                  "annotation_get transmitter_link_port_T1 3", "annotation_get receiver_link_port_RB1 2",
                  "annotation_get transmitter_link_port_F 3", "annotation_get transmitter_external_port_M 1",
                  "annotation_get receiver_external_port_X 0", "annotation_get delay_vector_D 4"));
}

TEST_F(ring_info, a_missing_annotation_names_its_kind) {
  mlor_bundle_t bundle;
  bundle.transmissions.push_back({d("T0"), {{d("RB1"), d("F"), d("M"), d("X"), d("D")}}});
  // T0 and F are both asked for kind 3, but their messages differ: the bundle's own transmitter
  // reports lp_tcb_symbols_tx and the relay inside a blink reports tcb_symbols_lp_tx.
  const struct {
    const char* missing;
    const char* text;
  } cases[] = {
      {"T0", "pte::annotation_get failure: lp_tcb_symbols_tx not available"},
      {"RB1", "pte::annotation_get failure: tcb_symbols_lp_rx not available"},
      {"F", "pte::annotation_get failure: tcb_symbols_lp_tx not available"},
      {"M", "pte::annotation_get failure: tcb_symbols_ep_tx not available"},
      {"X", "pte::annotation_get failure: tcb_symbols_ep_rx not available"},
      {"D", "pte::annotation_get failure: skip_delay_symbol not available"},
  };
  for (const auto& c : cases) {
    symbols(c.missing);
    try {
      write(bundle, true);
      ADD_FAILURE() << c.missing << ": no exception";
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), c.text) << c.missing;
    }
  }
  // The code generator's own failure goes through.
  generator->device_ti_destroy(s.device("D"));
  // Replaces the callback of the last row, which still refused D. Now no annotation is missing,
  // and the error can only come from D having no generator object.
  symbols();
  try {
    write(bundle, true);
    ADD_FAILURE() << "no exception";
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "pte_imp_t::annotation_get() -- no device_ti_t object");
  }
}

TEST_F(ring_info, devices_off_the_ring_chips_are_named_before_anything_is_written) {
  // Chip numbers start at 1, so 7 is chip G, one past the last that a receiver may use. The unit
  // is set because the expected message gives the device's path through unit B.
  ox::pdd::dsp_t seventh(7);
  seventh.unit = s.system.role_find("B")->unit.get();
  device_t& far = s.device("RB2");
  // Kept so that the real chip can be put back between rows and at the end.
  dsp_t* const placed = far.dsp;
  const struct {
    const char* what;
    mlor_transmission_t transmission;
    bool seventh;
    const char* text;
  } cases[] = {
      {"transmitter on chip C",
       {d("TC"), {}},
       false,
       "ring_info: transmitter VORNs/A/chips/C/transmitter_link_port_TC is not on DSP A or B"},
      {"receiver beyond the sixth chip",
       {d("T0"), {{d("RB2")}}},
       true,
       "ring_info: receiver VORNs/B/chips/G/receiver_link_port_RB2 is not on DSPs A to F"},
      {"receiver on no chip", {d("T0"), {{d("RB2")}}}, false, nullptr},
  };
  for (const auto& c : cases) {
    // The row picks the chip for RB2: the made-up seventh, or its own. A row without a text is the
    // case of no chip at all, which the next line sets.
    far.dsp = c.seventh ? &seventh : placed;
    if (!c.text) far.dsp = nullptr;
    mlor_bundle_t bundle;
    bundle.transmissions.push_back(c.transmission);
    IXMLDOMElementPtr element = s.system.design_document->createElement("ring_info");
    try {
      ring_info_annotate(bundle, generator.get(), false, element);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), c.text ? c.text : "ring_info: device receiver_link_port_RB2 is on no DSP")
          << c.what;
    }
    // Still empty after the exception, so the positions are checked before the first child is
    // appended. Writing while checking would leave half an element behind.
    EXPECT_EQ(std::string(element->Getxml()), "<ring_info/>") << c.what;
  }
  // The seventh chip is a local of this test, while the design lives on until the fixture is torn
  // down; without this the device could keep a pointer to a chip that is gone.
  far.dsp = placed;
}

}  // namespace
