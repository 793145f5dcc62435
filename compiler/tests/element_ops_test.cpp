/*
 * Checks how device type identifiers are written to and read from a design's XML, and how child
 * elements are appended. Each test loads a small document through the fixture, runs the operation
 * on an element picked by its path, and compares the resulting XML, the values read or the error.
 * An identifier is a device_type_identifier element whose family and type children carry their
 * strings in value attributes. Having none is an ordinary answer, but an incomplete one is an
 * error.
 */
#include "ox/pdd/element_ops.h"

#include "pdd_fixture.h"

namespace {

using pdd_test::design_fixture;
using element_ops = design_fixture;

TEST_F(element_ops, identifier_written_reads_back_the_same) {
  load_text(
      "<vorn_system_design><device_instances><device_instance "
      "ruid='X'/></device_instances></vorn_system_design>");
  auto instance = element("//device_instance");
  const ox::pdd::device_type_identifier_t written{"vorn_dsp", "router"};
  ox::pdd::device_type_identifier_create(written, instance);
  EXPECT_EQ(xml_of("//device_instance"),
            "<device_instance ruid=\"X\"><device_type_identifier><family value=\"vorn_dsp\"/>"
            "<type value=\"router\"/></device_type_identifier></device_instance>");

  ox::pdd::device_type_identifier_t read;
  ASSERT_TRUE(ox::pdd::device_type_identifier_get(instance, read));
  EXPECT_EQ(read, written);
}

TEST_F(element_ops, identifier_absent_or_nested_or_first_of_two) {
  load_text(
      "<d><a/><b><x><device_type_identifier><family value='f1'/><type "
      "value='t1'/></device_type_identifier></x>"
      "<device_type_identifier><family value='f2'/><type value='t2'/></device_type_identifier></b></d>");
  ox::pdd::device_type_identifier_t id{"keep", "me"};
  // Without an identifier the call returns false and leaves the caller's value as it was.
  EXPECT_FALSE(ox::pdd::device_type_identifier_get(element("/d/a"), id));
  EXPECT_EQ(id, (ox::pdd::device_type_identifier_t{"keep", "me"}));
  ASSERT_TRUE(ox::pdd::device_type_identifier_get(element("/d/b"), id));
  // The search goes through all descendants in document order, so f1, deeper down but earlier,
  // wins over f2, the direct child.
  EXPECT_EQ(id, (ox::pdd::device_type_identifier_t{"f1", "t1"}));
}

TEST_F(element_ops, incomplete_identifier_names_what_is_missing) {
  struct bad_case {
    const char* xml;
    const char* message;
  };
  for (const auto& c : std::initializer_list<bad_case>{
           {"<d><device_type_identifier><type value='t'/></device_type_identifier></d>",
            "element 'family' not found in element 'device_type_identifier'"},
           {"<d><device_type_identifier><family value='f'/></device_type_identifier></d>",
            "element 'type' not found in element 'device_type_identifier'"},
           {"<d><device_type_identifier><family/><type value='t'/></device_type_identifier></d>",
            "attribute 'value' not found in element 'family'"},
       }) {
    load_text(c.xml);
    ox::pdd::device_type_identifier_t id{"keep", "me"};
    EXPECT_EQ(message_of([&] { ox::pdd::device_type_identifier_get(element("/d"), id); }), c.message);
    // In the second row the family can be read before the type is found missing, and still it is
    // not stored: the result changes after both parts are read.
    EXPECT_EQ(id.family, "keep") << "nothing is stored from a half-read identifier";
  }
}

TEST_F(element_ops, child_element_append_adds_text_only_when_given) {
  load_text("<root><first/></root>");
  auto root = element("/root");
  ox::pdd::child_element_append(root, "empty", "");
  auto named = ox::pdd::child_element_append(root, "named", "a < b");
  EXPECT_EQ(std::string(named->GettagName()), "named");
  EXPECT_EQ(xml_of("/root"), "<root><first/><empty/><named>a &lt; b</named></root>");
  // An empty text adds no text node at all, so the element has no first child.
  EXPECT_FALSE(element("/root/empty")->GetfirstChild());
}

TEST_F(element_ops, null_parent_is_a_com_error) {
  load_text("<root/>");
  // Starts as success, so a call that throws nothing fails the comparison below.
  HRESULT hr = S_OK;
  try {
    ox::pdd::child_element_append(nullptr, "x");
  } catch (const _com_error& e) {
    hr = e.Error();
  }
  EXPECT_EQ(hr, E_POINTER);
}

}  // namespace
