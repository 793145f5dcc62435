/*
 * Turns the control placement XML, from a file or from text, into a list of targets and a list of
 * controls, and builds the key under which a role's manager is looked up. A control's id names its
 * target's id; duplicates and ids without a target are passed on for the caller to resolve.
 */
#include "oxcman/placement.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

#include <cstdio>

namespace oxcman {

namespace {

placement_t read(ox::lxml::document_t& document) {
  placement_t placement;
  ox::lxml::node_list_t nodes;
  ox::lxml::select_nodes(document.root(), "control_placement/targets/target", nodes);
  for (ox::lxml::node_t* node : nodes) {
    ox::lxml::element_t* e = ox::lxml::to_element(node);
    placement_t::target_t target;
    target.id = e->attribute_get("id");
    target.role = e->attribute_get("role");
    placement.targets.push_back(std::move(target));
  }
  nodes.clear();
  ox::lxml::select_nodes(document.root(), "control_placement/controls/control", nodes);
  placement.controls.reserve(nodes.size());
  for (ox::lxml::node_t* node : nodes) {
    ox::lxml::element_t* e = ox::lxml::to_element(node);
    placement_t::control_t control;
    control.ruid = e->attribute_get("ruid");
    control.id = e->attribute_get("id");
    placement.controls.push_back(std::move(control));
  }
  return placement;
}

// The text with control characters as \xNN, fit for a console line.
std::string printable(const std::string& text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up are not taken for control characters and pass unchanged.
  // A line feed comes out as the four characters \x0A.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Returns its argument so that it can stand within the concatenation. With a "/" allowed,
// different parts could give the same key: "a/b" and "c" join to the same text as "a" and "b/c".
const std::string& checked(const char* part, const std::string& value) {
  for (unsigned char c : value) {
    if (c == '/' || c < 0x20 || c == 0x7F)
      throw ox::exception_t("manager key: %s \"%s\" holds \"/\" or a control character", part,
                            printable(value).c_str());
  }
  return value;
}

}  // namespace

placement_t read_placement(const std::string& path) {
  ox::lxml::document_t document;
  document.load_file(path);
  return read(document);
}

placement_t parse_placement_text(const std::string& text) {
  ox::lxml::document_t document;
  document.load_text(text);
  return read(document);
}

// Project p, role r, compile id 1 and deploy id 2 give p/r/1/2/control_man_v3.
std::string manager_key(const project_manifest_t& manifest, const std::string& role) {
  return checked("project_name", manifest.project_name) + "/" + checked("role", role) + "/" +
         checked("compile_id", manifest.compile_id) + "/" + checked("deploy_id", manifest.deploy_id) +
         "/control_man_v3";
}

}  // namespace oxcman
