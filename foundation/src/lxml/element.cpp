/*
 * Implements elements and their attributes, with a compact form for attributes that are only read.
 * A parsed element holds them in one packed block, and the first call that needs attribute objects
 * turns that block into a sorted set inside extra_, for good. Both forms are ordered by namespace
 * id, then name id, so either can be searched by halving. Children are only pointers: the document
 * owns the elements, and clear_children hands them back to it.
 */
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"

#include "ox/exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace ox::lxml {

element_t& node_t::as_element() { return *to_element(this); }
attribute_t& node_t::as_attribute() { return *to_attribute(this); }

// A null node throws too, because dynamic_cast of null gives null.
element_t* to_element(node_t* node) {
  auto* element = dynamic_cast<element_t*>(node);
  if (!element) throw exception_t("node cannot be converted to element");
  return element;
}

attribute_t* to_attribute(node_t* node) {
  auto* attribute = dynamic_cast<attribute_t*>(node);
  if (!attribute) throw exception_t("node cannot be converted to attribute");
  return attribute;
}

std::string node_attribute_get(node_t* node, const std::string& name,
                               const std::string& default_value) {
  // Only a missing node falls back to the default here; a node that is not an element throws in
  // to_element.
  if (!node) return default_value;
  return to_element(node)->attribute_value(name, default_value);
}

// One allocation holds this header, then count records, then the value bytes without terminators.
// Values "ab", "" and "c" have the ends 2, 2 and 3, so value(1) runs from 2 to 2 and value(2) is
// the single byte at offset 2. Their block takes 4 + 3 * 12 + 3 = 43 bytes.
struct element_t::packed_t {
  struct record_t {
    std::int32_t name_id;
    std::int32_t namespace_id;
    std::uint32_t end;  // a value ends where the next begins
  };
  std::uint32_t count;

  record_t* records() { return reinterpret_cast<record_t*>(this + 1); }
  const record_t* records() const { return reinterpret_cast<const record_t*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(records() + count); }
  std::string_view value(std::uint32_t i) const {
    const std::uint32_t begin = i ? records()[i - 1].end : 0;
    return {bytes() + begin, records()[i].end - begin};
  }
  // Recomputes the allocated size from the last end, so deallocate gets the same number that
  // allocate was given.
  std::size_t size() const { return size(count, count ? records()[count - 1].end : 0); }
  static std::size_t size(std::size_t count, std::size_t value_bytes) {
    return sizeof(packed_t) + count * sizeof(record_t) + value_bytes;
  }
};

namespace {
using packed_record_t = std::pair<std::int32_t, std::int32_t>;  // namespace first, as the set is ordered
}  // namespace

element_t::element_t(document_t* document, std::int32_t name_id, std::int32_t namespace_id)
    : node_t(document->name_table(), name_id, namespace_id),
      document_(document),
      children_(document->memory()) {}

// Child elements are not destroyed here, since children_ only points to them. The attributes are,
// because the set holds bare pointers to objects built one by one in the document's memory.
element_t::~element_t() {
  std::pmr::memory_resource* memory = document_->memory();
  if (packed_) memory->deallocate(packed_, packed_->size(), alignof(packed_t));
  if (extra_) {
    for (attribute_t* attribute : extra_->attributes) {
      attribute->~attribute_t();
      memory->deallocate(attribute, sizeof(attribute_t), alignof(attribute_t));
    }
    extra_->~extra_t();
    memory->deallocate(extra_, sizeof(extra_t), alignof(extra_t));
  }
}

const std::string& element_t::empty_text() {
  static const std::string empty;
  return empty;
}

// Built on first need, so an element without text or attribute objects costs only a null pointer.
// Later calls return the same object.
element_t::extra_t& element_t::extra() const {
  if (!extra_) {
    std::pmr::memory_resource* memory = document_->memory();
    void* storage = memory->allocate(sizeof(extra_t), alignof(extra_t));
    extra_ = ::new (storage) extra_t(memory);
  }
  return *extra_;
}

void element_t::assign(std::string extra_t::*field, const std::string& text) {
  // Empty text creates no extra_, but when one exists the empty text has to be stored to replace
  // the old one.
  if (extra_ || !text.empty()) extra().*field = text;
}

void element_t::append(std::string extra_t::*field, const std::string& text) {
  if (extra_ || !text.empty()) extra().*field += text;
}

