// Where a settings file (preferences, personality) becomes a tree: the file is loaded into the
// document and passed through the template preprocessor (includes only), and the node to read
// the settings from is returned. The one place the preprocessor joins the settings readers.
#pragma once

#include "ox/lxml/document.h"

#include <string>

namespace ox::pref {

ox::lxml::node_t* load_settings_file(ox::lxml::document_t& document, const std::string& path);

}  // namespace ox::pref
