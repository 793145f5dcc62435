#include "ox/lxml/document.h"

#include "ox/exception.h"

namespace ox::lxml {

document_t::document_t(name_table_t* names) : names_(names ? names : &own_names_) {}

document_t::document_t(const document_t& other) : names_(&own_names_) {
  if (other.root_) root_ = other.root_->clone(this, true);
}

document_t::~document_t() {
  for (element_t* element : elements_) delete element;
}

element_t* document_t::element_new(const std::string& name, const std::string& namespace_uri) {
  std::int32_t name_id = names_->id_get(name);
  std::int32_t namespace_id = names_->id_get(namespace_uri);
  auto* element = new element_t(this, name_id, namespace_id);
  try {
    elements_.insert(element);
  } catch (...) {
    delete element;
    throw;
  }
  return element;
}

bool document_t::owns(const element_t* element) const {
  return elements_.count(const_cast<element_t*>(element)) != 0;
}

void document_t::element_free(element_t* element) {
  auto it = elements_.find(element);
  if (it == elements_.end()) throw exception_t("element_free() -- given element not in document");
  elements_.erase(it);
  delete element;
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
  return names_->name_get(prefix_to_ns_[names_->id_get(prefix)]);
}

const std::string& document_t::namespace_prefix(const std::string& namespace_uri) {
  return names_->name_get(ns_to_prefix_[names_->id_get(namespace_uri)]);
}

std::int32_t document_t::namespace_prefix_id(std::int32_t namespace_id) const {
  auto it = ns_to_prefix_.find(namespace_id);
  return it == ns_to_prefix_.end() ? 0 : it->second;
}

std::int32_t document_t::namespace_uri_id(std::int32_t prefix_id) const {
  auto it = prefix_to_ns_.find(prefix_id);
  return it == prefix_to_ns_.end() ? 0 : it->second;
}

}  // namespace ox::lxml
