/*
 * Checks how a compile's findings end up in the design document, by comparing the resulting XML as
 * text. Each test loads a small document, builds a report over its root element, adds messages and
 * reads the same document back. Construction already edits the document by dropping earlier
 * message lists, while new lists appear only once a message needs them. The document must
 * therefore be loaded before the report is made.
 */
#include <gtest/gtest.h>

#include "ox/pdd/compile_report.h"
#include "pdd_fixture.h"

namespace {

using ox::pdd::compile_report_t;
using ox::pdd::report_subjects_t;

class compile_report_test : public pdd_test::design_fixture {
 protected:
  IXMLDOMNodePtr root() { return doc->GetdocumentElement(); }
  std::string report_xml() { return xml_of("/root/compile_report"); }
};

// Lets a test name devices and port pairs in one expression; an empty list stands for no subjects
// of that kind.
report_subjects_t subjects(std::vector<std::string> devices,
                           std::vector<std::pair<std::string, std::string>> pairs) {
  report_subjects_t s;
  s.devices = std::move(devices);
  s.port_pairs = std::move(pairs);
  return s;
}

TEST_F(compile_report_test, writes_lists_in_order_of_first_use_with_joined_subjects) {
  load_text("<root><vorn_system_design/></root>");
  compile_report_t report(root());
  report.warning_add("w1", {});
  report.error_add("e1 <&>", subjects({"d1", "d2"}, {{"a", "b"}, {"c", "d"}}));
  report.note_add("n1", subjects({}, {{"p", "q"}}));
  report.warning_add("w2", subjects({"d3"}, {}));

  // The warnings list comes first because w1 was the first message, and w2 joins it although an
  // error and a note came between. Subjects that are empty leave out their element, and port pairs
  // are flattened: (a,b) and (c,d) become a,b,c,d.
  EXPECT_EQ(report_xml(),
            "<compile_report>"
            "<warnings><warning><message>w1</message></warning>"
            "<warning><message>w2</message><devices>d3</devices></warning></warnings>"
            "<errors><error><message>e1 &lt;&amp;&gt;</message><devices>d1,d2</devices>"
            "<ports>a,b,c,d</ports></error></errors>"
            "<notes><note><message>n1</message><ports>p,q</ports></note></notes>"
            "</compile_report>");
  EXPECT_EQ(report.error_count(), 1);
  EXPECT_EQ(report.warning_count(), 2);
  EXPECT_EQ(report.note_count(), 1);
}

TEST_F(compile_report_test, a_compile_without_messages_adds_nothing) {
  load_text("<root><vorn_system_design/></root>");
  { compile_report_t report(root()); }
  // The report has already gone out of scope here, so neither making nor destroying it may leave
  // an element behind.
  EXPECT_EQ(std::string(root()->Getxml()), "<root><vorn_system_design/></root>");
}

TEST_F(compile_report_test, previous_messages_are_not_carried_into_the_new_lists) {
  load_file("report/previous_report.xml");
  compile_report_t report(root());
  // A clean compile already shows no stale findings; other content of the report stays.
  EXPECT_EQ(report_xml(), "<compile_report><history>kept</history></compile_report>");

  report.error_add("new", {});
  EXPECT_EQ(report_xml(),
            "<compile_report><history>kept</history><errors><error><message>new</message></error></errors>"
            "</compile_report>");
  // The count covers this compile's messages only and does not include the ones dropped from the
  // loaded document.
  EXPECT_EQ(report.error_count(), 1);
}

TEST_F(compile_report_test, only_the_first_report_element_takes_messages) {
  load_text(
      "<root><compile_report/><compile_report><errors><error><message>merged</message></error></errors>"
      "</compile_report></root>");
  // The second element keeps its old error, so the clearing of earlier messages is also limited to
  // the first one.
  compile_report_t report(root());
  report.error_add("new", {});
  EXPECT_EQ(
      std::string(root()->Getxml()),
      "<root><compile_report><errors><error><message>new</message></error></errors></compile_report>"
      "<compile_report><errors><error><message>merged</message></error></errors></compile_report></root>");
}

TEST_F(compile_report_test, device_instances_are_appended_to_the_design) {
  load_text(
      "<root><vorn_system_design><device_instances><a/></device_instances></vorn_system_design></root>");
  compile_report_t report(root());
  report.design_device_instance_append(doc->createElement("b"));
  EXPECT_EQ(xml_of("/root/vorn_system_design/device_instances"),
            "<device_instances><a/><b/></device_instances>");

  load_text("<root><vorn_system_design/></root>");
  compile_report_t bare(root());
  // Without a device_instances element there is nothing to append to, and the call throws instead
  // of creating one.
  EXPECT_THROW(bare.design_device_instance_append(doc->createElement("b")), _com_error);
}

TEST_F(compile_report_test, null_root_is_a_com_error) {
  EXPECT_THROW(compile_report_t(nullptr), _com_error);
}

}  // namespace
