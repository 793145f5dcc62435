#include "ox/lxml/document.h"
#include "ox/lxml/node.h"

#include "ox/exception.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace ox::lxml {

element_t& node_t::as_element() { return *to_element(this); }
attribute_t& node_t::as_attribute() { return *to_attribute(this); }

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
  if (!node) return default_value;
  return to_element(node)->attribute_value(name, default_value);
}

element_t::element_t(document_t* document, std::int32_t name_id, std::int32_t namespace_id)
    : node_t(document->name_table(), name_id, namespace_id),
      document_(document),
      children_(document->memory()),
      attributes_(document->memory()) {}

element_t::~element_t() {
  std::pmr::memory_resource* memory = document_->memory();
  for (attribute_t* attribute : attributes_) {
    attribute->~attribute_t();
    memory->deallocate(attribute, sizeof(attribute_t), alignof(attribute_t));
  }
}

element_t* element_t::append_child(element_t* child) {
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
    doomed.splice(doomed.end(), child->children_);
    document_->element_free(child);
  }
}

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

attribute_set_t::iterator element_t::attribute_position(std::int32_t name_id, std::int32_t namespace_id) {
  return std::lower_bound(attributes_.begin(), attributes_.end(), std::pair(namespace_id, name_id),
                          [](const attribute_t* a, const std::pair<std::int32_t, std::int32_t>& key) {
                            return std::pair(a->namespace_id(), a->name_id()) < key;
                          });
}

void element_t::attribute_set_ids(std::int32_t name_id, std::int32_t namespace_id, std::string_view value) {
  auto at = attribute_position(name_id, namespace_id);
  if (at != attributes_.end() && (*at)->name_id() == name_id && (*at)->namespace_id() == namespace_id) {
    (*at)->value().assign(value);
    return;
  }
  std::pmr::memory_resource* memory = document_->memory();
  void* storage = memory->allocate(sizeof(attribute_t), alignof(attribute_t));
  attribute_t* attribute = nullptr;
  try {
    attribute = ::new (storage) attribute_t(names_, name_id, namespace_id, std::string(value));
    attributes_.insert(at, attribute);
  } catch (...) {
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
  return attribute_by_id(names_->id_get(name), 0);
}

attribute_t* element_t::attribute(const std::string& name, const std::string& namespace_uri) {
  std::int32_t namespace_id = names_->id_get(namespace_uri);
  return attribute_by_id(names_->id_get(name), namespace_id);
}

attribute_t* element_t::attribute_by_id(std::int32_t name_id, std::int32_t namespace_id) const {
  auto at = const_cast<element_t*>(this)->attribute_position(name_id, namespace_id);
  return at != attributes_.end() && (*at)->name_id() == name_id && (*at)->namespace_id() == namespace_id ? *at
                                                                                                          : nullptr;
}

std::string element_t::attribute_value(const std::string& name,
                                       const std::string& default_value) {
  attribute_t* a = attribute(name);
  return a ? a->value() : default_value;
}

std::string element_t::attribute_get(const std::string& name) {
  attribute_t* a = attribute(name);
  if (!a) throw exception_t("attribute %s not found in element %s", name.c_str(), this->name().c_str());
  return a->value();
}

element_t* element_t::clone(document_t* target, bool deep) const {
  element_t* copy = target->element_new(name(), namespace_name());
  for (const attribute_t* a : attributes_)
    copy->set_attribute(a->name(), a->namespace_name(), a->value());
  copy->text_ = text_;
  copy->cdata_ = cdata_;
  if (deep)
    for (const node_t* child : children_)
      copy->append_child(static_cast<const element_t*>(child)->clone(target, true));
  return copy;
}

}  // namespace ox::lxml
