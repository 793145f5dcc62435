// An XML document of the model: owns every element created for it, whether attached or not.
#pragma once

#include "ox/lxml/arena.h"
#include "ox/lxml/name_table.h"
#include "ox/lxml/node.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ox::lxml {

class document_t {
public:
  // Uses the given name table (owned by the caller) or, when null, its own.
  explicit document_t(name_table_t* names = nullptr);
  // Its own name table and a deep clone of the other's root (text and CDATA included).
  document_t(const document_t& other);
  document_t& operator=(const document_t&) = delete;
  ~document_t();

  element_t* root() const { return root_; }
  // The previous root stays owned by the document.
  void set_root(element_t* root) { root_ = root; }
  name_table_t* name_table() const { return names_; }
  std::string& file_name() { return file_name_; }
  const std::string& file_name() const { return file_name_; }
  std::string& stylesheet() { return stylesheet_; }
  const std::string& stylesheet() const { return stylesheet_; }

  element_t* element_new(const std::string& name, const std::string& namespace_uri = std::string());
  // Throws "element_free() -- given element not in document" for a foreign element.
  void element_free(element_t* element);
  // Detaches the element from the tree and frees it; removing the root leaves no root.
  void element_remove(element_t* element);
  bool owns(const element_t* element) const { return elements_.find(element) >= 0; }
  std::size_t element_count() const { return elements_.live_count(); }
  // Where the document's attributes and element lists live.
  std::pmr::memory_resource* memory() { return &arena_; }

  void register_namespace(const std::string& prefix, const std::string& namespace_uri);
  const std::string& namespace_uri(const std::string& prefix);
  const std::string& namespace_prefix(const std::string& namespace_uri);
  std::int32_t namespace_prefix_id(std::int32_t namespace_id) const;
  std::int32_t namespace_uri_id(std::int32_t prefix_id) const;
  const std::map<std::int32_t, std::int32_t>& namespace_prefixes() const { return ns_to_prefix_; }

  // Writes the document in the system's layout with CR LF line ends. The whole text is made
  // before the file is opened, so text that cannot be written leaves the file untouched; the file
  // is saved through plat::file_save_t (whole or not at all, never over a read-only file). Throws
  // "error opening file '%s' for writing" or "error writing file '%s'".
  void write_file(const std::string& path, bool trim, bool pretty) const;
  // The same text as write_file puts on disk, with '\n' line ends.
  std::string write_text(bool trim, bool pretty) const;

  // Reading (expat reader). parse_* return the root read without changing the document's root;
  // load_* make it the root. Failures are ox::errorcode_t with the XML codes.
  element_t* parse_file(const std::string& path);
  element_t* load_file(const std::string& path);
  element_t* parse_text(const std::string& text);
  element_t* load_text(const std::string& text);

  // First element selected by a path query from the root; null or, with the flag, an exception.
  element_t* find_element(const std::string& path, bool throw_if_missing = false);

private:
  friend class sax_t;
  element_t* element_new_ids(std::int32_t name_id, std::int32_t namespace_id);

  std::map<std::int32_t, std::int32_t> ns_to_prefix_;
  std::map<std::int32_t, std::int32_t> prefix_to_ns_;
  std::string file_name_;
  std::string stylesheet_;
  element_t* root_ = nullptr;
  name_table_t* names_;
  name_table_t own_names_;
  // Declared last, destroyed first: the destructor has ended every element's life by then.
  arena_t arena_;
  slot_pool_t elements_{sizeof(element_t)};
};

}  // namespace ox::lxml
