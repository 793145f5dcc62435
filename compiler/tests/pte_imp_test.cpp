/*
 * Exercises the code generator's central object, built from a set of system properties and a
 * parsed environment element. The tests follow the environment values into variables and the
 * folder search path, turn typed properties into algebra variables, and load device types from XML
 * files found through that path. Building the object also fills a descriptor registry shared by
 * the whole process, so the fixture resets it around every test. Failures are checked by their
 * exact text, along with what state they leave behind.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_imp.h"
#include "strudel_fixture.h"

namespace {

using namespace strudel_test;

// The ".." stays in the path unresolved; the first test compares the environment value with this
// same string, character by character.
std::string base_folder() { return std::string(OX_TEST_SOURCE_DIR) + "/../data/base/"; }

class pte_imp_test : public ::testing::Test {
protected:
  // The registry outlives a single test and is filled by building a pte_imp_t, so it is cleared on
  // both sides to keep one test's descriptors out of the next.
  void SetUp() override { ox::pte::descriptor_registry().reset(); }
  void TearDown() override { ox::pte::descriptor_registry().reset(); }

  // The environment element of a design holding these children.
  MSXML2::IXMLDOMElementPtr environment(const std::string& children) {
    // Each call replaces the document member, so the returned element belongs to the newest
    // document only.
    ox::msxml::create_dom_document(document);
    EXPECT_TRUE(document->loadXML(("<environment>" + children + "</environment>").c_str()));
    return document->GetdocumentElement();
  }

  // The base folder is the data set's, which holds the invocation templates.
  static std::string fixed_paths() {
    return "<path_base value='" + base_folder() + "'/><path_product value='/opt/product'/><path_project value='/p'/>"
           "<project_name value='demo'/><path_targets value='targets/'/>";
  }

  // Declared before the document, so it is destroyed after it: members go in reverse order of
  // declaration.
  com_scope_t com;
  MSXML2::IXMLDOMDocument2Ptr document;
  ox::pdd::properties_t system;
};

TEST_F(pte_imp_test, the_environment_is_read_from_the_design) {
  // Three elements share one name on purpose, the middle one without a value attribute, to show
  // how repeats and gaps are kept.
  ox::pte::pte_imp_t imp(system, environment(fixed_paths() + "<path_devices value='/a;/b/'/><path_devices/>"
                                                             "<path_devices value='/c'/>"));
  EXPECT_EQ(imp.environment_get("path_base"), base_folder());
  EXPECT_EQ(imp.environment_get("project_name"), "demo");
  ox::pte::environment_t::list_t devices;
  ASSERT_TRUE(imp.environment.list_get("path_devices", devices));
  // The list holds one raw entry per element, unsplit, and the missing value becomes an empty
  // string.
  EXPECT_EQ(devices, (ox::pte::environment_t::list_t{"/a;/b/", "", "/c"}));
  // The search path is the digested form: "/a;/b/" is split at the semicolon, each folder ends in
  // a slash, and the empty entry adds no folder.
  EXPECT_EQ(imp.structure_root.search_path.folders(), (std::vector<std::string>{"/a/", "/b/", "/c/"}));
  EXPECT_EQ(error_of([&] { imp.environment_get("path_nowhere"); }),
            "pte_imp_t::failed to find environment variable, 'path_nowhere'");
  // The descriptor tables are registered.
  EXPECT_EQ(ox::pte::segment_desc_get("seg_rl00").name, "seg_run_list_0_0");
  EXPECT_EQ(ox::pte::descriptor_registry().region_descriptors.size(), 5u);
}

TEST_F(pte_imp_test, environment_failures) {
  ox::pte::pte_imp_t imp(system, environment(fixed_paths()));
  // No path_devices element was given, yet the message differs from the one for an unknown name:
  // this variable is known but has no entry.
  EXPECT_EQ(error_of([&] { imp.environment_get("path_devices"); }), "empty element path_devices");
  EXPECT_EQ(error_of([&] { imp.environment.first_get("path_nowhere"); }), "no element path_nowhere");
  // A failed find returns false and leaves the caller's string as it was, so a default can be put
  // there beforehand.
  std::string out = "kept";
  EXPECT_FALSE(imp.environment_find("path_nowhere", out));
  EXPECT_EQ(out, "kept");
  // Asking by reference creates the entry. The plain lookup that follows would otherwise fail as
  // it did for path_nowhere.
  EXPECT_EQ(imp.environment.first_ref("made"), "");
  EXPECT_EQ(imp.environment.first_get("made"), "");
  EXPECT_TRUE(imp.structure_root.search_path.folders().empty());

  // The fixed paths are required: a missing element and an element without its value attribute
  // both stop the construction, with different messages.
  EXPECT_EQ(error_of([&] { ox::pte::pte_imp_t(system, environment("<path_base value='/b'/>")); }),
            "element 'path_product' not found in element 'environment'");
  EXPECT_EQ(error_of([&] { ox::pte::pte_imp_t(system, environment("<path_base/>")); }),
            "attribute 'value' not found in element 'path_base'");
}

TEST_F(pte_imp_test, properties_become_variables_of_their_kind) {
  ox::pdd::properties_t properties;
  struct case_t {
    const char* type;
    const char* value;
    const char* text;  // the variable as text
  };
  // Integers take the leading digits, so "12abc" gives 12 and "x" gives 0. A boolean knows "true"
  // and numbers, so "yes" counts as 0. Reals are printed with six decimals, and trailing text such
  // as the "s" of "0.5s" is dropped.
  const case_t cases[] = {
      {"int", "12abc", "12"},       {"integer", "x", "0"},          {"positive_int", "-3", "-3"},
      {"select", "2", "2"},         {"boolean", "yes", "0"},        {"boolean", "1", "1"},
      {"boolean", "true", "1"},     {"bool", "true", "1"},          {"frequency", "48000", "48000.000000"},
      {"time", "0.5s", "0.500000"}, {"float", "", "0.000000"},      {"string", "a b", "a b"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    properties.property_set("p" + std::to_string(i + 10), cases[i].value, cases[i].type, "");
  ox::alg::algebra_t algebra;
  ox::pte::pte_imp_t::properties_define(algebra, properties.range_get());
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(algebra.evaluate("p" + std::to_string(i + 10)).string_get(false, 6), cases[i].text)
        << cases[i].type << " " << cases[i].value;

  // The names put the good property ahead of the bad one, which shows that a failure does not undo
  // the variables already defined.
  ox::pdd::properties_t bad;
  bad.property_set("a_first", "1", "int", "");
  bad.property_set("b_odd", "1", "colour", "");
  ox::alg::algebra_t partial;
  EXPECT_EQ(error_of([&] { ox::pte::pte_imp_t::properties_define(partial, bad.range_get()); }),
            "unknown type passed for property b_odd, 'colour'");
  EXPECT_EQ(partial.evaluate("a_first").int_get(), 1);  // defined before the failure
}

TEST_F(pte_imp_test, system_properties_and_instrumentation) {
  system.property_set("sample_rate", "48000", "frequency", "");
  ox::pte::pte_imp_t imp(system, environment(fixed_paths()));
  EXPECT_EQ(error_of([&] { imp.dsp_instrument_get(); }), "properties_t - property dsp_instrument does not exist");
  // Set after the object was built and still seen by it: the object reads the caller's property
  // set at the time of the call, not a snapshot.
  system.property_set("dsp_instrument", "1", "int", "");
  EXPECT_TRUE(imp.dsp_instrument_get());
  ox::alg::algebra_t algebra;
  imp.system_properties_define(algebra);
  EXPECT_EQ(algebra.evaluate("sample_rate / 1000").int_get(), 48);
}

TEST_F(pte_imp_test, device_types_load_their_scope_and_implementation_info_once) {
  scratch_t scratch;
  // Of the two process items the one whose validator evaluates to 1 must win. No crunch object is
  // listed, so its name falls back to the type name plus ".obj".
  scratch.write("devices/gain.imp.xml",
                "<imp><device_type_implementation><structures><structure><name>data</name></structure></structures>"
                "<objects><process><item validator='0' value='a_.obj'/><item validator='1' value='b_.obj'/></process>"
                "</objects></device_type_implementation></imp>");
  scratch.write("devices/bare.imp.xml", "<imp><device_type_implementation><structures/></device_type_implementation></imp>");
  ox::pte::pte_imp_t imp(system, environment(fixed_paths() + "<path_devices value='" + scratch.folder("devices") + "'/>"));

  EXPECT_TRUE(imp.scope_get("gain").type_exists("data"));
  ox::alg::algebra_t algebra;
  EXPECT_EQ(imp.auxilliary_info_get("gain").process_object_get(algebra), "b_.obj");
  EXPECT_EQ(imp.auxilliary_info_get("gain").crunch_object_get(algebra), "gain.obj");
  EXPECT_EQ(imp.auxilliary_info_get("bare").process_cycle_script_get(algebra), "bare_.cyc.js");  // loads on demand
  // A type without a file throws, and the next check makes sure that no half-made entry stays in
  // the map.
  EXPECT_EQ(error_of([&] { imp.auxilliary_info_get("none"); }), "uberscope_t::document_get() -- no XML found for none");
  EXPECT_EQ(imp.auxilliary_info.count("none"), 0u);
}

TEST_F(pte_imp_test, durations_print_seconds_past_one_second) {
  struct case_t {
    double ms;
    const char* line;
  };
  // Exactly 1000 still prints as milliseconds; only more than that switches to seconds, so 1000.5
  // becomes 1.0005. The stream's default six significant digits turn 123456.789 into 123457.
  const case_t cases[] = {
      {1000, "Source generation took 1000 milliseconds\n"},
      {1000.5, "Source generation took 1.0005 seconds\n"},
      {1500, "Source generation took 1.5 seconds\n"},
      {12.25, "Source generation took 12.25 milliseconds\n"},
      {123456789, "Source generation took 123457 seconds\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    ox::pte::duration_print(out, "Source generation", c.ms);
    EXPECT_EQ(out.str(), c.line);
  }
}

}  // namespace
