// What the polling threads and the GUI thread share besides records and queues: the repaint
// request, a setting read at connect, and the length of the threads' one-second waits.
#pragma once

#include "plat/types.h"

#include <atomic>
#include <string>

namespace oxcman {

// Set by a polling thread at the start of each connection; taken by the timer tick.
void request_repaint();
bool take_repaint_request();

// One whole line to ox::console (an end of line is added): the polling threads and the GUI
// thread write at the same time, and the console stream has no lock of its own.
void console_line(const std::string& text);

// "write_console_message_on_comms_exception" as read at connect.
inline std::atomic<bool> comms_console_messages{true};

// The polling threads' waiting unit: 1000 ms (the reconnect delay is five of them, the search
// for a manager waits one per look). Tests shorten it.
inline std::atomic<DWORD> wait_unit_ms{1000};

}  // namespace oxcman
