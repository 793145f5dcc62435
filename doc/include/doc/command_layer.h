// The layer commands of the page viewer: show, hide or toggle one layer (by name or by position in
// the viewer's list), all layers or a listed set, and the menu region with one entry per layer.
// Layer visibility belongs to the viewer: these commands never touch the document.
#pragma once

#include <cstdint>
#include <string>

#include "doc/tool.h"

namespace doc {

class command_layer_t : public command_t {
public:
  enum : std::int32_t { by_name = 0, by_index = 1, all = 2, listed = 3 };
  enum : std::int32_t { show = 0, hide = 1, toggle = 2 };

  command_layer_t(std::int32_t selector_, std::int32_t action_) : selector(selector_), action(action_) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  std::int32_t selector;
  std::int32_t action;

private:
  // The layer the item names for selectors 0 and 1; empty when none.
  std::string layer_name(cmd::item_t& item, viewer_t* viewer) const;
};

class command_layer_region_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t&, viewer_t*) override { return true; }
};

// The leading decimal integer of the text (after blanks, with a sign), saturated to 32 bits; 0
// when the text starts with no number.
std::int32_t leading_int(const std::string& text);

}  // namespace doc
