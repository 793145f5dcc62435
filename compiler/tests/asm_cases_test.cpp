// Small device types written for one case each: the member hooks, skipped invocations and the
// failures of the instance-data and run-list emitters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pte/asm_algo_data.h"
#include "ox/pte/process_template.h"
#include "pte_fixture.h"
#include "strudel_fixture.h"

namespace {

using pte_test::costed_design_t;
using pte_test::error_of;

// A type with the structures given, a "props" without keys, and the files costing needs.
void type_write(const strudel_test::scratch_t& scratch, const std::string& type, const std::string& structures) {
  // The root element binds the prefix e, so the structures passed in may use e:item and
  // e:initialize, whose content is evaluated as an expression.
  scratch.write("devices/" + type + ".imp.xml",
                "<imp xmlns:e='" + strudel_test::expression_ns +
                    "'><device_type_implementation><structures><structure><name>props</name></structure>" +
                    structures + "</structures></device_type_implementation></imp>");
  // The types name no object or cost files, so the files must carry the default names: the plain
  // type name and the one with an underscore. Every script returns 1 and every segment file is
  // empty, which keeps costing out of the way of the case under test.
  for (const char* suffix : {"", "_"}) {
    scratch.write("devices/imp/cost_cyc/" + type + suffix + ".cyc.js", "function root_evaluate() { return 1; }");
    scratch.write("devices/imp/cost_mem/" + type + suffix + ".segs.xml", "<m><segments/></m>");
  }
}

// Segments with 6-byte words go on bus 1, program memory, and all others on bus 0. Each starts
// with no words used, at the base of its first region.
void segments_declare(ox::pte::dsp_ti_t& dsp) {
  for (const auto& [name, descriptor] : ox::pte::segment_descriptors_get())
    dsp.segments.segment_set({descriptor.word_bytes == 6 ? 1 : 0, name, 0, descriptor.regions.at(0)->base});
}

// A chip holding device X (and Y when the design has it), ready for its source.
struct chip_t {
  // The order matters: the objects are made first, then every device of the design is put on chip
  // 1, and only then is the chip prepared for generation. The segments come last and must be there
  // before instance_data runs.
  chip_t(const std::string& devices, const std::string& design)
      : d("unit u 2N\n" + design, "0", pte_test::data_environment(devices)) {
    d.objects_make();
    for (const auto& record : d.s.system.devices_get()) ox::pdd::device_chip_set(*record->device, &d.dsp("u", 1));
    dsp = d.dsp("u", 1).dsp_ti.get();
    dsp->generation_prepare();
    segments_declare(*dsp);
  }
  // The constructor of asm_algo_data_t does the writing, so its failures leave this method as
  // exceptions. The tests here drop the returned text and look at the error or at the state left
  // on the chip.
  std::string instance_data() {
    std::ostringstream out;
    ox::pte::asm_algo_data_t data(d.imp(), *dsp, out);
    return out.str();
  }
  costed_design_t d;
  // Not owned: it points into d and is valid only as long as d lives.
  ox::pte::dsp_ti_t* dsp;
};

// The item is an expression in which pfx is the device's symbol prefix. For device Z of type
// delayer it is "_delayer_Z_", so the line written is "call _delayer_Z_x;".
const std::string call = "<structure><name>process_invocation</name><member><name>c</name><type>void</type>"
                         "<length>1</length><e:item>\"call \" + pfx + \"x;\"</e:item></member></structure>";

TEST(asm_cases, the_skip_delay_member_and_a_type_without_invocation) {
  strudel_test::scratch_t scratch;
  type_write(scratch, "delayer",
             "<structure><name>data</name><member><name>skip_delay</name><segment>seg_algo_data_dm</segment>"
             "<count>2</count></member></structure>" + call);
  type_write(scratch, "passive", "<structure><name>data</name><member><name>w</name><segment>seg_dmda</segment>"
                                 "</member></structure>");
  // The passive device stands between the two delayers, so an index wrongly spent on it would
  // shift one of theirs.
  chip_t chip(scratch.folder("devices"), "dsp X delayer\ndsp Y passive\ndsp Z delayer");
  chip.instance_data();
  // The symbol is recorded although the member has no label element; the name skip_delay is
  // enough.
  EXPECT_EQ(chip.d.ti("X").skip_delay_symbol, "_delayer_X_skip_delay");
  EXPECT_EQ(chip.dsp->algo_count, 2);
  // The passive type gets no call and uses no index.
  std::ostringstream out;
  // The run lists count down from this number: with 2, X gets index 1 and Z gets index 0, the
  // values expected in r0 below.
  chip.dsp->algo_count = 2;
  ox::pte::run_lists_write(out, chip.d.imp(), *chip.dsp);
  const std::string text = out.str();
  // Only the text before the heading of the next list is kept, so a call found in a later list
  // cannot satisfy the checks on the first. The check for "passive" searches the whole text
  // instead.
  const std::string first = text.substr(0, text.find("audio 0, coefficients 1"));
  EXPECT_THAT(first, testing::HasSubstr("/* ---- delayer_X */\n  r0 = 1;"));
  EXPECT_THAT(first, testing::HasSubstr("/* ---- delayer_Z */\n  r0 = 0;"));
  EXPECT_THAT(first, testing::HasSubstr("  call _delayer_Z_x;\n"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("passive")));
}

TEST(asm_cases, failures) {
  struct row_t {
    const char* design;  // the devices on the chip
    std::string structures;  // of type "kind"
    const char* error;  // of the instance data, or of the run lists with "run lists: "
  };
  // The '@' marks where with_tcb puts the type name of the transfer control block.
  const std::string tcb_data = "<structure><name>data</name><member><name>tcb</name><type>@</type><count>2</count>"
                               "<segment>seg_tcb_dm</segment><label_array/></member></structure>";
  // Works on a copy of the template, puts the block type in place of '@' and appends a structure
  // of that same name holding the given members. Both names must agree for the member's type to be
  // found.
  auto with_tcb = [&](const std::string& tcb, const std::string& members) {
    std::string data = tcb_data;
    data.replace(data.find('@'), 1, tcb);
    return data + "<structure><name>" + tcb + "</name>" + members + "</structure>";
  };
  const std::string ii = "<member><name>ii</name><segment>seg_tcb_dm</segment><initialize>0</initialize></member>";
  // Some rows depend on small details. Ports 5 and 0 lie just outside the range 1 to 4. In the row
  // with the type "empty", w is variable 0 and the empty structure adds none, so the label of e
  // refers to position 1, one past the end. The link port block declares only jj, so the lookup of
  // its ii symbol fails. The external port block has no count, so there is no iteration index to
  // ask for.
  const row_t rows[] = {
      {"dsp X kind", "<structure><name>data</name><member><name>m</name><segment>seg_dmda</segment><extern>1</extern>"
                  "</member></structure>",
       "device kind_X: extern requested at '_kind_X_m' with no label"},
      {"dsp X kind", "<structure><name>data</name><member><name>m</name><segment>seg_dmda</segment>"
                  "<segment2>seg_dmda</segment2></member></structure>",
       "device kind_X: Unmapped segment 'kind_X_m' not resolved in design"},
      {"dsp X kind", "<structure><name>data</name><member><name>w</name><segment>seg_dmda</segment></member>"
                  "<member><name>e</name><type>empty</type><segment>seg_dmda</segment><label/></member></structure>"
                  "<structure><name>empty</name></structure>",
       "device kind_X: asm_algo_data_t::process_algo() -- label '_kind_X_e' reference (1) out-of-range"},
      {"dsp X kind", "<structure><name>data</name><member><name>m</name><segment>seg_buffer_dm</segment></member>"
                  "</structure>",
       "device kind_X: No segment, 'seg_buffer_dm'"},
      {"dsp X kind", with_tcb("receiver_serial_port_tcb", ii), "device kind_X: kind_X algo does not have 'port' property"},
      {"dsp X kind port:int=5", with_tcb("receiver_serial_port_tcb", ii),
       "device kind_X: kind_X algo has 'port' 5, no serial port from 1 to 4"},
      {"dsp X kind port:int=0", with_tcb("transmitter_serial_port_tcb", ii),
       "device kind_X: kind_X algo has 'port' 0, no serial port from 1 to 4"},
      {"dsp X kind", with_tcb("transmitter_link_port_tcb", "<member><name>jj</name><segment>seg_tcb_dm</segment>"
                                                        "<initialize>0</initialize></member>"),
       "device kind_X: var_list_t::find() -- could not find '_kind_X_tcb_0_ii'\n"},
      {"dsp X receiver_link_port port:int=3 channel_count:int=1", "", nullptr},
      {"dsp X kind", "<structure><name>data</name><member><name>tcb</name><type>receiver_external_port_tcb</type>"
                  "<segment>seg_tcb_dm</segment></member></structure>"
                  "<structure><name>receiver_external_port_tcb</name>" + ii + "</structure>",
       "device kind_X: index_get() -- no variable of iteration of order '0'"},
      // A value written as it evaluated must stay one operand, whatever text the design gave.
      {"dsp X kind target:string=x;.global_evil", "<structure><name>data</name><member><name>m</name><type>pointer</type>"
                  "<segment>seg_dmda</segment><e:initialize>target</e:initialize><label/></member></structure>",
       "device kind_X: initial value 'x;.global_evil' of member 'm' is no assembler operand"},
      {"dsp X kind doppelgang=g instance=2\ndsp Y kind doppelgang=g instance=1",
       "<structure><name>algo_info</name></structure><structure><name>data</name><member><name>m</name>"
       "<segment>seg_dmda</segment></member></structure>",
       "device kind_X: asm_algo_data_t::process_algo() -- has no labels generated"},
  };
  for (const auto& row : rows) {
    strudel_test::scratch_t scratch;
    // Rows without structures write nothing here, because their type already exists in the data
    // set.
    if (!row.structures.empty()) type_write(scratch, "kind", row.structures);
    // A case without structures uses a type of the data set.
    const std::string devices = row.structures.empty() ? pte_test::data_folder("devices/") : scratch.folder("devices");
    chip_t chip(devices, row.design);
    // The chip's constructor has just declared every known segment, so the removal must come after
    // it and before the instance data is written. Only the row that uses this segment notices.
    chip.dsp->segments.segments.erase("seg_buffer_dm");  // a segment the architecture did not declare
    const std::string error = error_of([&] { chip.instance_data(); });
    // A null error stands for the link port row, whose message is given here. Its port 3 is
    // refused because link slots end at 2, while a serial port could be 3.
    const std::string expected =
        row.error ? row.error : "device receiver_link_port_X: receiver_link_port_X algo has 'port' 3, no link slot from 1 to 2";
    EXPECT_EQ(error, expected) << row.design;
  }
}

TEST(asm_cases, invocation_failures) {
  strudel_test::scratch_t scratch;
  type_write(scratch, "t",
             "<structure><name>data</name><member><name>m</name><segment>seg_dmda</segment><label/></member></structure>"
             "<structure><name>algo_info</name><member><name>a</name><segment>seg_dmda</segment><label/></member>"
             "</structure>" + call);
  // The invocation member of this type has type int and no item to write, so looking up that type
  // is what fails.
  type_write(scratch, "odd", "<structure><name>data</name><member><name>m</name><segment>seg_dmda</segment></member>"
                             "</structure><structure><name>process_invocation</name><member><name>c</name>"
                             "<type>int</type><length>1</length></member></structure>");
  // The design is built directly and not through chip_t, which would place every device on the
  // chip; the first failure needs D to be on none.
  costed_design_t d("unit u 2N\ndsp D t doppelgang=g instance=2\ndsp O odd", "0",
                    pte_test::data_environment(scratch.folder("devices")));
  d.objects_make();
  ox::pte::dsp_ti_t& dsp = *d.dsp("u", 1).dsp_ti;
  segments_declare(dsp);
  std::ostringstream out;
  // Device D is instance 2 of its group and has not been placed, so the call fails before any
  // search for its partner.
  EXPECT_EQ(error_of([&] { ox::pte::invocation_write(out, d.imp(), dsp, d.ti("D"), 0, 0, 0); }),
            "invocation for 't_D' failed: doppelganger t_D is on no DSP");
  // Once D is on the chip, the same call gets one step further and misses instance 1, which the
  // design does not contain.
  ox::pdd::device_chip_set(d.device("D"), &d.dsp("u", 1));
  EXPECT_EQ(error_of([&] { ox::pte::invocation_write(out, d.imp(), dsp, d.ti("D"), 0, 0, 0); }),
            "invocation for 't_D' failed: Doppelganger found but not instance '1' device");
  // Device O was never placed either, yet the error concerns only its type: the demand to be on a
  // chip shows up here for the doppelganger alone.
  EXPECT_EQ(error_of([&] { ox::pte::invocation_write(out, d.imp(), dsp, d.ti("O"), 0, 0, 0); }),
            "invocation for 'odd_O' failed: strudel::scope_t::type_get() -- no type, 'int'");
}

}  // namespace
