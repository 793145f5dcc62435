/*
 * Measures elapsed time with the Windows performance counter, whose rate is read once and shared
 * by all stopwatches.
 */
#include "ox/stopwatch.h"

#include "plat/time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace ox {

namespace {

// Marks the shared rate as not yet read.
constexpr double not_measured = 666.0;
// Written by the first stopwatch; two threads racing write the same value.
std::atomic<double> shared_counts_per_ms{not_measured};

std::int64_t counter_now() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

struct stopwatch_t::start_t {
  std::int64_t counter;
};

stopwatch_t::stopwatch_t() : start_(std::make_unique<start_t>()) {
  if (shared_counts_per_ms.load() == not_measured) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // The frequency is in counts per second: 10,000,000 gives 10,000 counts per millisecond.
    shared_counts_per_ms.store(static_cast<double>(frequency.QuadPart) / 1000.0);
  }
  restart();
}

// The copy gets its own start_t with the same start, so restarting one does not affect the other.
stopwatch_t::stopwatch_t(const stopwatch_t& other) : start_(std::make_unique<start_t>(*other.start_)) {}

stopwatch_t& stopwatch_t::operator=(const stopwatch_t& other) {
  *start_ = *other.start_;
  return *this;
}

stopwatch_t::~stopwatch_t() = default;

void stopwatch_t::restart() { start_->counter = counter_now(); }

double stopwatch_t::elapsed_ms() const {
  return static_cast<double>(counter_now() - start_->counter) / shared_counts_per_ms.load();
}

// Meaningful only after a first stopwatch has been constructed, since that is what reads the rate.
double stopwatch_t::counts_per_ms() { return shared_counts_per_ms.load(); }

double timeout_t::remaining_ms() const {
  double left = timeout_ms_ - watch_.elapsed_ms();
  // An expired timeout gives 0, never a negative time.
  return left > 0 ? left : 0;
}

void sleep_ms(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace ox
