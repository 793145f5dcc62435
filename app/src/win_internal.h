// State the framework's source files share: the message map and the condemned set.
#pragma once

#include "win/window.h"

#include <map>
#include <memory>

namespace win::internal {

using message_map_t = std::map<UINT, std::unique_ptr<disp_base_t<window_t>>>;
// Built complete on first use, so a window made during static initialisation is served too.
message_map_t& message_map();

// Queues a window object whose window is gone for deletion at the next idle moment.
void condemn(window_t* window);
// Takes an object off that queue (it is being deleted by someone else).
void forget_condemned(window_t* window);
bool is_condemned(const window_t* window);

}  // namespace win::internal
