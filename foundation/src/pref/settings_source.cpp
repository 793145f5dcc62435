#include "ox/pref/settings_source.h"

namespace ox::pref {

// Until the template preprocessor is built, the file is read as it stands.
ox::lxml::node_t* load_settings_file(ox::lxml::document_t& document, const std::string& path) {
  return document.load_file(path);
}

}  // namespace ox::pref
