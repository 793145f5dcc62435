/*
 * Creates, frees and names the elements of one XML tree. Element objects sit in slots of
 * elements_, while their lists and attributes come from the arena, and both last as long as the
 * document unless an element is freed earlier. Names go through names_, which turns each into an
 * integer id, and the two prefix maps hold such ids. An element has to leave its parent's list
 * before it is freed, which is the order element_remove keeps.
 */
#include "ox/lxml/document.h"

#include "ox/exception.h"

namespace ox::lxml {

static_assert(alignof(element_t) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "element slots come from operator new");

document_t::document_t(name_table_t* names) : names_(names ? names : &own_names_) {}

// The copy uses its own name table, so the source's ids mean nothing here and clone carries names
// over as text.
document_t::document_t(const document_t& other) : names_(&own_names_) {
  if (other.root_) root_ = other.root_->clone(this, true);
}

document_t::~document_t() {
  // The elements' lists and attributes go with the arena: nothing is given back block by block.
  arena_.releasing();
  elements_.for_each_live([](void* element) { static_cast<element_t*>(element)->~element_t(); });
}

element_t* document_t::element_new_ids(std::int32_t name_id, std::int32_t namespace_id) {
  std::uint32_t slot = 0;
  void* storage = elements_.take(slot);
  element_t* element;
  // The slot is put only once its element is built; if the constructor throws, the slot is given
  // back.
  try {
    element = ::new (storage) element_t(this, name_id, namespace_id);
  } catch (...) {
    elements_.give_back(slot);
    throw;
  }
  elements_.put(slot);
  return element;
}

element_t* document_t::element_new(const std::string& name, const std::string& namespace_uri) {
  std::int32_t name_id = names_->id_get(name);
  std::int32_t namespace_id = names_->id_get(namespace_uri);
  return element_new_ids(name_id, namespace_id);
}

void document_t::element_free(element_t* element) {
  const std::int64_t slot = elements_.find(element);
  if (slot < 0) throw exception_t("element_free() -- given element not in document");
  element->~element_t();
  elements_.release(static_cast<std::uint32_t>(slot));
}

void document_t::element_remove(element_t* element) {
  if (!owns(element)) throw exception_t("element_free() -- given element not in document");
  if (element == root_) {
    root_->clear_children();
    root_ = nullptr;
  } else if (root_) {
    root_->remove_descendant(element);
  }
  element_free(element);
}

void document_t::register_namespace(const std::string& prefix, const std::string& namespace_uri) {
  std::int32_t prefix_id = names_->id_get(prefix);
  std::int32_t namespace_id = names_->id_get(namespace_uri);
  prefix_to_ns_[prefix_id] = namespace_id;
  ns_to_prefix_[namespace_id] = prefix_id;
}

const std::string& document_t::namespace_uri(const std::string& prefix) {
  // operator[] maps an unknown prefix to id 0, the empty name, so the answer is then an empty
  // string.
  return names_->name_get(prefix_to_ns_[names_->id_get(prefix)]);
}

const std::string& document_t::namespace_prefix(const std::string& namespace_uri) {
  return names_->name_get(ns_to_prefix_[names_->id_get(namespace_uri)]);
}

// Unlike namespace_prefix, this lookup adds no entry; 0 means that no prefix is known.
std::int32_t document_t::namespace_prefix_id(std::int32_t namespace_id) const {
  auto it = ns_to_prefix_.find(namespace_id);
  return it == ns_to_prefix_.end() ? 0 : it->second;
}

std::int32_t document_t::namespace_uri_id(std::int32_t prefix_id) const {
  auto it = prefix_to_ns_.find(prefix_id);
  return it == prefix_to_ns_.end() ? 0 : it->second;
}

}  // namespace ox::lxml
