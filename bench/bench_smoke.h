// The suite's smoke run of a benchmark program (OX_BENCH_SMOKE=1, set by CTest for <bench>_smoke):
// every benchmark body runs once, on inputs small enough to keep the run short, so that a body
// that crashes, aborts, throws or reports an error fails the suite. Timed runs leave it unset.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace bench {

inline bool smoke() {
  static const bool on = [] {
    const char* value = std::getenv("OX_BENCH_SMOKE");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return on;
}

// A count of iterations or repetitions of a timed run; one in the smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount timed) { return smoke() ? 1 : timed; }

// A size of a timed run, or the smoke run's.
template <class T>
T sized(T timed, T smoke_size) {
  return smoke() ? smoke_size : timed;
}

}  // namespace bench
