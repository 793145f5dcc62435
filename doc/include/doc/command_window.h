// "refresh" rebuilds and repaints every open viewer; "window_properties" shows the viewer's "Page
// Properties" dialog, whose OK stores the page background in one step.
#pragma once

#include "cmd/command.h"
#include "doc/tool.h"
#include "plat/types.h"

namespace doc {

// An application command: the window it runs on does not matter. A viewer that fails is one
// console line; the others are still refreshed.
class command_refresh_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

class command_window_properties_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
