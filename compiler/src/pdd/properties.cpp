/*
 * Stores properties by name, each with a type, a value and a label. Reading without a default
 * throws on a missing name, while the overloads with a default return that instead.
 */
#include "ox/pdd/properties.h"

#include "ox/exception.h"

namespace ox::pdd {

bool properties_t::property_exists(const std::string& name) const {
  return properties.count(name) != 0;
}

property_t& properties_t::property_get(const std::string& name) {
  // The const overload does the lookup and the throw; casting const away is sound because this
  // object is not const here.
  return const_cast<property_t&>(std::as_const(*this).property_get(name));
}

const property_t& properties_t::property_get(const std::string& name) const {
  auto it = properties.find(name);
  if (it == properties.end()) throw exception_t("properties_t - property %s does not exist", name.c_str());
  return it->second;
}

std::string& properties_t::value_get(const std::string& name) {
  return property_get(name).value;
}

const std::string& properties_t::value_get(const std::string& name) const {
  return property_get(name).value;
}

std::string properties_t::value_get(const std::string& name, const std::string& default_value) const {
  auto it = properties.find(name);
  return it == properties.end() ? default_value : it->second.value;
}

std::string properties_t::value_get(const std::string& name, const char* default_value) const {
  // A null default reads as an empty string.
  return value_get(name, std::string(default_value ? default_value : ""));
}

// Returns true if the property existed, false if it was added. An existing one gets the new value,
// but keeps a type or label that is not empty.
bool properties_t::property_set(const std::string& name, const std::string& value, const std::string& type,
                                const std::string& label) {
  auto [it, inserted] = properties.try_emplace(name, property_t{type, value, label});
  if (inserted) return false;
  property_t& property = it->second;
  property.value = value;
  if (property.type.empty()) property.type = type;
  if (property.label.empty()) property.label = label;
  return true;
}

}  // namespace ox::pdd
