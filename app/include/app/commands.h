// Helpers of the application commands that other code and tests reach.
#pragma once

#include "cmd/item.h"

#include "plat/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Starts another instance of this program with the arguments, passing on "/personality"; the
// program path and every value are quoted for the command line. False when nothing was started.
bool launch_instance(const std::string& arguments);

bool is_full_screen();
void toggle_full_screen();

// One header text per source file of the program, in list order.
const std::vector<std::string>& version_headers();
// The CRC-32 register over every header, each followed by the character '0'.
std::uint32_t version_identifier();

}  // namespace app
