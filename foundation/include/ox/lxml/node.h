// Nodes of the XML document model: elements with their attributes, text and CDATA text. A
// document owns all of its elements; an element owns its attributes but not its children. The
// attributes, child lists and attribute sets of a document's elements live in its arena.
#pragma once

#include "ox/lxml/name_table.h"

#include <cstdint>
#include <list>
#include <memory_resource>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ox::lxml {

class document_t;
class element_t;
class attribute_t;

class node_t {
public:
  node_t(name_table_t* names, std::int32_t name_id, std::int32_t namespace_id)
      : names_(names), name_id_(name_id), namespace_id_(namespace_id) {}
  virtual ~node_t() = default;
  node_t(const node_t&) = delete;
  node_t& operator=(const node_t&) = delete;

  const std::string& name() const { return names_->name_get(name_id_); }
  const std::string& namespace_name() const { return names_->name_get(namespace_id_); }
  std::int32_t name_id() const { return name_id_; }
  std::int32_t namespace_id() const { return namespace_id_; }

  // Throw "node cannot be converted to element/attribute" for the wrong kind.
  element_t& as_element();
  attribute_t& as_attribute();

protected:
  name_table_t* names_;
  std::int32_t name_id_;
  std::int32_t namespace_id_;
};

// A list made by a caller uses the heap; an element's children use its document's arena, and a
// copy of them the heap again.
using node_list_t = std::pmr::list<node_t*>;

class attribute_t : public node_t {
public:
  attribute_t(name_table_t* names, std::int32_t name_id, std::int32_t namespace_id,
              std::string value)
      : node_t(names, name_id, namespace_id), value_(std::move(value)) {}
  ~attribute_t() override = default;

  std::string& value() { return value_; }
  const std::string& value() const { return value_; }
  void set_value(const std::string& value) { value_ = value; }

private:
  std::string value_;
};

// Attributes are ordered by namespace identifier, then name identifier: the order in which the
// names were first interned, which is the order the writer emits them in.
struct attribute_order_t {
  bool operator()(const attribute_t* a, const attribute_t* b) const {
    if (a->namespace_id() != b->namespace_id()) return a->namespace_id() < b->namespace_id();
    return a->name_id() < b->name_id();
  }
};
// Kept sorted by attribute_order_t; a flat vector because elements hold only a few attributes.
using attribute_set_t = std::pmr::vector<attribute_t*>;

class element_t : public node_t {
public:
  // Elements are made by document_t::element_new only.
  element_t(document_t* document, std::int32_t name_id, std::int32_t namespace_id);
  ~element_t() override;

  document_t* document() const { return document_; }
  node_list_t& children() { return children_; }
  const node_list_t& children() const { return children_; }
  // Makes attribute objects of attributes the reader stored packed.
  const attribute_set_t& attributes() const;

  // Appends an element of the same document ("elements cannot span documents" otherwise).
  element_t* append_child(element_t* child);
  // Frees the whole subtree below this element.
  void clear_children();
  // Unlinks every occurrence of the element from this subtree (after clearing its children); the
  // element itself is not freed.
  void remove_descendant(element_t* element);

  void set_attribute(const std::string& name, const std::string& namespace_uri,
                     const std::string& value);
  void set_attribute(const std::string& name, const std::string& value) {
    set_attribute(name, std::string(), value);
  }
  attribute_t* attribute(const std::string& name);
  attribute_t* attribute(const std::string& name, const std::string& namespace_uri);
  attribute_t* attribute_by_id(std::int32_t name_id, std::int32_t namespace_id) const;
  std::string attribute_value(const std::string& name, const std::string& default_value);
  // Throws "attribute %s not found in element %s".
  std::string attribute_get(const std::string& name);

  // The writable forms give the element room for its text first.
  std::string& text() { return extra().text; }
  const std::string& text() const { return extra_ ? extra_->text : empty_text(); }
  void set_text(const std::string& text) { assign(&extra_t::text, text); }
  void append_text(const std::string& text) { append(&extra_t::text, text); }
  std::string& cdata() { return extra().cdata; }
  const std::string& cdata() const { return extra_ ? extra_->cdata : empty_text(); }
  void set_cdata(const std::string& text) { assign(&extra_t::cdata, text); }
  void append_cdata(const std::string& text) { append(&extra_t::cdata, text); }

  // A copy made in the target document with attributes, text and CDATA text; with the deep flag
  // the children are cloned too.
  element_t* clone(document_t* target, bool deep) const;

  // Writes the element in the system's layout; the root also writes the declaration. Line ends are
  // '\n' here; document_t::write_file puts CR LF on disk. Throws for text that XML cannot carry.
  void write(std::ostream& out, int indent, std::int32_t parent_namespace, bool trim,
             bool pretty) const;

private:
  friend class sax_t;
  friend class xfilter_t;

  // What only some elements have: text, CDATA text and attribute objects. Made on first need, in
  // the document's arena, so that a bare element stays small.
  struct extra_t {
    explicit extra_t(std::pmr::memory_resource* memory) : attributes(memory) {}
    std::string text;
    std::string cdata;
    attribute_set_t attributes;
  };
  // Attributes as the reader stores them: one arena block of records in set order and their
  // values' bytes. They become attribute objects when a caller first asks for one by pointer.
  struct packed_t;
  struct packed_attribute_t {
    std::int32_t name_id;
    std::int32_t namespace_id;
    std::string_view value;
  };

  static const std::string& empty_text();
  extra_t& extra() const;
  void assign(std::string extra_t::*field, const std::string& text);
  void append(std::string extra_t::*field, const std::string& text);
  // Stores the reader's attributes, sorted by attribute_order_t, with no name twice.
  void attributes_pack(const packed_attribute_t* attributes, std::size_t count);
  // Turns packed attributes into attribute objects.
  void unpack() const;
  // The value of an attribute, packed or not, without making attribute objects.
  bool value_by_id(std::int32_t name_id, std::int32_t namespace_id, std::string_view& value) const;
  // Calls visit(name_id, namespace_id, value) for each attribute in set order.
  using attribute_visit_t = void (*)(void* context, std::int32_t name_id, std::int32_t namespace_id,
                                     std::string_view value);
  void for_each_attribute(attribute_visit_t visit, void* context) const;
  template <class F>
  void for_each_attribute(F&& visit) const {
    for_each_attribute(
        [](void* context, std::int32_t name_id, std::int32_t namespace_id, std::string_view value) {
          (*static_cast<std::remove_reference_t<F>*>(context))(name_id, namespace_id, value);
        },
        const_cast<void*>(static_cast<const void*>(&visit)));
  }
  // Adds an attribute of the given identifiers, or replaces its value.
  void attribute_set_ids(std::int32_t name_id, std::int32_t namespace_id, std::string_view value);
  attribute_set_t::iterator attribute_position(std::int32_t name_id, std::int32_t namespace_id) const;

  document_t* document_;
  node_list_t children_;
  mutable packed_t* packed_ = nullptr;
  mutable extra_t* extra_ = nullptr;
};

element_t* to_element(node_t* node);
attribute_t* to_attribute(node_t* node);
// The attribute of the node taken as an element, or the default for a null node or no attribute.
std::string node_attribute_get(node_t* node, const std::string& name,
                               const std::string& default_value);

// Escapes text for an attribute value or the text of an element without children: markup
// characters become entities, every character outside 0x20..0x7E one decimal character reference.
// Valid UTF-8 sequences count as one character each; a byte that starts no valid sequence is
// taken as the Latin-1 character of that value. Characters that XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF) throw ox::exception_t.
std::string escape(const std::string& text);

}  // namespace ox::lxml
