// The plug-in's state on the GUI thread, filled by connect and disconnect.
#pragma once

namespace oxcman {

struct plugin_state_t {
  bool link_up = false;               // the table is filled and the threads run
  bool connected_by_command = false;  // connect ran and no disconnect since
};
plugin_state_t& plugin_state();

}  // namespace oxcman
