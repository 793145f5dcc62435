// The compile report: errors, warnings and notes of one compile, written as a "compile_report"
// element into the design document that the compiler saves as its report file.
//
//   <compile_report>
//     <errors><error><message>..</message><devices>d1,d2</devices><ports>a,b,c,d</ports></error></errors>
//     <warnings>..</warnings> <notes>..</notes>      (each list created at its first message)
//   </compile_report>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ox/pdd/report_subjects.h"
#include "plat/msxml.h"

namespace ox::pdd {

class compile_report_t {
 public:
  // Takes the root element of the loaded design. The message lists of the root's first
  // "compile_report" (a previous compile's findings, merged or saved with the design) are
  // dropped, so the report lists only this compile's messages; the element itself and anything
  // else in it stay. Raises a COM error (E_POINTER) for a null root.
  explicit compile_report_t(IXMLDOMNode* root);

  void error_add(const std::string& text, const report_subjects_t& subjects);
  void warning_add(const std::string& text, const report_subjects_t& subjects);
  void note_add(const std::string& text, const report_subjects_t& subjects);

  // Appends a device instance built by a pass to "vorn_system_design/device_instances".
  void design_device_instance_append(IXMLDOMNode* element);

  // Only what this object added.
  std::int32_t error_count() const { return error_count_; }
  std::int32_t warning_count() const { return warning_count_; }
  std::int32_t note_count() const { return note_count_; }
  // The texts of the errors this object added, in order.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  void message_add(std::int32_t& counter, IXMLDOMElementPtr& list, const char* list_name,
                   const std::string& text, const report_subjects_t& subjects);

  std::int32_t error_count_ = 0;
  std::int32_t warning_count_ = 0;
  std::int32_t note_count_ = 0;
  std::vector<std::string> errors_;
  IXMLDOMDocumentPtr document_;
  IXMLDOMNodePtr root_;
  IXMLDOMElementPtr report_element_;
  IXMLDOMElementPtr errors_element_;
  IXMLDOMElementPtr warnings_element_;
  IXMLDOMElementPtr notes_element_;
};

}  // namespace ox::pdd
