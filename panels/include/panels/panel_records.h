// The records that panel servers write into their rings (little-endian 32-bit fields).
#pragma once

#include <cstdint>

// A touch on a touch panel: 2 press, 3 move, 4 release, 6 refresh; other types are ignored.
struct TessinTouchEventInfo_t {
  std::int32_t type;
  std::int32_t x;
  std::int32_t y;
};
static_assert(sizeof(TessinTouchEventInfo_t) == 12);

// A message from a mobile display: 1 refresh, 2 press, 3 release, 4 move, 5 and 6 reset,
// 7 stopped; other types are ignored.
struct MobileDisplayMessageInfo_t {
  std::int32_t type;
  std::int32_t x;
  std::int32_t y;
  std::int32_t unused;
};
static_assert(sizeof(MobileDisplayMessageInfo_t) == 16);
