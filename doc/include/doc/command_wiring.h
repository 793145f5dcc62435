// Wiring commands of the page viewer: "change_direction" steps the side from which the selected
// items' wires leave through a fixed cycle, "insert_waypoint" splits the selected wire segments in
// the middle of their drawn paths, "validate_wiring" re-runs the checks of every net, and
// "symbolpoint" / "multi_symbolpoint" place named connection points at the caret. "descend" is a
// placeholder that never acts.
#pragma once

#include <string>

#include "doc/tool.h"

namespace doc {

// The direction after this one; any text outside the cycle is followed by "horizontal".
const std::string& next_direction(const std::string& direction);

class command_direction_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_waypoint_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_validate_wiring_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// Arguments "name", "domain", "system"; with `multiple`, "name_0", "domain_0", "system_0", then
// _1 and so on up to the first entry without name or domain. All points go at the caret (snapped;
// (0, 0) without caret), inside one undoable step "symbolpoint".
class command_symbolpoint_t : public command_t {
public:
  explicit command_symbolpoint_t(bool multiple) : multiple(multiple) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  bool multiple;
};

class command_descend_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