// The caller must pass attributes sorted by namespace id, then name id, without duplicates, as
// value_by_id relies on it. The element must not have a packed block yet, because packed_ is
// simply overwritten. The value bytes are copied, so the views need to last only for this call.
void element_t::attributes_pack(const packed_attribute_t* attributes, std::size_t count) {
  std::size_t value_bytes = 0;
  for (std::size_t i = 0; i < count; ++i) value_bytes += attributes[i].value.size();
  if (value_bytes > UINT32_MAX) {  // beyond what a record can say: plain attribute objects
    for (std::size_t i = 0; i < count; ++i)
      attribute_set_ids(attributes[i].name_id, attributes[i].namespace_id, attributes[i].value);
    return;
  }
  std::pmr::memory_resource* memory = document_->memory();
  auto* packed = ::new (memory->allocate(packed_t::size(count, value_bytes), alignof(packed_t))) packed_t{};
  // Has to be set before bytes() is called, which finds the values by skipping count records.
  packed->count = static_cast<std::uint32_t>(count);
  char* bytes = const_cast<char*>(packed->bytes());
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view value = attributes[i].value;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!value.empty()) std::memcpy(bytes + end, value.data(), value.size());
    end += static_cast<std::uint32_t>(value.size());
    ::new (packed->records() + i) packed_t::record_t{attributes[i].name_id, attributes[i].namespace_id, end};
  }
  packed_ = packed;
}

// Moves the packed attributes into the set as objects; const because callers see the same
// attributes before and after. If anything throws, the objects built so far are destroyed and
// packed_ stays in use, so no attribute is lost. Views of packed values end here, as the block is
// freed.
void element_t::unpack() const {
  if (!packed_) return;
  std::pmr::memory_resource* memory = document_->memory();
  attribute_set_t& set = extra().attributes;
  // With room reserved, push_back cannot fail after an attribute is built, so the inner catch has
  // only raw storage to return.
  set.reserve(set.size() + packed_->count);
  const std::size_t before = set.size();
  try {
    for (std::uint32_t i = 0; i < packed_->count; ++i) {
      const packed_t::record_t& r = packed_->records()[i];
      void* storage = memory->allocate(sizeof(attribute_t), alignof(attribute_t));
      try {
        set.push_back(::new (storage) attribute_t(names_, r.name_id, r.namespace_id, std::string(packed_->value(i))));
      } catch (...) {
        memory->deallocate(storage, sizeof(attribute_t), alignof(attribute_t));
        throw;
      }
    }
  } catch (...) {
    while (set.size() > before) {
      set.back()->~attribute_t();
      memory->deallocate(set.back(), sizeof(attribute_t), alignof(attribute_t));
      set.pop_back();
    }
    throw;
  }
  memory->deallocate(packed_, packed_->size(), alignof(packed_t));
  packed_ = nullptr;
}

const attribute_set_t& element_t::attributes() const {
  // Always the element's own set, so that a reference taken now sees later changes.
  unpack();
  return extra().attributes;
}

// Searches whichever form is present without unpacking. The view points into the element, so it
// holds only until its attributes are unpacked or changed.
bool element_t::value_by_id(std::int32_t name_id, std::int32_t namespace_id, std::string_view& value) const {
  if (packed_) {
    const packed_t::record_t* records = packed_->records();
    const packed_t::record_t* at =
        std::lower_bound(records, records + packed_->count, packed_record_t(namespace_id, name_id),
                         [](const packed_t::record_t& r, const packed_record_t& key) {
                           return packed_record_t(r.namespace_id, r.name_id) < key;
                         });
    // lower_bound gives the first record not below the key, which may be a different one. With
    // keys (0,3) and (2,1), a search for (0,5) lands on (2,1) and has to be refused.
    if (at == records + packed_->count || at->name_id != name_id || at->namespace_id != namespace_id) return false;
    value = packed_->value(static_cast<std::uint32_t>(at - records));
    return true;
  }
  if (!extra_) return false;
  auto at = attribute_position(name_id, namespace_id);
  if (at == extra_->attributes.end() || (*at)->name_id() != name_id || (*at)->namespace_id() != namespace_id)
    return false;
  value = (*at)->value();
  return true;
}

// Visits in set order in both forms and does not unpack. The visitor must not change this
// element's attributes, as that could free the block or move the set being walked.
void element_t::for_each_attribute(attribute_visit_t visit, void* context) const {
  if (packed_) {
    for (std::uint32_t i = 0; i < packed_->count; ++i)
      visit(context, packed_->records()[i].name_id, packed_->records()[i].namespace_id, packed_->value(i));
  } else if (extra_) {
    for (const attribute_t* a : extra_->attributes) visit(context, a->name_id(), a->namespace_id(), a->value());
  }
}

element_t* element_t::append_child(element_t* child) {
  // Splicing in clear_children needs lists that share one memory resource, and element_free
  // accepts only its own document's elements.
  if (child->document_ != document_) throw exception_t("elements cannot span documents");
  children_.push_back(child);
  return child;
}

void element_t::clear_children() {
  // Iterative, so that a deep tree cannot exhaust the stack.
  node_list_t doomed(document_->memory());
  doomed.splice(doomed.end(), children_);
  while (!doomed.empty()) {
    element_t* child = static_cast<element_t*>(doomed.front());
    doomed.pop_front();
    // The grandchildren are taken over before the child is freed, since its list dies with it. If
    // b holds c, doomed goes from b to c, and c is freed in the next round.
    doomed.splice(doomed.end(), child->children_);
    document_->element_free(child);
  }
}

