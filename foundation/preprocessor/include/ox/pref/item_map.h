// Named text settings with typed accessors. Numbers are read and written in the C locale.
#pragma once

#include <map>
#include <string>

namespace ox::pref {

class item_map_t : public std::map<std::string, std::string> {
public:
  std::string get(const std::string& name, const std::string& default_value) const;
  std::string get(const std::string& name, const char* default_value) const {
    return get(name, std::string(default_value ? default_value : ""));
  }
  // True only for "true", false only for "false"; anything else gives the default.
  bool get_bool(const std::string& name, bool default_value) const;
  // The number at the start of the value (leading white space skipped); the default when the
  // value does not begin with one or it does not fit.
  int get_int(const std::string& name, int default_value) const;
  double get_double(const std::string& name, double default_value) const;

  void set(const std::string& name, const std::string& value) { (*this)[name] = value; }
  void set(const std::string& name, const char* value) { set(name, std::string(value ? value : "")); }
  void set_bool(const std::string& name, bool value) { set(name, value ? "true" : "false"); }
  void set_int(const std::string& name, int value) { set(name, std::to_string(value)); }
  // Six significant digits, exponent form for very large or small values.
  void set_double(const std::string& name, double value);
};

}  // namespace ox::pref
