/*
 * Feeds damaged object text to objects_read and expects one exact message for each, then checks
 * value_parse on accepted and refused spellings. The two belong together, because the reader also
 * checks the values in data records. The damaged texts mostly differ in a single record, so each
 * message can be traced to one rule.
 */
#include "dsp_tools/object.h"

#include "tool_fixture.h"

namespace {

using dsp_test::error_of;

// Objects reach the linker from files, so anything the assembler would not have written is refused.
TEST(object_reader, damaged_objects_name_file_and_line) {
  const std::string head = "object x.is\nsegment a pm 2\n";
  // References are checked in both directions: a word that names _f without a record fails, and so
  // does a record for a word that does not name it. Word 2 is already outside, since the last word
  // is 1. The value _x+0x3 is refused although value_parse takes a hexadecimal offset, because the
  // assembler would have written _x+3.
  const std::pair<std::string, std::string> cases[] = {
      {"junk\n", "x.obj:1: expected 'object'"},
      {head + "code 0 nop;\ncode 1 nop;\n", "x.obj:4: object not closed by 'end'"},
      {head + "code 0 nop;\nend\n", "x.obj:4: segment 'a' holds 1 of 2 words"},
      {head + "code 1 nop;\n", "x.obj:3: word 1 out of order"},
      {head + "space 0 3\n", "x.obj:3: more words than segment 'a' holds"},
      {head + "space 0 0\n", "x.obj:3: empty space"},
      {head + "data 0 _x+0x3\n", "x.obj:3: bad value '_x+0x3'"},
      {"object x.is\nsegment a dm 1\ncode 0 nop;\n", "x.obj:3: instruction in data-memory segment 'a'"},
      {head + "code 0 call _f;\ncode 1 nop;\nend\n", "x.obj:5: reference records do not match the words of the object"},
      {head + "code 0 nop;\ncode 1 nop;\nreference _f a 1 7\nend\n",
       "x.obj:6: reference records do not match the words of the object"},
      {head + "code 0 nop;\ncode 1 nop;\nreference _f a 2 7\n", "x.obj:5: reference outside segment 'a'"},
      {head + "code 0 nop;\ncode 1 nop;\nsymbol s b 0 local\n", "x.obj:5: unknown segment 'b'"},
      {head + "code 0 nop;\ncode 1 nop;\nsymbol s a 3 local\n", "x.obj:5: bad number '3'"},
      {head + "code 0 nop;\ncode 1 nop;\nsymbol s a 0 weak\n", "x.obj:5: bad binding 'weak'"},
      {head + "code 0 nop;\ncode 1 nop;\nsymbol s a 0 local\nsymbol s a 1 local\n", "x.obj:6: symbol 's' listed twice"},
      {head + "code 0 nop;\ncode 1 nop;\nsymbol s a 0\n", "x.obj:5: truncated record"},
      {head + "code 0 nop;\ncode 1 nop;\nextern e f\n", "x.obj:5: malformed record"},
      {"object x.is\nsegment a dm 99999999\n", "x.obj:2: bad number '99999999'"},
      {"object x.is\nsegment seg_run_list dm 0\n", "x.obj:2: segment name 'seg_run_list' is longer than 8 characters"},
      {"object x.is\nsegment a dm 0\nsegment a dm 0\n", "x.obj:3: segment 'a' listed twice"},
      {"object x.is\nsegment a xm 0\n", "x.obj:2: bad bus 'xm'"},
      {"object x.is\nspace 0 1\n", "x.obj:2: 'space' outside a segment"},
      {"object x.is\nwhat\n", "x.obj:2: unknown record 'what'"},
  };
  for (const auto& [in, message] : cases)
    EXPECT_EQ(error_of([&in = in] { dsp_tools::objects_read(in, "x.obj"); }), message) << in;
}

TEST(object_reader, values_take_numbers_and_symbols_with_offsets) {
  // A word may be read as signed or unsigned, so the range runs from -2147483648 to 4294967295.
  // Plain numbers keep their spelling, while a symbol's offset loses its blanks and turns decimal:
  // "_x-0x10" becomes "_x-16".
  const std::pair<const char*, const char*> accepted[] = {
      {"0", "0"}, {"-2147483648", "-2147483648"}, {"4294967295", "4294967295"}, {"0x7fffffff", "0x7fffffff"},
      {"-0.500000", "-0.500000"}, {"1e-3", "1e-3"}, {"48000.", "48000."}, {"_x", "_x"}, {"_x + 3", "_x+3"},
      {"_x-0x10", "_x-16"},
  };
  for (const auto& [in, text] : accepted) {
    dsp_tools::value_t value;
    ASSERT_TRUE(dsp_tools::value_parse(in, value)) << in;
    EXPECT_EQ(value.text, text);
  }
  // One step past either end of the range fails, as does a number that stops early. A point needs
  // a digit before it, though "48000." needs none after.
  for (const char* in : {"", "-", "0x", "1.5e", "4294967296", "-2147483649", "_x+", "_x*2", "1 2", ".5"}) {
    dsp_tools::value_t value;
    EXPECT_FALSE(dsp_tools::value_parse(in, value)) << in;
  }
}

}  // namespace
