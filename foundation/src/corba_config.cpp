/*
 * Loads and saves a small XML settings file with a signature number and an address. The
 * constructor overlays what the file holds on the fields' defaults and does not fail on a missing
 * or broken file. It remembers a file that exists but did not load, and write then refuses, so
 * that a damaged file is not lost.
 */
#include "ox/corba_config.h"

#include "ox/exception.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <unistd.h>

namespace ox {

std::string corba_config_path() { return user_config_folder() + "corba.config.xml"; }

// Reads leading digits after optional white space: " 12ab" gives 12, while "-5", "ab" and an empty
// text give the default.
unsigned long to_ulong(const std::string& text, unsigned long default_value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return default_value;
  unsigned long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap unnoticed; a number that is
    // too large gives the default.
    if (value > (ULONG_MAX - digit) / 10) return default_value;
    value = value * 10 + digit;
  }
  return value;
}

// A null element, a missing attribute and an exception while reading all give the default.
unsigned long attribute_ulong(ox::lxml::element_t* element, const std::string& name,
                              unsigned long default_value) {
  try {
    if (!element) return default_value;
    ox::lxml::attribute_t* attribute = element->attribute(name);
    return attribute ? to_ulong(attribute->value(), default_value) : default_value;
  } catch (...) {
    return default_value;
  }
}

corba_config_t::corba_config_t() {
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(corba_config_path());
    if (ox::lxml::element_t* e = ox::lxml::find_element(root, "config_signature")) {
      // The current signature is the default, so an unreadable value leaves it as it was.
      unsigned long value = attribute_ulong(e, "value", signature);
      if (value <= UINT32_MAX) signature = static_cast<std::uint32_t>(value);  // never wrapped
    }
    if (ox::lxml::element_t* e = ox::lxml::find_element(root, "config_ip"))
      ip = e->attribute_value("value", ip);
  } catch (...) {
    // No file or not XML: the fields keep their values. A file that is there but cannot be read
    // is kept: write refuses to replace it.
    damaged_ = ::access(corba_config_path().c_str(), F_OK) == 0;
  }
}

void corba_config_t::write() const {
  if (damaged_)
    throw exception_t("file '%s' could not be read; it is kept and not replaced", corba_config_path().c_str());
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.element_new("corba_config");
  document.set_root(root);
  root->append_child(document.element_new("config_signature"))
      ->set_attribute("value", std::to_string(signature));
  root->append_child(document.element_new("config_ip"))->set_attribute("value", ip);
  const std::string path = corba_config_path();
  // On a first save the folder may not exist yet.
  create_directory_for_file(path);
  document.write_file(path, false, false);
}

}  // namespace ox
