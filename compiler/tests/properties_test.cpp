/*
 * Exercises property sets, first in memory and then backed by an XML element. In memory, a set
 * replaces the value but fills type and label only while they are empty; the element-backed kind
 * reads its entries from a "properties" child and writes changes to both places. The tests compare
 * the two sides, since after a repeated set they may differ in the label. The XML tests load a
 * small document through the shared fixture, build the set from an element and then read the
 * document back.
 */
#include "ox/pdd/properties.h"

#include "ox/pdd/xnode.h"
#include "pdd_fixture.h"

namespace {

using ox::pdd::properties_t;
using ox::pdd::xproperties_t;
using pdd_test::design_fixture;

// The return value tells whether the property was already there: false for the first call, true
// for the later ones. The second call supplies the missing label but cannot change the type, and
// the third changes the value alone.
TEST(properties, set_fills_type_and_label_only_where_empty) {
  properties_t set;
  EXPECT_FALSE(set.property_set("chip", "a", "string", ""));
  EXPECT_TRUE(set.property_set("chip", "b", "integer", "Chip"));
  const auto& chip = set.property_get("chip");
  EXPECT_EQ(chip.value, "b");
  EXPECT_EQ(chip.type, "string");
  EXPECT_EQ(chip.label, "Chip");
  EXPECT_TRUE(set.property_set("chip", "c", "", "Other"));
  EXPECT_EQ(set.property_get("chip").label, "Chip");
}

TEST(properties, lookups_with_and_without_default) {
  properties_t set;
  set.property_set("b", "2", "int", "");
  set.property_set("a", "1", "int", "");
  EXPECT_EQ(set.value_get("a"), "1");
  EXPECT_EQ(set.value_get("zz", "dflt"), "dflt");
  EXPECT_EQ(set.value_get("b", std::string("dflt")), "2");
  EXPECT_FALSE(set.property_exists("zz"));
  // FAIL() catches the case where nothing is thrown; an exception of another type passes this
  // handler and fails the test by itself.
  try {
    set.value_get("zz");
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "properties_t - property zz does not exist");
  }
  std::string names;
  // Iteration runs in name order, not in order of insertion: b was set first, yet the names come
  // out as "ab".
  for (const auto& [name, property] : set.range_get()) names += name;
  EXPECT_EQ(names, "ab");
}

using xproperties = design_fixture;

// Four elements give three properties, because the second 'a' merges into the first under the same
// fill-if-empty rule: value 9 replaces 1, while type "string" and label "Old" stay. For 'b',
// "label" wins over "labe" although it comes later in the element.
TEST_F(xproperties, read_takes_label_then_labe_and_keeps_the_first_type_of_a_repeated_ruid) {
  load_text(
      "<n><properties>"
      "<property ruid='a' type='string' value='1' labe='Old'/>"
      "<property ruid='b' type='int' value='2' labe='Old' label='New'/>"
      "<property ruid='c' type='int' value='3'/>"
      "<property ruid='a' type='integer' value='9' label='Other'/>"
      "</properties></n>");
  xproperties_t set(element("/n"));
  EXPECT_EQ(set.properties.size(), 3u);
  EXPECT_EQ(set.property_get("a").label, "Old");
  EXPECT_EQ(set.property_get("a").value, "9");
  EXPECT_EQ(set.property_get("a").type, "string");
  EXPECT_EQ(set.property_get("b").label, "New");
  EXPECT_EQ(set.property_get("c").label, "");
}

TEST_F(xproperties, read_names_the_missing_attribute) {
  load_text("<n><properties><property ruid='a' type='string'/></properties></n>");
  // The set is built inside the lambda because the exception comes from its constructor.
  EXPECT_EQ(message_of([&] { xproperties_t set(element("/n")); }),
            "attribute 'value' not found in element 'property'");
}