// Unlinks the element wherever it hangs below this one and frees its whole subtree, but not the
// element itself; document_t::element_remove does that afterwards. It recurses once per level.
void element_t::remove_descendant(element_t* element) {
  for (auto it = children_.begin(); it != children_.end();) {
    auto* child = static_cast<element_t*>(*it);
    if (child == element) {
      child->clear_children();
      it = children_.erase(it);
    } else {
      child->remove_descendant(element);
      ++it;
    }
  }
}

// Gives the place where the key is or would be inserted. extra_ must exist already, and the caller
// has to compare the key itself.
attribute_set_t::iterator element_t::attribute_position(std::int32_t name_id, std::int32_t namespace_id) const {
  attribute_set_t& set = extra_->attributes;
  return std::lower_bound(set.begin(), set.end(), packed_record_t(namespace_id, name_id),
                          [](const attribute_t* a, const packed_record_t& key) {
                            return packed_record_t(a->namespace_id(), a->name_id()) < key;
                          });
}

void element_t::attribute_set_ids(std::int32_t name_id, std::int32_t namespace_id, std::string_view value) {
  // Packed attributes must become objects first, or the new one would be hidden behind packed_.
  // The value must not view this element's own packed bytes, which are freed here.
  unpack();
  attribute_set_t& set = extra().attributes;
  auto at = attribute_position(name_id, namespace_id);
  if (at != set.end() && (*at)->name_id() == name_id && (*at)->namespace_id() == namespace_id) {
    (*at)->value().assign(value);
    return;
  }
  std::pmr::memory_resource* memory = document_->memory();
  void* storage = memory->allocate(sizeof(attribute_t), alignof(attribute_t));
  attribute_t* attribute = nullptr;
  try {
    attribute = ::new (storage) attribute_t(names_, name_id, namespace_id, std::string(value));
    set.insert(at, attribute);
  } catch (...) {
    // attribute is still null if its constructor threw; it is set if insert threw, and then the
    // object has to be destroyed before its storage goes back.
    if (attribute) attribute->~attribute_t();
    memory->deallocate(storage, sizeof(attribute_t), alignof(attribute_t));
    throw;
  }
}

void element_t::set_attribute(const std::string& name, const std::string& namespace_uri,
                              const std::string& value) {
  std::int32_t name_id = names_->id_get(name);
  std::int32_t namespace_id = names_->id_get(namespace_uri);
  attribute_set_ids(name_id, namespace_id, value);
}

attribute_t* element_t::attribute(const std::string& name) {
  // Namespace id 0 is the empty name, so only attributes without a namespace match. id_get adds a
  // name it has not met, so even a failed lookup may grow the table.
  return attribute_by_id(names_->id_get(name), 0);
}

attribute_t* element_t::attribute(const std::string& name, const std::string& namespace_uri) {
  std::int32_t namespace_id = names_->id_get(namespace_uri);
  return attribute_by_id(names_->id_get(name), namespace_id);
}

attribute_t* element_t::attribute_by_id(std::int32_t name_id, std::int32_t namespace_id) const {
  std::string_view unused;
  // Checked before unpacking, so that a miss leaves the compact form alone. After a hit,
  // attribute_position is certain to find the exact entry.
  if (!value_by_id(name_id, namespace_id, unused)) return nullptr;
  unpack();
  auto at = attribute_position(name_id, namespace_id);
  return *at;
}

std::string element_t::attribute_value(const std::string& name,
                                       const std::string& default_value) {
  std::string_view value;
  return value_by_id(names_->id_get(name), 0, value) ? std::string(value) : default_value;
}

std::string element_t::attribute_get(const std::string& name) {
  std::string_view value;
  if (!value_by_id(names_->id_get(name), 0, value))
    throw exception_t("attribute %s not found in element %s", name.c_str(), this->name().c_str());
  return std::string(value);
}

// Names travel as text because the target may use another name table, where the same id means
// another name. The copy is returned without a parent, and a deep copy recurses once per level.
element_t* element_t::clone(document_t* target, bool deep) const {
  element_t* copy = target->element_new(name(), namespace_name());
  for_each_attribute([&](std::int32_t name_id, std::int32_t namespace_id, std::string_view value) {
    copy->set_attribute(names_->name_get(name_id), names_->name_get(namespace_id), std::string(value));
  });
  copy->set_text(text());
  copy->set_cdata(cdata());
  if (deep)
    for (const node_t* child : children_)
      copy->append_child(static_cast<const element_t*>(child)->clone(target, true));
  return copy;
}

}  // namespace ox::lxml
