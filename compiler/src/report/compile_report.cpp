/*
 * Writes compile messages into a compile_report element below a given XML root, with one child
 * list per severity. Construction empties the lists an earlier compile left there. Each message
 * then goes through one shared routine that counts it, finds or creates the report and the list,
 * and appends an item. The elements found are cached, so the search runs once per list, and a
 * severity without messages gets no list created for it.
 */
#include "ox/pdd/compile_report.h"

namespace ox::pdd {

namespace {

const char* const list_names[] = {"errors", "warnings", "notes"};

void require(bool present) {
  if (!present) _com_issue_error(E_POINTER);
}

IXMLDOMElementPtr element_append(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name) {
  IXMLDOMElementPtr element = document->createElement(name);
  parent->appendChild(element);
  return element;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ',';
    out += text;
  }
  return out;
}

}  // namespace

compile_report_t::compile_report_t(IXMLDOMNode* root) : root_(root) {
  require(static_cast<bool>(root_));
  document_ = root_->GetownerDocument();
  require(static_cast<bool>(document_));
  IXMLDOMNodePtr previous = root_->selectSingleNode("compile_report");
  if (!previous) return;
  for (const char* name : list_names) {
    IXMLDOMNodeListPtr lists = previous->selectNodes(name);
    // Runs from the last item down, so a removal cannot shift the index of an item still to be
    // removed.
    for (LONG i = lists->Getlength(); i-- > 0;) previous->removeChild(lists->Getitem(i));
  }
}

void compile_report_t::error_add(const std::string& text, const report_subjects_t& subjects) {
  // Error texts are also kept in memory; warnings and notes leave only their count and their
  // element.
  errors_.push_back(text);
  message_add(error_count_, errors_element_, "errors", text, subjects);
}

void compile_report_t::warning_add(const std::string& text, const report_subjects_t& subjects) {
  message_add(warning_count_, warnings_element_, "warnings", text, subjects);
}

void compile_report_t::note_add(const std::string& text, const report_subjects_t& subjects) {
  message_add(note_count_, notes_element_, "notes", text, subjects);
}

void compile_report_t::message_add(std::int32_t& counter, IXMLDOMElementPtr& list, const char* list_name,
                                   const std::string& text, const report_subjects_t& subjects) {
  // Counted first: a message whose element fails to be written still counts.
  ++counter;
  if (!report_element_) {
    // Picks up the element whose lists the constructor emptied, so the root keeps a single report
    // across compiles.
    report_element_ = root_->selectSingleNode("compile_report");
    if (!report_element_) report_element_ = element_append(document_, root_, "compile_report");
  }
  if (!list) {
    list = report_element_->selectSingleNode(list_name);
    if (!list) list = element_append(document_, report_element_, list_name);
  }

  // Drops the last letter of the list name, so "errors" holds items named "error". A new list name
  // has to form its plural the same way.
  const std::string item_name(list_name, std::char_traits<char>::length(list_name) - 1);
  IXMLDOMElementPtr item = element_append(document_, list, item_name.c_str());
  element_append(document_, item, "message")->Puttext(_bstr_t(text));
  if (!subjects.devices.empty())
    element_append(document_, item, "devices")->Puttext(_bstr_t(joined(subjects.devices)));
  if (!subjects.port_pairs.empty()) {
    // Pairs are flattened in order: (a, b) and (c, d) are written as "a,b,c,d", so a reader takes
    // the paths two at a time.
    std::vector<std::string> paths;
    for (const auto& [first, second] : subjects.port_pairs) {
      paths.push_back(first);
      paths.push_back(second);
    }
    element_append(document_, item, "ports")->Puttext(_bstr_t(joined(paths)));
  }
}

// The device_instances element has to exist already; unlike the report elements it is not created
// on demand, and its absence raises E_POINTER.
void compile_report_t::design_device_instance_append(IXMLDOMNode* element) {
  IXMLDOMNodePtr instances = root_->selectSingleNode("vorn_system_design/device_instances");
  require(static_cast<bool>(instances));
  instances->appendChild(element);
}

}  // namespace ox::pdd
