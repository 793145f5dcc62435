// The readers of the code generator's data files: memory-cost files and invocation templates, with
// a table of damaged files and the message each gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ox/pte/descriptors.h"
#include "ox/pte/process_template.h"
#include "ox/pte/pte_imp.h"
#include "ox/pte/segs_file.h"
#include "pte_fixture.h"
#include "strudel_fixture.h"

namespace {

using pte_test::error_of;
using strudel_test::scratch_t;

// Fixture for tests that call segs_file_load directly. The descriptor registry is shared by the
// whole process, so it is rebuilt before a test and emptied after it; segments that a defining
// load adds would otherwise be known to the next test.
class data_readers : public ::testing::Test {
protected:
  void SetUp() override {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
  }
  void TearDown() override { ox::pte::descriptor_registry().reset(); }

  static std::string segment(const std::string& attributes) { return "<segment " + attributes + "/>"; }
  // Writes both container elements even when they are empty, so a test built with this helper
  // fails on the segment or reference it passes in and not on a missing container.
  static std::string file(const std::string& segments, const std::string& references = std::string()) {
    return "<m><segments>" + segments + "</segments><external_references>" + references +
           "</external_references></m>";
  }
  // Flattens a map to one comparable string: name=words, then a colon and the name of each
  // candidate, with blanks between entries. Two loads of 4 and 2 words for one alias read
  // "seg_adpm=6:seg_algo_data_pm:seg_algo_data_pm". Entries come out in the map's iteration order,
  // so expectations with several names rely on it.
  static std::string text(const ox::pte::allocation_map_t& allocations) {
    std::string out;
    for (const auto& [name, allocation] : allocations) {
      out += (out.empty() ? "" : " ") + name + "=" + std::to_string(allocation.words);
      for (const auto& candidate : allocation.candidates) out += ":" + candidate.name;
    }
    return out;
  }
};

TEST_F(data_readers, memory_cost_files_and_their_references) {
  scratch_t scratch;
  const std::string references = scratch.folder("dsp");
  // The reference '_lib2' leads to lib2.segs.xml, so a single leading underscore is dropped just
  // as the '_ox_' prefix is. The empty reference name must be passed over without an error and
  // without an entry in the shared map.
  scratch.write("dsp/lib.segs.xml", file(segment("name='seg_pmco' word_size='6' length='7' address='0' block='0'"),
                                         "<external_reference name='_lib2'/><external_reference name=''/>"));
  // Refers back to lib, which closes a cycle: the load has to notice that lib is already there or
  // it would not end. The address 'x' shows that this attribute has to be present but need not be
  // a number.
  scratch.write("dsp/lib2.segs.xml", file(segment("name='seg_dmda' word_size='4' length='3' address='x' block='1'"),
                                          "<external_reference name='_ox_lib'/>"));
  // A file without segments still gets its own entry in the shared map, holding an empty
  // allocation map.
  scratch.write("dsp/plain.segs.xml", file(""));
  // The second length, ' +2 ', checks that surrounding blanks and a plus sign are accepted, giving
  // 4 + 2 = 6 words for the alias.
  const std::string path =
      scratch.write("a.segs.xml", file(segment("name='seg_adpm' word_size='4' length='4' address='0' block='0'") +
                                           segment("name='seg_adpm' word_size='4' length=' +2 ' address='0' block='0'"),
                                       "<external_reference name='_ox_lib'/><external_reference name='plain'/>"));
  ox::pte::allocation_map_t allocations;
  ox::pte::shared_allocation_map_t shared;
  // The file's own segments go to allocations, while each referenced file fills a separate map in
  // shared, keyed by the name without its prefix. That is why seg_pmco from lib does not show up
  // in allocations.
  ox::pte::segs_file_load(allocations, &shared, references, path, false);
  // An alias names the allocation and resolves to its segment; a segment met twice is summed and
  // listed twice. References load once each, however they are named or reached.
  EXPECT_EQ(text(allocations), "seg_adpm=6:seg_algo_data_pm:seg_algo_data_pm");
  // Three entries, although lib is named both by the top file and by lib2. The assertion ends the
  // test here on a mismatch, before the at() calls below could throw.
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(text(shared.at("lib")), "seg_pmco=7:seg_pmco");
  EXPECT_EQ(text(shared.at("lib2")), "seg_dmda=3:seg_dmda");
  EXPECT_EQ(text(shared.at("plain")), "");
}

TEST_F(data_readers, a_defining_load_adds_the_segments_it_does_not_know) {
  scratch_t scratch;
  const std::string path = scratch.write(
      "k.segs.xml", file(segment("name='seg_boot' word_size='6' length='4' address='0' block='7'") +
                         segment("name='seg_late' word_size='4' length='4' address='0' block='3'") +
                         segment("name='seg_ndm' word_size='6' length='2' address='0' block='0'")));
  ox::pte::allocation_map_t allocations;
  // The last argument turns on defining: with false, an unknown segment name is an error, as the
  // seg_nowhere row of the damaged files shows. The file has no references, so a null shared map
  // and an empty folder are enough.
  ox::pte::segs_file_load(allocations, nullptr, "", path, true);
  // The region of a new descriptor is chosen from the block attribute: block 7 gives block0 here,
  // and block 3 gives external_SDRAM_data below. The word size is taken over from the file.
  EXPECT_EQ(ox::pte::segment_desc_get("seg_boot").regions.at(0)->name, "block0");
  EXPECT_EQ(ox::pte::segment_desc_get("seg_boot").word_bytes, 6);
  EXPECT_EQ(ox::pte::segment_desc_get("seg_late").regions.at(0)->name, "external_SDRAM_data");
  // A known name (here an alias) keeps its descriptor.
  EXPECT_EQ(ox::pte::segment_desc_get("seg_net_dm").word_bytes, 4);
  EXPECT_EQ(text(allocations), "seg_boot=4:seg_boot seg_late=4:seg_late seg_ndm=2:seg_net_dm");
}

TEST_F(data_readers, damaged_memory_cost_files) {
  struct row_t {
    std::string text;
    const char* error;  // @: the file, #: the reference folder
  };
  // A sound segment for the rows whose fault lies in the external reference, so that the segment
  // cannot be what fails.
  const std::string good = "name='seg_pmco' word_size='6' length='4' address='0' block='0'";
  // Numbers must be whole and in range: '12x' has trailing text, and 99999999999 is beyond a
  // 32-bit integer (2147483647) and must be refused, not wrapped. A reference that would leave the
  // folder is refused by name before a file is opened, whereas a plain name with no file behind it
  // reports the same parse error as a broken file.
  const row_t rows[] = {
      {"<m><segments>", "Failure loading @: parse error"},
      {"", "Failure loading @: parse error"},
      {"<m/>", "element 'segments' not found in document"},
      {file(segment("word_size='6' length='4' address='0' block='0'")), "attribute name not found in element segment"},
      {file(segment("name='seg_pmco' word_size='6' address='0' block='0'")),
       "attribute length not found in element segment"},
      {file(segment("name='seg_pmco' word_size='6' length='4' block='0'")),
       "attribute address not found in element segment"},
      {file(segment("name='seg_pmco' word_size='6' length='12x' address='0' block='0'")),
       "@: segment 'seg_pmco' has a bad length '12x'"},
      {file(segment("name='seg_pmco' word_size='6' length='-3' address='0' block='0'")),
       "@: segment 'seg_pmco' has a bad length '-3'"},
      {file(segment("name='seg_pmco' word_size='0' length='4' address='0' block='0'")),
       "@: segment 'seg_pmco' has a bad word_size '0'"},
      {file(segment("name='seg_pmco' word_size='six' length='4' address='0' block='0'")),
       "@: segment 'seg_pmco' has a bad word_size 'six'"},
      {file(segment("name='seg_pmco' word_size='6' length='4' address='0' block='one'")),
       "@: segment 'seg_pmco' has a bad block 'one'"},
      {file(segment("name='seg_pmco' word_size='6' length='99999999999' address='0' block='0'")),
       "@: segment 'seg_pmco' has a bad length '99999999999'"},
      {file(segment("name='seg_nowhere' word_size='6' length='4' address='0' block='0'")),
       "No known segment descriptor, 'seg_nowhere'"},
      {file(segment(good), "<external_reference/>"), "attribute name not found in element external_reference"},
      {file(segment(good), "<external_reference name='_ox_../up'/>"),
       "@: external reference '_ox_../up' is not a plain object name"},
      {file(segment(good), "<external_reference name='sub/x'/>"),
       "@: external reference 'sub/x' is not a plain object name"},
      {file(segment(good), "<external_reference name='_ox_gone'/>"), "Failure loading #/gone.segs.xml: parse error"},
  };
  for (const auto& row : rows) {
    scratch_t scratch;
    const std::string path = scratch.write("bad.segs.xml", row.text);
    std::string expected = row.error;
    // The real path is known only once the scratch folder exists, so the placeholders are filled
    // in per row. One replacement is enough, as no row holds a placeholder twice.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
    if (auto at = expected.find('#'); at != std::string::npos) expected.replace(at, 1, scratch.folder("dsp"));
    ox::pte::allocation_map_t allocations;
    ox::pte::shared_allocation_map_t shared;
    EXPECT_EQ(error_of([&] { ox::pte::segs_file_load(allocations, &shared, scratch.folder("dsp"), path, false); }),
              expected)
        << row.text;
  }
}

// The six templates of the data set in a scratch base folder, one of them replaced.
class templates : public ::testing::Test {
protected:
  void SetUp() override {
    ox::pte::descriptor_registry().reset();
    // A private copy of the folder lets a test damage one template while the others stay sound and
    // the shared test data stays untouched. The copy below throws if a target exists, which holds
    // off because each test gets a new fixture and thus a new scratch folder.
    std::filesystem::create_directories(scratch.folder("base/devices"));
    for (const auto& entry : std::filesystem::directory_iterator(pte_test::data_folder("base/devices")))
      std::filesystem::copy(entry.path(), std::filesystem::path(scratch.folder("base/devices")) / entry.path().filename());
    ox::msxml::create_dom_document(document);
  }
  void TearDown() override { ox::pte::descriptor_registry().reset(); }

