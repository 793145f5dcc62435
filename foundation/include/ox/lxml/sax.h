// Builds the element tree of a document from the reader's events. White space between children
// lands in the parent's text; comments, processing instructions and the doctype are dropped.
#pragma once

#include "ox/lxml/document.h"
#include "ox/xml/expat_parser.h"

#include <deque>
#include <string>

namespace ox::lxml {

class sax_t : public ox::xml::expat_parser_t {
public:
  explicit sax_t(document_t* document);

  void start_element(const std::string& name, const ox::xml::attribute_map_t& attributes) override;
  void end_element(const std::string& name) override;
  void character_data(const std::string& text) override;
  void start_cdata_section() override;
  void end_cdata_section() override;

  // Splits an expat name ("uri|local|prefix", "uri|local" or "local"); a prefixed name registers
  // its prefix in the document. Throws "error parsing uri : got %i tokens" for other shapes.
  void split_name(const std::string& raw, std::string& local_name, std::string& namespace_uri);

  // Deeper documents fail with xml_parse_error: the tree's recursive operations (writing, cloning)
  // must not exhaust the stack.
  static constexpr std::size_t max_depth = 4096;

  // The outermost element once it has ended; null before.
  element_t* result() const { return result_; }

private:
  std::deque<element_t*> stack_;
  document_t* document_;
  element_t* result_ = nullptr;
  bool in_cdata_ = false;
};

}  // namespace ox::lxml
