#include "dsp_tools/architecture.h"

#include "tool_fixture.h"

namespace {

using dsp_test::error_of;
using dsp_tools::architecture_read;

TEST(architecture, generated_file_gives_segments_in_file_order) {
  const auto arch = architecture_read(dsp_test::read(OX_TEST_SOURCE_DIR "/data/A.ach"), "A.ach");
  EXPECT_EQ(arch.system, "vorn");
  EXPECT_EQ(arch.processor, "ADSP21161");
  ASSERT_EQ(arch.segments.size(), 16u);
  const auto& rth = arch.segments[0];
  EXPECT_EQ(rth.name, "seg_rth");
  EXPECT_TRUE(rth.pm);
  EXPECT_EQ(rth.begin, 0x40000u);
  EXPECT_EQ(rth.words(), 256u);
  EXPECT_EQ(rth.width, 48u);
  EXPECT_EQ(rth.line, 15);
  // A segment may hold no words at all. Such a range is written with /end one below /begin,
  // because /end names the last word and not the one after it.
  EXPECT_EQ(arch.segment_find("seg_adpm")->words(), 0u);
  // The kind reads like a qualifier such as /cheap without its slash.
  EXPECT_EQ(arch.segment_find("seg_heap")->kind, "cheap");
  EXPECT_EQ(arch.segment_find("seg_dram")->kind, "uninit");
  EXPECT_FALSE(arch.segment_find("seg_addm")->pm);
}

TEST(architecture, rejected_files_name_file_and_line) {
  const std::string head = ".system vorn;\n.processor=ADSP21161;\n";
  const std::string a = ".segment /dm /ram /begin=0x50000 /end=0x5000f /width=32 a;\n";
  // Where a case has no .endsys but expects another message, the error in the line itself has to
  // win over the missing end. The ranges 0x44000 to 0x44001 and 0x53fff to 0x54000 show that both
  // ends must lie in one memory region. An end two below the begin is an error, whereas one below
  // is an empty range.
  const std::pair<std::string, std::string> cases[] = {
      {"", "P.ach: missing .endsys"},
      {head + a, "P.ach:3: missing .endsys"},
      {".processor=ADSP21161;\n", "P.ach:1: .processor before .system"},
      {".system vorn;\n.processor=ADSP21060;\n", "P.ach:2: unsupported processor 'ADSP21060'"},
      {".system vorn;\n" + a, "P.ach:2: .segment before .processor"},
      {".system vorn;\n.system vorn;\n", "P.ach:2: .system given twice"},
      {".system vorn\n", "P.ach:1: directive not ended by ';'"},
      {head + ".bank 0;\n", "P.ach:3: unknown directive '.bank'"},
      {head + ".endsys;\n" + a, "P.ach:4: text after .endsys"},
      {head + ".segment /pm /ram /begin=0x40100 /end=0x4010f /width=48 seg_run_list_0_0;\n",
       "P.ach:3: name 'seg_run_list_0_0' is longer than 8 characters"},
      {head + a + a, "P.ach:4: segment 'a' declared twice"},
      {head + ".segment /dm /ram /begin=0x44000 /end=0x44001 /width=32 x;\n",
       "P.ach:3: segment 'x' (0x44000 to 0x44001) lies outside every memory region"},
      {head + ".segment /dm /ram /begin=0x53fff /end=0x54000 /width=32 x;\n",
       "P.ach:3: segment 'x' (0x53fff to 0x54000) lies outside every memory region"},
      {head + ".segment /dm /ram /begin=0xc000000 /end=0xc000001 /width=32 seg_aec;\n",
       "P.ach:3: segment 'seg_aec' (0xc000000 to 0xc000001) lies outside every memory region"},
      {head + a + ".segment /dm /ram /begin=0x5000f /end=0x50010 /width=32 b;\n.endsys;\n",
       "P.ach:4: segment 'b' overlaps segment 'a' of line 3"},
      {head + ".segment /dm /ram /begin=0x50010 /end=0x5000e /width=32 a;\n", "P.ach:3: segment 'a' ends before it begins"},
      {head + ".segment /dm /rom /begin=0x50000 /end=0x5000f /width=32 a;\n", "P.ach:3: unknown qualifier '/rom'"},
      {head + ".segment /dm /ram /begin=0x50000 /end=0x5000f a;\n",
       "P.ach:3: segment 'a' needs /pm or /dm, /ram, /begin, /end and /width"},
      {head + ".segment /dm /pm /ram /begin=0x50000 /end=0x5000f /width=32 a;\n",
       "P.ach:3: qualifier '/pm' given twice"},
      {head + ".segment /dm /ram /begin=0x50000 /end=0x5000f /width=32 /cheap /cstack a;\n",
       "P.ach:3: qualifier '/cstack' after '/cheap'"},
      {head + ".segment /dm /ram /begin=50000 /end=0x5000f /width=32 a;\n", "P.ach:3: bad address '50000'"},
      {head + ".segment /dm /ram /begin=0x50000 /end=0x5000f /width=64 a;\n", "P.ach:3: unknown qualifier '/width=64'"},
      {head + "\x1b\n", "P.ach:3: invalid character 0x1b"},
  };
  // The init-capture gives the lambda a plain reference, since a structured binding cannot be
  // captured directly before C++20.
  for (const auto& [in, message] : cases)
    EXPECT_EQ(error_of([&in = in] { architecture_read(in, "P.ach"); }), message) << in;
}

// seg_pmda lies numerically within seg_rth, but their widths of 32 and 48 bits differ, so equal
// addresses are no clash. seg_rl00 has the width of seg_rth and starts inside it, yet 0x40010 to
// 0x4000f is empty. seg_aec passes with one word, although two words from the same address are
// refused in the table above.
TEST(architecture, ranges_of_different_widths_and_empty_ranges_do_not_overlap) {
  const auto arch = architecture_read(
      ".system vorn;\r\n.processor=ADSP21161;\r\n"
      ".segment /pm /ram /begin=0x40000 /end=0x400ff /width=48 seg_rth;\r\n"
      ".segment /pm /ram /begin=0x40080 /end=0x4008f /width=32 seg_pmda;\r\n"
      ".segment /pm /ram /begin=0x40010 /end=0x4000f /width=48 seg_rl00;\r\n"
      ".segment /dm /ram /begin=0xc000000 /end=0xc000000 /width=32 seg_aec;\r\n"
      ".endsys;\r\n",
      "P.ach");
  EXPECT_EQ(arch.segments.size(), 4u);
}

}  // namespace