  // The failure of making the implementation with the base folder, or "no exception".
  std::string construct() {
    document->loadXML(_bstr_t(pte_test::data_environment(pte_test::data_folder("devices/"), scratch.folder("base"))));
    ox::pdd::properties_t system = pte_test::sample_system_properties();
    // Construction alone is the check, since the templates are read in the constructor; the object
    // is gone again when the lambda ends.
    return error_of([&] { ox::pte::pte_imp_t imp(system, document->GetdocumentElement()); });
  }

  // Declared ahead of document on purpose: members are destroyed in reverse order, so the
  // document's COM pointer is released while com still exists.
  com_scope_t com;
  scratch_t scratch;
  MSXML2::IXMLDOMDocument2Ptr document;
};

TEST_F(templates, damaged_templates) {
  const std::string good_segments =
      "<segments><segment name='seg_pmco' word_size='6' length='2' address='0' block='0'/></segments>";
  struct row_t {
    std::string text;  // of process_run_list_footer.xml; empty: the file is missing
    const char* error;  // @: the file, #: the folder
  };
  // The rows follow the order of reading: the file itself, its XML, the segment and its length,
  // then the cycles and their count. Each row is sound up to the one thing its message names.
  const row_t rows[] = {
      {"", "template 'process_run_list_footer.xml' not found in #"},
      {"<t><item>", "Failure loading @: "},
      {"<t><item>\"nop;\"</item><cycles count='1'/></t>", "element 'segments/segment' not found in element 't'"},
      {"<t><segments><segment name='s' word_size='6' address='0' block='0'/></segments><cycles count='1'/></t>",
       "attribute 'length' not found in element 'segment'"},
      {"<t><segments><segment name='s' word_size='6' length='four' address='0' block='0'/></segments>"
       "<cycles count='1'/></t>",
       "@: template has a bad length 'four'"},
      {"<t>" + good_segments + "</t>", "element 'cycles' not found in element 't'"},
      {"<t>" + good_segments + "<cycles/></t>", "attribute 'count' not found in element 'cycles'"},
      {"<t>" + good_segments + "<cycles count='-1'/></t>", "@: template has a bad count '-1'"},
  };
  const std::string path = scratch.folder("base/devices") + "/process_run_list_footer.xml";
  for (const auto& row : rows) {
    // Clears the copy made by SetUp or the file of the previous row. For the row with empty text
    // this is what makes the template missing; removing a file that is not there is no error.
    std::filesystem::remove(path);
    if (!row.text.empty()) scratch.write("base/devices/process_run_list_footer.xml", row.text);
    std::string expected = row.error;
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
    if (auto at = expected.find('#'); at != std::string::npos) expected.replace(at, 1, scratch.folder("base") + "/devices");
    // Compared by prefix because the parser's own reason follows "Failure loading @: " and its
    // wording is not fixed here.
    EXPECT_THAT(construct(), testing::StartsWith(expected)) << row.text;
  }
}

TEST_F(templates, items_are_expressions_and_numbers_are_read_once) {
  // Replaces the copied footer. The <other> element between the items must be skipped, the blanks
  // around the length must be accepted, and the word size, address and block are deliberately not
  // numbers.
  scratch.write("base/devices/process_run_list_footer.xml",
                "<t><item>\"rts;\"</item><other>\"x\"</other><item>1.5 * 2</item><item>7</item>"
                "<segments><segment name='seg_pmco' word_size='w' length=' 3 ' address='a' block='b'/></segments>"
                "<cycles count='4'/></t>");
  document->loadXML(_bstr_t(pte_test::data_environment(pte_test::data_folder("devices/"), scratch.folder("base"))));
  ox::pdd::properties_t system = pte_test::sample_system_properties();
  ox::pte::pte_imp_t imp(system, document->GetdocumentElement());
  // A reference into imp, so imp has to outlive the checks below.
  const ox::pte::process_template_t& footer = imp.templates.run_list_footer;
  EXPECT_EQ(footer.length, 3);
  EXPECT_EQ(footer.cycles, 4);
  EXPECT_EQ(footer.word_size, 1);  // read, never used: no number counts as 1
  std::ostringstream out;
  ox::alg::algebra_t algebra;
  // Each item is evaluated and written on its own line, indented by two blanks. A quoted item
  // gives its text, 1.5 * 2 gives a real number with six decimals, and 7 stays an integer.
  footer.write(out, algebra);
  EXPECT_EQ(out.str(), "  rts;\n  3.000000\n  7\n");

  // Built by hand, without a file, to reach write directly: the first item is sound and the second
  // is an incomplete expression, which must surface as an exception and not as output.
  ox::pte::process_template_t broken;
  broken.items = {"\"a;\"", "1 +"};
  EXPECT_THAT(error_of([&] { broken.write(out, algebra); }), testing::Not(testing::Eq("no exception")));
}

}  // namespace
