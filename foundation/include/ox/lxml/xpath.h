// The small path language of the document model: a chain of child-name steps, each optionally
// filtered by the existence of a sub-path or by an attribute value, always relative to a context
// node. Not XPath: no axes, wildcards, positions or functions; white space is never skipped.
//
//   path   = "/"* step ("/" step)*
//   step   = ["@"] name [":" name] ["[" path ["=" '"' name '"'] "]"]
//   name   = '"' any-but-quote '"' | name-char*        (letters, digits, "_", ".")
#pragma once

#include "ox/lxml/node.h"

#include <memory>
#include <string>
#include <vector>

namespace ox::lxml {

class document_t;

class xbase_t {
public:
  virtual ~xbase_t() = default;
  // Appends the nodes this step selects from the context node.
  virtual void select(node_t* context, node_list_t& out) = 0;
  void select_all(const node_list_t& contexts, node_list_t& out);
};

class xpath_t;

class xname_t : public xbase_t {
public:
  const char* parse(const char* position, const char* end);
  void select(node_t* context, node_list_t& out) override;

  int kind = 0;  // 0 child elements, 1 an attribute
  std::string local_name;
  std::string prefix;
  bool quoted = false;  // the prefix part is a namespace URI as written
};

class xfilter_t : public xbase_t {
public:
  const char* parse(const char* position, const char* end, int depth);
  void select(node_t* context, node_list_t& out) override;

  std::unique_ptr<xpath_t> sub_path;
  std::string value;
};

class xnode_t : public xbase_t {
public:
  const char* parse(const char* position, const char* end, int depth);
  void select(node_t* context, node_list_t& out) override;

  xname_t name;
  xfilter_t filter;
};

class xpath_t : public xbase_t {
public:
  xpath_t() = default;
  // Parses the whole text; anything after the path fails with "parse error : expecting ".
  void parse_all(const std::string& text);
  // Parses one path and returns the position after it; filters nest at most max_depth deep.
  const char* parse(const char* position, const char* end, int depth = 0);
  void select(node_t* context, node_list_t& out) override;

  static constexpr int max_depth = 64;
  std::vector<std::unique_ptr<xnode_t>> steps;
};

// Parser helpers; a missing character fails with "parse error : expecting %c, got %c".
const char* expect_char(const char* position, const char* end, char c);
bool match_char(const char*& position, const char* end, char c);
bool peek_char(const char* position, const char* end, char c);
const char* read_name(const char* position, const char* end, std::string& name);
// Splits at the first ':'; without one the prefix is left as it was.
void split_prefix(const std::string& qualified, std::string& local_name, std::string& prefix);

void select_nodes(node_t* context, const std::string& path, node_list_t& out);
node_t* select_single_node(node_t* context, const std::string& path);
inline node_t* select_first_node(node_t* context, const std::string& path) {
  return select_single_node(context, path);
}
// The first selected node as an element; null when none, or with the flag
// "element '%s' not found in document". An attribute fails with "node cannot be converted to element".
element_t* find_element(node_t* context, const std::string& path, bool throw_if_missing = false);
inline element_t* find_first_element(node_t* context, const std::string& path,
                                     bool throw_if_missing = false) {
  return find_element(context, path, throw_if_missing);
}

// Quotes a value for use in a filter ([@name=<quoted>]): values made of name characters come
// back in one pair of double quotes, others in two. A value holding a double quote cannot be
// written in the path language and throws.
std::string quote_value(const std::string& value);

}  // namespace ox::lxml
