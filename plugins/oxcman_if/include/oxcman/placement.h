// The project's control placement ("control_placement.xml"): which targets there are and on which
// target each control sits; and the repository key of a target's control manager.
#pragma once

#include "ox/project_manifest.h"

#include <string>
#include <vector>

namespace oxcman {

struct placement_t {
  struct target_t {
    std::string id;
    std::string role;
  };
  struct control_t {
    std::string ruid;  // the full pruid
    std::string id;    // its target's id
  };
  std::vector<target_t> targets;    // document order
  std::vector<control_t> controls;  // document order
};

// Raises ox::exception_t for a file that cannot be read or parsed and for a missing attribute
// ("attribute %s not found in element %s").
placement_t read_placement(const std::string& path);
placement_t parse_placement_text(const std::string& text);

// project_name/role/compile_id/deploy_id/control_man_v3. A part holding "/" or a control
// character would name another key: raises ox::exception_t naming the part.
std::string manager_key(const project_manifest_t& manifest, const std::string& role);

}  // namespace oxcman
