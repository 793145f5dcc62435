// What the polling threads and the GUI thread share besides records and queues: the repaint
// request, a setting read at connect, and the length of the threads' one-second waits.
#pragma once

#include "plat/types.h"

#include <atomic>

namespace oxcman {

// Set by a polling thread at the start of each connection; taken by the timer tick.
void request_repaint();
bool take_repaint_request();

// "write_console_message_on_comms_exception" as read at connect.
inline std::atomic<bool> comms_console_messages{true};

// The polling threads' waiting unit: 1000 ms (the reconnect delay is five of them, the search
// for a manager waits one per look). Tests shorten it.
inline std::atomic<DWORD> wait_unit_ms{1000};

}  // namespace oxcman
