// Stopwatch on the performance counter, and a time-out measured by one.
#pragma once

#include <cstdint>
#include <memory>

namespace ox {

class stopwatch_t {
public:
  stopwatch_t();
  stopwatch_t(const stopwatch_t& other);
  stopwatch_t& operator=(const stopwatch_t& other);
  ~stopwatch_t();

  void restart();
  double elapsed_ms() const;
  double elapsed_seconds() const { return elapsed_ms() * 0.001; }
  bool has_elapsed(double milliseconds) const { return elapsed_ms() >= milliseconds; }

  // Performance-counter counts per millisecond, measured by the first stopwatch of the process.
  static double counts_per_ms();

private:
  struct start_t;
  std::unique_ptr<start_t> start_;
};

class timeout_t {
public:
  explicit timeout_t(double timeout_ms) : timeout_ms_(timeout_ms) {}

  // What is left of the time-out, 0 once it has passed.
  double remaining_ms() const;
  bool has_expired() const { return watch_.has_elapsed(timeout_ms_); }
  void restart() { watch_.restart(); }
  const stopwatch_t& watch() const { return watch_; }

private:
  stopwatch_t watch_;
  double timeout_ms_;
};

void sleep_ms(unsigned milliseconds);

}  // namespace ox
