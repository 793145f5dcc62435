/*
 * Links small programs made from assembler source and checks the image, the map and the error list
 * as exact text. The input helper sends each source through the assembler, the object text and the
 * object reader, which gives records the file lines that link errors quote. The tests share one
 * tiny memory layout, so addresses can be worked out by hand and a five-word variable is enough to
 * overflow a segment. A last test covers the link file, the list of input paths.
 */
#include "dsp_tools/linker.h"

#include "dsp_tools/assembler.h"
#include "tool_fixture.h"

namespace {

using dsp_test::error_of;
using dsp_tools::architecture_read;
using dsp_tools::link;
using dsp_tools::link_input_t;

// An input as the linker gets it from a file: assembled, written and read back, so that records
// carry their lines. Several sources make a library.
link_input_t input(const std::string& path, std::vector<std::string> sources, bool library = false) {
  std::string text;
  // Each source becomes an object of its own, named by path and index such as "A.obj#0", which
  // lets a message tell the members of one file apart. The texts are joined before reading, so
  // record lines count through all of them.
  for (std::size_t k = 0; k < sources.size(); ++k)
    text += dsp_tools::object_write(dsp_tools::assemble(sources[k], path + "#" + std::to_string(k)));
  link_input_t in;
  in.entry = {path, 1};
  in.library = library;
  in.objects = dsp_tools::objects_read(text, path);
  return in;
}

// Room for 16 instructions and 4 data words. The third segment is empty, with its end one below
// its begin, and must still appear in the image.
const char* const arch_text =
    ".system vorn;\n.processor=ADSP21161;\n"
    ".segment /pm /ram /begin=0x40000 /end=0x4000f /width=48 seg_pmco;\n"  // 3
    ".segment /dm /ram /begin=0x50000 /end=0x50003 /width=32 seg_dmda;\n"  // 4
    ".segment /dm /ram /begin=0x50004 /end=0x50003 /width=32 seg_ndm;\n"   // 5
    ".endsys;\n";

std::string function(const std::string& name, const std::string& body) {
  return ".segment /pm seg_pmco;\n.global " + name + ";\n" + name + ":\n" + body + "rts;\n.endseg;\n";
}

TEST(linker, image_holds_resolved_words_and_symbols) {
  const auto arch = architecture_read(arch_text, "P.ach");
  // _main fills 0x40000 to 0x40002 with its two statements and rts, which puts _f at 0x40003. In
  // data the sum is worked out, so _main + 2 becomes 0x40002. In code only the name is replaced
  // and "+ 1" stays as text. The third word of _table has no initial value and appears as zero.
  const auto main = input("A.obj", {function("_main", "  call _f;\n  i4 = _table + 1;\n") +
                                    ".segment /dm seg_dmda;\n.var _table[ 3 ] = _main + 2, -1.5;\n.endseg;\n"});
  const auto lib = input("x.lib", {function("_f", "")}, true);
  const auto result = link({main, lib}, arch, "P.ach", true);
  // The streamed part is evaluated only when the assertion fails, so errors[0] never touches an
  // empty list.
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  EXPECT_EQ(result.image,
            "image\n"
            "processor ADSP21161\n"
            "option -e\n"
            "segment seg_pmco pm 48 0x40000 0x4000f 4\n"
            "0x40000 code call 0x40003;\n"
            "0x40001 code i4 = 0x50000 + 1;\n"
            "0x40002 code rts;\n"
            "0x40003 code rts;\n"
            "segment seg_dmda dm 32 0x50000 0x50003 3\n"
            "0x50000 data 0x40002\n"
            "0x50001 data -1.5\n"
            "0x50002 zero 1\n"
            "segment seg_ndm dm 32 0x50004 0x50003 0\n"
            "symbol _main 0x40000 seg_pmco global\n"
            "symbol _f 0x40003 seg_pmco global\n"
            "symbol _table 0x50000 seg_dmda local\n"
            "end\n");
  EXPECT_EQ(result.map, "_main 0x40000 seg_pmco\n_f 0x40003 seg_pmco\n_table 0x50000 seg_dmda\n");
}

TEST(linker, library_members_load_only_when_they_resolve_something) {
  const auto arch = architecture_read(arch_text, "P.ach");
  // _a lives in the second library and needs _b from the first, which a second pass finds.
  const auto result = link({input("A.obj", {function("_main", "call _a;\n")}),
                            input("first.lib", {function("_unused", ""), function("_b", "")}, true),
                            input("second.lib", {function("_a", "call _b;\n"), function("_c", "")}, true)},
                           arch, "P.ach", false);
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  // Addresses follow the order of loading, not the order of the files: _main and _a take two words
  // each, so _b lands at 0x40004 although its library comes first. _unused and _c stay out because
  // nothing refers to them.
  EXPECT_EQ(result.map, "_main 0x40000 seg_pmco\n_a 0x40002 seg_pmco\n_b 0x40004 seg_pmco\n");
  EXPECT_EQ(result.image.find("option -e"), std::string::npos);
}

TEST(linker, a_reference_takes_its_own_objects_symbol_before_a_global) {
  const auto arch = architecture_read(arch_text, "P.ach");
  const auto result = link({input("A.obj", {".segment /pm seg_pmco;\n_x: call _x;\n.endseg;\n"}),
                            input("B.obj", {function("_x", "")})},
                           arch, "P.ach", false);
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  // _x is local in A.obj at 0x40000, and the global _x of B.obj comes after it. Any other address
  // in the call would mean that the global had won.
  EXPECT_NE(result.image.find("0x40000 code call 0x40000;\n"), std::string::npos);
}

TEST(linker, every_failed_check_is_reported_with_file_and_line) {
  const auto arch = architecture_read(arch_text, "P.ach");
  const auto result = link(
      {input("A.obj", {function("_main", "call _gone;\ncall _gone;\ncall _f;\n") + ".segment /dm seg_aec;\n.var x;\n.endseg;\n"}),
       input("B.obj", {function("_main", "") + ".segment /dm seg_dmda;\n.var t[ 5 ];\n.endseg;\n"}),
       input("x.lib", {function("_f", "call _lost;\n")}, true)},
      arch, "P.ach", false);
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               "B.obj:6: global '_main' defined again (first in A.obj)",
                               "A.obj:7: segment 'seg_aec' is not in the architecture file",
                               "P.ach:4: segment 'seg_dmda' needs 5 words but 0x50000 to 0x50003 holds 4",
                               "A.obj:11: unresolved reference to '_gone' (A.obj#0 line 4)",
                               "x.lib:6: unresolved reference to '_lost' (x.lib#0 line 4)",
                           }));
  // A single error is enough to withhold both outputs.
  EXPECT_TRUE(result.image.empty());
  EXPECT_TRUE(result.map.empty());
}

TEST(linker, link_file_names_one_path_a_line) {
  const auto entries = dsp_tools::link_file_read("/p/dsp/segs.obj\r\n\n  A.obj  \r\n/b/dsp/my lib.lib", "A.lnk");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].path, "A.obj");
  EXPECT_EQ(entries[1].line, 3);
  EXPECT_EQ(entries[2].path, "/b/dsp/my lib.lib");
  EXPECT_EQ(error_of([] { dsp_tools::link_file_read("\n \n", "A.lnk"); }), "A.lnk: the link file names no files");
  EXPECT_EQ(error_of([] { dsp_tools::link_file_read("a\nb\x7f\n", "A.lnk"); }), "A.lnk:2: invalid character 0x7f");
}

}  // namespace