TEST_F(xproperties, set_creates_elements_in_order_then_changes_only_the_value) {
  load_text("<n ruid='x'/>");
  xproperties_t set(element("/n"));
  // The first call also creates the "properties" child. An empty label passed explicitly is
  // written as an attribute, while for "delay", where the argument is left out, no label attribute
  // appears.
  set.xproperty_set("role", "main", "string", "");
  set.xproperty_set("delay", "3", "int");
  EXPECT_EQ(xml_of("/n"),
            "<n ruid=\"x\"><properties>"
            "<property ruid=\"role\" type=\"string\" label=\"\" value=\"main\"/>"
            "<property ruid=\"delay\" type=\"int\" value=\"3\"/>"
            "</properties></n>");

  // The element keeps its type and its empty label, but the copy in memory takes "Role" because
  // its label was empty. The two sides therefore differ until the document is read again.
  set.xproperty_set("role", "spare", "other", "Role");
  EXPECT_EQ(xml_of("/n/properties/property[@ruid='role']"),
            "<property ruid=\"role\" type=\"string\" label=\"\" value=\"spare\"/>");
  EXPECT_EQ(set.property_get("role").value, "spare");
  EXPECT_EQ(set.property_get("role").label, "Role");

  // A new property goes into the existing "properties" child.
  xproperties_t reread(element("/n"));
  EXPECT_EQ(reread.value_get("delay"), "3");
  EXPECT_EQ(doc->selectNodes("/n/properties")->Getlength(), 1);
}

// An apostrophe would end a single-quoted XPath literal, and XPath 1.0 has no escape for it. A
// name with both kinds of quote fits in no single literal at all.
TEST_F(xproperties, names_with_quotes_select_their_own_element) {
  load_text(
      "<n><properties>"
      "<property ruid=\"it's\" type='t' value='1'/>"
      "<property ruid='x' type='t' value='2'/>"
      "</properties></n>");
  xproperties_t set(element("/n"));
  set.xproperty_set("it's", "5", "t");
  EXPECT_EQ(ox::msxml::attribute_text(element("/n/properties/property[1]"), "value"), "5");
  EXPECT_EQ(ox::msxml::attribute_text(element("/n/properties/property[2]"), "value"), "2");

  set.xproperty_set("both'\"", "6", "t");
  // The second call must find the element made by the first; if the lookup missed it, the third
  // element would not hold 7.
  set.xproperty_set("both'\"", "7", "t");
  EXPECT_EQ(ox::msxml::attribute_text(element("/n/properties/property[3]"), "value"), "7");
}

TEST_F(xproperties, set_of_a_property_without_element_fails_and_changes_nothing) {
  load_text("<n/>");
  xproperties_t set(element("/n"));
  // property_set touches memory alone, so the name is now known to the set but has no element
  // behind it.
  set.property_set("only_in_memory", "old", "string", "");
  // The diagnostic stays off standard output, which carries the compile's progress.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(message_of([&] { set.xproperty_set("only_in_memory", "new", "string"); }),
            "xnode_t::xproperty_set() failure");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "PROP string:old\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The old value survives, so the element is looked for before memory is changed.
  EXPECT_EQ(set.value_get("only_in_memory"), "old");
  EXPECT_EQ(xml_of("/n"), "<n/>");
}

// The record's name joins the type and the ruid, here "vorn" and "U1", while the family is kept
// apart from it.
TEST_F(xproperties, info_record_reads_identity) {
  load_text(
      "<device_instance ruid='U1'><device_type_identifier><family value='info'/><type value='vorn'/>"
      "</device_type_identifier><properties><property ruid='role' type='string' value='main'/></properties>"
      "</device_instance>");
  ox::pdd::info_ci_t info(element("/device_instance"));
  EXPECT_EQ(info.name_get(), "vorn_U1");
  EXPECT_EQ(info.family, "info");
  EXPECT_EQ(info.value_get("role"), "main");

  load_text("<device_instance/>");
  EXPECT_EQ(message_of([&] { ox::pdd::info_ci_t bad(element("/device_instance")); }),
            "attribute 'ruid' not found in element 'device_instance'");
}

}  // namespace
