#include "ox/pref/settings_source.h"

#include "ox/lxml/preprocessor.h"

namespace ox::pref {

// Settings files may use the template instructions; only includes are carried out (mode 2).
ox::lxml::node_t* load_settings_file(ox::lxml::document_t& document, const std::string& path) {
  ox::lxml::element_t* root = document.load_file(path);
  ox::lxml::preprocessor_t preprocessor(&document);
  return preprocessor.process(root, ox::lxml::preprocessor_t::process_include);
}

}  // namespace ox::pref
