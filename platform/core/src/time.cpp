/*
 * Serves the Windows performance counter and tick count from one nanosecond clock, so both move
 * together when a caller installs its own source.
 */
#include "plat/time.h"

#include <atomic>
#include <ctime>

namespace {

ULONGLONG real_clock_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1'000'000'000ull + static_cast<ULONGLONG>(now.tv_nsec);
}

std::atomic<plat::clock_source_t> clock_source{nullptr};
std::atomic<plat::sleep_hook_t> sleep_hook{nullptr};

}  // namespace

namespace plat {

void set_clock_source(clock_source_t source) { clock_source.store(source); }

void set_sleep_hook(sleep_hook_t hook) { sleep_hook.store(hook); }

bool sleep_by_hook(DWORD milliseconds) {
  // Loaded once, so another thread clearing the hook between the check and the call cannot cause a
  // null call.
  sleep_hook_t hook = sleep_hook.load();
  return hook && hook(milliseconds);
}

ULONGLONG monotonic_ns() {
  clock_source_t source = clock_source.load();
  return source ? source() : real_clock_ns();
}

}  // namespace plat

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = static_cast<LONGLONG>(plat::monotonic_ns());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1'000'000'000;
  return TRUE;
}

// The cast keeps the low 32 bits, so the count wraps to 0 every 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(plat::monotonic_ns() / 1'000'000ull); }
