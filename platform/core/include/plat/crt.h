// C run-time behaviour the system's formulas rely on: the Windows generator with RAND_MAX 32767.
#pragma once

namespace plat {

inline constexpr int win_rand_max = 32767;
// Per thread, like the multithreaded run-time: each thread starts from seed 1.
void win_srand(unsigned seed);
int win_rand();

}  // namespace plat
