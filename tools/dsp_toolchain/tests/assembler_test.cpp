/*
 * Runs assembler source through assemble and compares the result as text, through object_write, so
 * one string covers segments, words, symbols and references together. The same sample source
 * serves three tests: its exact object, the same source with CR LF line ends, and a round trip
 * through objects_read. The other tests cover the message for each rejected input and the memory
 * cost file made from an assembled object.
 */
#include "dsp_tools/assembler.h"

#include "dsp_tools/memory_cost.h"
#include "tool_fixture.h"

namespace {

using dsp_test::error_of;
using dsp_tools::assemble;
using dsp_tools::object_write;

// The generated dialect after preprocessing: net labels and buffers, an initialised group spread
// over lines, a pointer table, a reopened segment, run-list code with a label in front.
const char* const generated =
    ".segment /dm seg_n0dm;\n"                   // 1
    "\n"                                         // 2
    "_src_out_0:\n"                              // 3
    "_dst_in_1:\n"                               // 4
    ".global _feed_0;\n"                         // 5
    ".var _feed_0[ 4 ];\n"                       // 6
    ".endseg;\n"                                 // 7
    ".segment /dm seg_addm;\n"                   // 8
    ".extern _sample_rate;\n"                    // 9
    "_gain1_data:\n"                             // 10
    "  .var _gain1_data_level[ 4 ] =\n"          // 11
    "    0.500000,  \n"                          // 12
    "    -3,\n"                                  // 13
    "    _feed_0 + 3;  \n"                       // 14
    "  .var    _tcb_ptr[ 2 ] = \n"               // 15
    "    0x10, \n"                               // 16
    "    _sample_rate; \n"                       // 17
    ".endseg;\n"                                 // 18
    ".segment /pm seg_rl00;\n"                   // 19
    "  r0 = dm(_gain1_data_level);\n"            // 20
    "_next:  call _gain_process\n    (db);\n"    // 21, 22
    ".endseg;\n"                                 // 23
    ".segment /dm seg_addm;\n"                   // 24
    ".var _late;\n"                              // 25
    ".endseg;\n";                                // 26

// A label takes the offset of the next free word and uses none itself, so _src_out_0, _dst_in_1
// and _feed_0 all sit at 0. A reopened segment continues where it stopped: seg_addm has 4 + 2
// words when _late arrives, so _late gets offset 6 and the total is 7. Missing initial values
// become space: three values for four words leave "space 3 1".
TEST(assembler, generated_dialect_gives_the_object_text) {
  EXPECT_EQ(object_write(assemble(generated, "A.is")),
            "object A.is\n"
            "segment seg_n0dm dm 4\n"
            "space 0 4\n"
            "segment seg_addm dm 7\n"
            "data 0 0.500000\n"
            "data 1 -3\n"
            "data 2 _feed_0+3\n"
            "space 3 1\n"
            "data 4 0x10\n"
            "data 5 _sample_rate\n"
            "space 6 1\n"
            "segment seg_rl00 pm 2\n"
            "code 0 r0 = dm(_gain1_data_level);\n"
            "code 1 call _gain_process (db);\n"
            "symbol _src_out_0 seg_n0dm 0 local\n"
            "symbol _dst_in_1 seg_n0dm 0 local\n"
            "symbol _feed_0 seg_n0dm 0 global\n"
            "symbol _gain1_data seg_addm 0 local\n"
            "symbol _gain1_data_level seg_addm 0 local\n"
            "symbol _tcb_ptr seg_addm 4 local\n"
            "symbol _next seg_rl00 1 local\n"
            "symbol _late seg_addm 6 local\n"
            "extern _sample_rate\n"
            "reference _feed_0 seg_addm 2 11\n"
            "reference _sample_rate seg_addm 5 15\n"
            "reference _gain1_data_level seg_rl00 0 20\n"
            "reference _gain_process seg_rl00 1 21\n"
            "end\n");
}

TEST(assembler, crlf_lines_give_the_same_object) {
  std::string crlf;
  // Every newline gets a carriage return in front, including those inside the initialiser list and
  // the split call, where a stray one would end up in the value or instruction text.
  for (const char* c = generated; *c; ++c) crlf += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
  EXPECT_EQ(object_write(assemble(crlf, "A.is")), object_write(assemble(generated, "A.is")));
}

TEST(assembler, objects_read_back_as_written) {
  const std::string text = object_write(assemble(generated, "A.is"));
  // Two objects joined end to end are read as one library file, so each needs its own closing
  // "end".
  const auto objects = dsp_tools::objects_read(text + text, "two.lib");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(object_write(objects[1]), text);
  EXPECT_EQ(objects[1].line, 29);
  EXPECT_EQ(objects[1].references[3].line, 55);
}

TEST(assembler, rejected_inputs_name_file_and_line) {
  // Errors known only at the end point back to their cause: an open segment to its .segment line,
  // an undefined global to its .global line. A bad initial value is reported on its own line (4),
  // but a wrong number of values on the line of the .var. The limit is 16777216 words (0x1000000):
  // one variable may fill it exactly, the next word fails, and a size of 0x1000001 is refused at
  // once.
  const std::pair<std::string, std::string> cases[] = {
      {".var x;\n", "P.is:1: .var outside a segment"},
      {"\nx:\n", "P.is:2: label outside a segment"},
      {"nop;\n", "P.is:1: instruction outside a segment"},
      {";\n", "P.is:1: empty statement"},
      {".endseg;\n", "P.is:1: .endseg without a segment"},
      {".segment /dm a;\n.segment /dm b;\n", "P.is:2: segment 'b' begins inside segment 'a' of line 1"},
      {".segment /dm a;\n.var x;\n", "P.is:1: segment 'a' not ended by .endseg"},
      {".segment /dm a;\n.endseg;\n.segment /pm a;\n", "P.is:3: segment 'a' reopened on the other bus"},
      {".segment /dm seg_net_dm;\n", "P.is:1: segment name 'seg_net_dm' is longer than 8 characters"},
      {".segment a;\n", "P.is:1: malformed .segment"},
      {".segment /dm a;\n.var x[ 2 ] = 1, 2, 3;\n", "P.is:2: 3 initial values for 2 words of 'x'"},
      {".segment /dm a;\n.var x = 1, 2;\n", "P.is:2: 2 initial values for 1 word of 'x' (no size given)"},
      {".segment /dm a;\n.var x;\nx:\n", "P.is:3: 'x' already defined at line 2"},
      {".global g;\n.segment /dm a;\n.var x;\n.endseg;\n", "P.is:1: 'g' is declared .global but not defined"},
      {".segment /dm a;\nr0 = 1;\n", "P.is:2: instruction in data-memory segment 'a'"},
      {".segment /pm a;\nnop\n.endseg\n", "P.is:2: statement not ended by ';'"},
      {".segment /dm a;\n.var x[ 3 ] =\n  1,\n  bad value;\n", "P.is:4: bad initial value 'bad value'"},
      {".segment /dm a;\n.var x = 4294967296;\n", "P.is:2: bad initial value '4294967296'"},
      {".segment /dm a;\n.var x = 1,;\n", "P.is:2: bad initial value ''"},
      {".segment /dm a;\n.var 1x;\n", "P.is:2: malformed .var"},
      {".segment /dm a;\n.var x[ 0x1000001 ];\n", "P.is:2: bad size '0x1000001' of 'x'"},
      {".segment /dm a;\n.var x[ 16777216 ];\n.var y;\n", "P.is:3: segment 'a' holds more than 16777216 words"},
      {".segment /dm a;\n.align 2;\n", "P.is:2: unknown directive '.align'"},
      {".global a b;\n", "P.is:1: malformed .global"},
      {"#define a b\n", "P.is:1: preprocessor directive in assembler input"},
      {".segment /pm a;\nr0 = \xc3\xa9;\n", "P.is:2: invalid character 0xc3"},
      {"/* open\n", "P.is:1: unterminated comment"},
  };
  for (const auto& [in, message] : cases)
    EXPECT_EQ(error_of([&in = in] { assemble(in, "P.is"); }), message) << in;
}

// The length counts words, not bytes, so twelve words of four bytes give 12. The bus alone does
// not settle the word size: seg_adpm is program memory but holds data and gets 4, while the two
// segments with instructions get 6. Both names are declared .extern and neither is used by a word,
// yet only _ox_fir is listed, so the list comes from the declarations and leaves _sample_rate out.
TEST(assembler, memory_cost_file_lists_words_per_segment_and_library_references) {
  const auto object = assemble(
      ".extern _ox_fir;\n.extern _sample_rate;\n"
      ".segment /pm seg_adpm;\n.var c[ 12 ];\n.endseg;\n"
      ".segment /pm seg_rl00;\nnop;\n.endseg;\n"
      ".segment /pm seg_rth;\nnop;\nnop;\n.endseg;\n"
      ".segment /dm seg_heap;\n.var h[ 256 ];\n.endseg;\n"
      ".segment /dm s_dramin;\n.var d[ 2 ];\n.endseg;\n",
      "gain.is");
  EXPECT_EQ(dsp_tools::memory_cost_write(object),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<object_memory>\n"
            "  <segments>\n"
            "    <segment name=\"seg_adpm\" word_size=\"4\" length=\"12\" address=\"0\" block=\"0\"/>\n"
            "    <segment name=\"seg_rl00\" word_size=\"6\" length=\"1\" address=\"0\" block=\"0\"/>\n"
            "    <segment name=\"seg_rth\" word_size=\"6\" length=\"2\" address=\"0\" block=\"0\"/>\n"
            "    <segment name=\"seg_heap\" word_size=\"4\" length=\"256\" address=\"0\" block=\"1\"/>\n"
            "    <segment name=\"s_dramin\" word_size=\"8\" length=\"2\" address=\"0\" block=\"2\"/>\n"
            "  </segments>\n"
            "  <external_references>\n"
            "    <external_reference name=\"_ox_fir\"/>\n"
            "  </external_references>\n"
            "</object_memory>\n");
}

}  // namespace
