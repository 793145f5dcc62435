// Builds the element tree of a document from the reader's events. White space between children
// lands in the parent's text; comments, processing instructions and the doctype are dropped.
#pragma once

#include "ox/lxml/document.h"
#include "ox/xml/expat_parser.h"

#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace ox::lxml {

// Final: while parsing, expat calls the reader's own handlers, which build the tree from expat's
// strings directly; the virtual events do the same for callers that raise them by hand.
class sax_t final : public ox::xml::expat_parser_t {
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
  struct handlers_t;

  // An element being read. Its character data is gathered here and stored once at its end; the
  // records stay in place when an element ends, so their buffers serve the next one at that depth.
  struct open_element_t {
    element_t* element = nullptr;
    std::string text;
    std::string cdata;
  };

  // `attributes` as expat passes them: name, value, ..., null.
  void start(const char* name, const char** attributes);
  void end();
  void characters(std::string_view text);
  // The identifiers of an expat name, interned in the order split_name interns the pieces.
  void resolve(std::string_view raw, std::int32_t& name_id, std::int32_t& namespace_id);
  // The same for a name as expat passes it; names without namespace are remembered, since a
  // document uses few names many times.
  void resolve(const char* raw, std::int32_t& name_id, std::int32_t& namespace_id);

  struct known_name_t {
    std::string raw;
    std::int32_t id = -1;
  };
  known_name_t known_names_[64];

  std::vector<open_element_t> stack_;
  std::size_t depth_ = 0;
  document_t* document_;
  element_t* result_ = nullptr;
  bool in_cdata_ = false;
};

}  // namespace ox::lxml
