// The template preprocessor over the XML document model: expands instruction elements of the
// preprocessor namespace (for, repeat, if, evaluate, include, define, insert, pragma, switch,
// plugin, specify), evaluates attributes of the evaluator namespace with the expression language
// and copies everything else. Variables, definitions and plugins carry over from one process call
// to the next.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ox/lxml/document.h"
#include "ox/preprocess.h"

namespace ox::lxml {

// A "plugin" element is replaced by the child elements of the node its plugin returns.
class plugin_abc {
public:
  virtual node_t* expand(element_t* plugin_element) = 0;
  virtual ~plugin_abc() = default;
};

// Documents loaded by "include", shared between preprocessors, keyed by the "file" text as
// written. Every document loaded through it uses its name table.
class include_cache_t {
public:
  include_cache_t() = default;
  include_cache_t(const include_cache_t&) = delete;
  include_cache_t& operator=(const include_cache_t&) = delete;

  name_table_t* name_table() { return &names_; }
  document_t* find(const std::string& file) const;
  document_t* store(const std::string& file, std::unique_ptr<document_t> document);

private:
  name_table_t names_;
  std::map<std::string, std::unique_ptr<document_t>> documents_;
};

class preprocessor_t {
public:
  static constexpr std::int32_t include_comments = ox::preprocess::include_comments;
  static constexpr std::int32_t process_include = ox::preprocess::process_include;

  // Output elements are created in the output document. With an include cache, the documents to
  // process must use the cache's name table.
  explicit preprocessor_t(document_t* output, include_cache_t* cache = nullptr);
  ~preprocessor_t();
  preprocessor_t(const preprocessor_t&) = delete;
  preprocessor_t& operator=(const preprocessor_t&) = delete;

  // Appends a folder to search for included files; throws for an empty text.
  void add_search_path(const std::string& directory);
  void set_search_path_default(bool search);

  void define(const std::string& name, const std::string& text);
  void define(const std::string& name, const char* text) { define(name, std::string(text)); }
  void define(const std::string& name, int value);
  void define(const std::string& name, double value);
  void define(const std::string& name, bool value);

  // Takes ownership of the plugin.
  void register_plugin(const std::string& name, plugin_abc* plugin);

  void set_namespaces(const std::string& preprocessor_uri, const std::string& evaluator_uri);
  void reset_namespaces();

  // Bounds of one process call: the rounds of all loops together and the elements expanded
  // (defaults ox::preprocess::default_loop_limit and default_expansion_limit).
  void set_loop_limit(long rounds);
  void set_expansion_limit(long elements);

  // Expands the element; returns the first resulting element (owned by the output document) or
  // null. Failures throw ox::exception_t and abandon the output built so far.
  element_t* process(element_t* element, std::int32_t mode);

private:
  struct imp_t;
  std::unique_ptr<imp_t> imp_;
};

// Loads the input file, processes its root with mode 2 and writes the result to the output path.
void preprocess_file(const std::string& input_path, const std::string& output_path);

}  // namespace ox::lxml
