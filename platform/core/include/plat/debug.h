// The debugger output. Text goes to standard error unless a sink (a test, the test kit) takes it.
#pragma once

#include "plat/types.h"

#include <functional>

void OutputDebugStringA(LPCSTR text);

namespace plat {

using debug_sink_t = std::function<void(const char*)>;
// Replaces the sink; an empty one restores standard error. Returns the previous sink.
debug_sink_t set_debug_sink(debug_sink_t sink);

}  // namespace plat
