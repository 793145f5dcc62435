#include "ox/lxml/sax.h"

#include "ox/errorcode.h"
#include "ox/exception.h"
#include "ox/lxml/xpath.h"

namespace ox::lxml {

sax_t::sax_t(document_t* document) : expat_parser_t(true), document_(document) {}

void sax_t::split_name(const std::string& raw, std::string& local_name,
                       std::string& namespace_uri) {
  if (raw.find('|') == std::string::npos) {  // the common case: no namespace
    if (raw.empty()) throw exception_t("error parsing uri : got %i tokens", 0);
    local_name = raw;
    namespace_uri.clear();
    return;
  }
  std::string pieces[3];
  int count = 0;
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t bar = raw.find('|', start);
    if (bar == std::string::npos) bar = raw.size();
    if (bar > start) {
      if (count < 3) pieces[count] = raw.substr(start, bar - start);
      ++count;
    }
    start = bar + 1;
  }
  switch (count) {
    case 1:
      local_name = pieces[0];
      namespace_uri.clear();
      break;
    case 2:
      namespace_uri = pieces[0];
      local_name = pieces[1];
      break;
    case 3:
      namespace_uri = pieces[0];
      local_name = pieces[1];
      document_->register_namespace(pieces[2], pieces[0]);
      break;
    default:
      throw exception_t("error parsing uri : got %i tokens", count);
  }
}

void sax_t::start_element(const std::string& name, const ox::xml::attribute_map_t& attributes) {
  std::string local_name, namespace_uri;
  split_name(name, local_name, namespace_uri);
  if (stack_.size() >= max_depth)
    throw ox::errorcode_t(ox::errorcode_t::xml_parse_error,
                          "elements nested deeper than " + std::to_string(max_depth));
  element_t* element = document_->element_new(local_name, namespace_uri);
  for (const auto& [raw, value] : attributes) {
    split_name(raw, local_name, namespace_uri);
    element->set_attribute(local_name, namespace_uri, value);
  }
  stack_.push_back(element);
}

void sax_t::end_element(const std::string&) {
  element_t* element = stack_.back();
  stack_.pop_back();
  if (stack_.empty())
    result_ = element;
  else
    stack_.back()->append_child(element);
}

void sax_t::character_data(const std::string& text) {
  if (stack_.empty()) return;
  if (in_cdata_)
    stack_.back()->append_cdata(text);
  else
    stack_.back()->append_text(text);
}

void sax_t::start_cdata_section() { in_cdata_ = true; }
void sax_t::end_cdata_section() { in_cdata_ = false; }

element_t* document_t::parse_file(const std::string& path) {
  sax_t reader(this);
  reader.parse_file(path);
  return reader.result();
}

element_t* document_t::load_file(const std::string& path) {
  file_name_ = path;
  root_ = parse_file(path);
  return root_;
}

element_t* document_t::parse_text(const std::string& text) {
  sax_t reader(this);
  reader.parse_string(text);
  return reader.result();
}

element_t* document_t::load_text(const std::string& text) {
  root_ = parse_text(text);
  return root_;
}

element_t* document_t::find_element(const std::string& path, bool throw_if_missing) {
  return lxml::find_element(root_, path, throw_if_missing);
}

}  // namespace ox::lxml
