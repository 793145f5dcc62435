/*
 * Steps a per-thread 32-bit linear congruential generator and returns 15 bits of its state.
 */
#include "plat/crt.h"

#include <cstdint>

namespace {
thread_local std::uint32_t rand_state = 1;
}

namespace plat {

void win_srand(unsigned seed) { rand_state = seed; }

int win_rand() {
  rand_state = rand_state * 214013u + 2531011u;
  return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

}  // namespace plat
