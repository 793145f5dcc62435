// Tick count and performance counter. Both read one monotonic clock, which a test kit may
// replace with a virtual one.
#pragma once

#include "plat/types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);  // counts per second
DWORD GetTickCount();                                      // milliseconds, wraps after 49.7 days

namespace plat {

// Nanoseconds of a monotonic clock. A null source restores the real clock.
using clock_source_t = ULONGLONG (*)();
void set_clock_source(clock_source_t source);
ULONGLONG monotonic_ns();

// Takes over Sleep while installed (a virtual clock moves itself forward instead of waiting the
// whole time); returns false for a sleep it leaves to the real clock. Null removes it.
using sleep_hook_t = bool (*)(DWORD milliseconds);
void set_sleep_hook(sleep_hook_t hook);
bool sleep_by_hook(DWORD milliseconds);

}  // namespace plat
