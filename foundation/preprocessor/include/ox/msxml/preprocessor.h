// The template preprocessor over the MSXML-shaped DOM. Same instructions, evaluation, mode word,
// variables, definitions and plugins as ox::lxml::preprocessor_t, with the DOM's own rules: text,
// CDATA and (with "include_comments") comments between elements are copied, output elements keep
// the template's prefixes, names are compared as texts, the namespaces are the defaults, and a
// "pragma" only changes the bits it names "true" or "false".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ox/preprocess.h"
#include "plat/msxml.h"

namespace ox::msxml {

class plugin_abc {
public:
  // The child nodes of the returned node replace the "plugin" element.
  virtual MSXML2::IXMLDOMNodePtr expand(IXMLDOMElement* plugin_element) = 0;
  virtual ~plugin_abc() = default;
};

class preprocessor_t {
public:
  static constexpr std::int32_t include_comments = ox::preprocess::include_comments;
  static constexpr std::int32_t process_include = ox::preprocess::process_include;

  // Output nodes are created with this document, which the preprocessor holds.
  explicit preprocessor_t(IXMLDOMDocument* document);
  ~preprocessor_t();
  preprocessor_t(const preprocessor_t&) = delete;
  preprocessor_t& operator=(const preprocessor_t&) = delete;

  // Throws "path '%s' is not fully qualified" for a relative folder.
  void add_search_path(const std::string& directory);
  void set_search_path_default(bool search);

  void define(const std::string& name, const std::string& text);
  void define(const std::string& name, const char* text) { define(name, std::string(text)); }
  void define(const std::string& name, int value);
  void define(const std::string& name, double value);
  void define(const std::string& name, bool value);

  // Takes ownership of the plugin.
  void register_plugin(const std::string& name, plugin_abc* plugin);

  // Bounds of one process call: the rounds of all loops together and the elements expanded
  // (defaults ox::preprocess::default_loop_limit and default_expansion_limit).
  void set_loop_limit(long rounds);
  void set_expansion_limit(long elements);

  // Expands the node into a container element and returns the container's first child, removed
  // from it, as an element (null when there is none or it is not an element). Failures throw
  // ox::exception_t or _com_error.
  MSXML2::IXMLDOMElementPtr process(IXMLDOMNode* node, std::int32_t mode);

private:
  struct imp_t;
  std::unique_ptr<imp_t> imp_;
};

}  // namespace ox::msxml
