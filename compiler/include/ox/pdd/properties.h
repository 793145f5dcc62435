// Property sets of the design model: named texts, each with a type and a label, in name order.
#pragma once

#include <map>
#include <string>

namespace ox::pdd {

struct property_t {
  std::string type;
  std::string value;
  std::string label;
};

class properties_t {
 public:
  using map_t = std::map<std::string, property_t>;

  properties_t() = default;
  properties_t(const properties_t&) = default;
  properties_t& operator=(const properties_t&) = default;
  virtual ~properties_t() = default;

  bool property_exists(const std::string& name) const;
  // Throw ox::exception_t "properties_t - property <name> does not exist".
  property_t& property_get(const std::string& name);
  const property_t& property_get(const std::string& name) const;
  std::string& value_get(const std::string& name);
  const std::string& value_get(const std::string& name) const;
  std::string value_get(const std::string& name, const std::string& default_value) const;
  std::string value_get(const std::string& name, const char* default_value) const;

  // Absent: inserts the property and returns false. Present: replaces the value, and the type
  // and label only where they are empty; returns true.
  bool property_set(const std::string& name, const std::string& value, const std::string& type,
                    const std::string& label);

  const map_t& range_get() const { return properties; }

  map_t properties;
};

}  // namespace ox::pdd
