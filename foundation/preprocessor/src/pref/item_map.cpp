/*
 * Reads typed values out of a string map and writes doubles back as text. An absent name or text
 * that does not convert gives the caller's default, not an error. The number streams are fixed to
 * the classic locale, so the text form does not follow the user's regional settings.
 */
#include "ox/pref/item_map.h"

#include <locale>
#include <sstream>

namespace ox::pref {

namespace {

template <class T>
T read_number(const item_map_t& map, const std::string& name, T default_value) {
  auto it = map.find(name);
  if (it == map.end()) return default_value;
  std::istringstream in(it->second);
  in.imbue(std::locale::classic());
  T value;
  // Reading stops at the first character that does not fit: " 42x" gives 42. Overflow fails and
  // gives the default.
  if (!(in >> value)) return default_value;
  return value;
}

}  // namespace

std::string item_map_t::get(const std::string& name, const std::string& default_value) const {
  auto it = find(name);
  return it == end() ? default_value : it->second;
}

bool item_map_t::get_bool(const std::string& name, bool default_value) const {
  auto it = find(name);
  if (it == end()) return default_value;
  if (it->second == "true") return true;
  if (it->second == "false") return false;
  return default_value;
}

int item_map_t::get_int(const std::string& name, int default_value) const {
  return read_number<int>(*this, name, default_value);
}

double item_map_t::get_double(const std::string& name, double default_value) const {
  return read_number<double>(*this, name, default_value);
}

void item_map_t::set_double(const std::string& name, double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // Default precision keeps six significant digits, so 1234567.0 is stored as 1.23457e+06.
  out << value;
  set(name, out.str());
}

}  // namespace ox::pref
