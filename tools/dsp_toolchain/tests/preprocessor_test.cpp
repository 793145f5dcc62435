/*
 * Runs small sources through preprocess and compares the whole output, or the exact message where
 * the input is refused. Output lines must match input lines one to one, so later messages still
 * point at the right source line. Two generated inputs reach the limits on macro nesting and on
 * line length.
 */
#include "dsp_tools/preprocessor.h"

#include "tool_fixture.h"

namespace {

using dsp_test::error_of;
using dsp_tools::preprocess;

struct pp_case_t {
  const char* what;
  std::string in;
  std::string out;
};

TEST(preprocessor, accepted_inputs) {
  // A comment becomes one blank but keeps its newlines, and a #define leaves an empty line, so the
  // line count does not change.
  const pp_case_t cases[] = {
      {"comments leave their line ends", "a /* x\ny */ b\nc // d\n/**/e\n", "a  \n b\nc \n e\n"},
      {"a define replaces whole words after it", "seg_long\n#define seg_long  seg_l\n.segment /dm seg_long;\nseg_longer x_seg_long\n",
       "seg_long\n\n.segment /dm seg_l;\nseg_longer x_seg_long\n"},
      {"CR LF lines", "#define A 1\r\nA+A\r\n", "\n1+1\n"},
      {"replacements are scanned again", "#define A B+1\n#define B 2\nA\n", "\n\n2+1\n"},
      {"a macro stays inside its own replacement", "#define A A+1\nA\n", "\nA+1\n"},
      {"numbers are no names", "#define x1 9\n0x1 x1 1e1\n", "\n0x1 9 1e1\n"},
      {"an identical redefinition and a blank-indented directive", "#define A 1\n  #  define A 1\nA\n", "\n\n1\n"},
      {"an empty replacement", "#define E\na E b\n", "\na  b\n"},
      {"the last line gets its line end", "x", "x\n"},
      {"comment text is not checked", "/* \x01 */x\n", " x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(preprocess(c.in, "P.asm"), c.out) << c.what;
}

TEST(preprocessor, rejected_inputs_name_file_and_line) {
  std::string deep;
  for (int k = 0; k < 70; ++k) deep += "#define m" + std::to_string(k) + " m" + std::to_string(k + 1) + "\n";
  // Each macro holds the one before it twice, so a19 would grow to 2^19 = 524288 copies of x. The
  // nesting is only 20 deep, which leaves the length limit to stop it.
  std::string wide = "#define a0 x\n";
  for (int k = 1; k < 20; ++k)
    wide += "#define a" + std::to_string(k) + " a" + std::to_string(k - 1) + " a" + std::to_string(k - 1) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"a\n#include \"x.h\"\n", "P.asm:2: unknown directive '#include'"},
      {"#\n", "P.asm:1: unknown directive '#'"},
      {"a\n/* open\n\n", "P.asm:2: unterminated comment"},
      {"#define F(x) x\n", "P.asm:1: function-like macro 'F' is not supported"},
      {"#define A 1\n#define A 2\n", "P.asm:2: 'A' redefined"},
      {"#define\n", "P.asm:1: #define needs a name"},
      {"#define A+1\n", "P.asm:1: malformed #define"},
      {"ok\na\x01\n", "P.asm:2: invalid character 0x01"},
      {"a\rb\n", "P.asm:1: invalid character 0x0d"},
      {deep + "m0\n", "P.asm:71: macros nested too deeply"},
      {wide + "a19\n", "P.asm:21: line too long after macro expansion"},
  };
  for (const auto& [in, message] : cases)
    EXPECT_EQ(error_of([&in = in] { preprocess(in, "P.asm"); }), message) << in;
}

}  // namespace
