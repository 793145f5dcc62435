// Helpers of the application commands that other code and tests reach.
#pragma once

#include "cmd/item.h"

#include "plat/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Starts another instance of this program with the arguments, passing on "/personality"; the
// program path and every value are quoted for the command line. False when nothing was started.
// The instance is watched until it ends (watch_started_instance).
bool launch_instance(const std::string& arguments);

// Watches a process started as another instance with the arguments, taking its handle over,
// until it ends: one that ends by a signal or with an exit code other than 0 is told in an
// "Instance Ended" box owned by the main frame, naming the file it was started for. Looked at on
// the calling (user-interface) thread's timer.
void watch_started_instance(HANDLE process, const std::string& arguments);
// How many started instances are still watched.
std::size_t started_instances_watched();
// Stops watching every started instance (shutdown).
void forget_started_instances();

bool is_full_screen();
void toggle_full_screen();

// One header text per source file of the program, in list order.
const std::vector<std::string>& version_headers();
// The CRC-32 register over every header, each followed by the character '0'.
std::uint32_t version_identifier();

}  // namespace app
