// "delete" removes the selected movable items; "delete_alt" removes the selected items of the kind
// the current tool works on: wiring under the wire tool, objects under any other. Both leave the
// input to the gesture tool while it is current.
#pragma once

#include <string>

#include "doc/tool.h"

namespace doc {

// The delete kind for the current tool.
int delete_kind_for_tool(const std::string& tool);

class command_delete_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_delete_alt_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
