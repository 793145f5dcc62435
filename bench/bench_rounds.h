// Comparison of project code with a reference in one process: each round runs every side once, in
// an order that rotates from round to round, and the figures are medians over the rounds of the
// per-round ratios, so that a busy machine disturbs both sides of a ratio alike. Every timing is
// taken twice: wall-clock and processor time of the thread. The allocator is made to settle
// between timed parts, so that no side pays for the frees of the one before.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline double thread_cpu_seconds() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct sample_t {
  double wall = 0;
  double cpu = 0;
};

// Times one piece of work; the result of the work is kept alive by the caller, so that its
// destruction is never part of the figure.
template <class F>
sample_t timed(F&& work) {
  const double cpu = thread_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  sample_t s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = thread_cpu_seconds() - cpu;
  return s;
}

// glibc merges the small blocks freed so far at the next large request and hands memory at the
// top back at a large free: both happen here, outside any timing.
inline void settle_allocator() {
  std::vector<char> large(1 << 17);
  benchmark::DoNotOptimize(large.data());
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The 1-minute load average, reported with every comparison.
inline double load_average() {
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

class rounds_t {
public:
  // Records a timing of the current round under a name; a side may record several.
  void record(const std::string& name, const sample_t& s) {
    wall_[name].push_back(s.wall);
    cpu_[name].push_back(s.cpu);
  }
  template <class F>
  sample_t time(const std::string& name, F&& work) {
    sample_t s = timed(std::forward<F>(work));
    record(name, s);
    settle_allocator();
    return s;
  }
  // A quantity that is not a time (bytes, counts), median over rounds.
  void note(const std::string& name, double value) { notes_[name].push_back(value); }

  double median_ms(const std::string& name, bool cpu = false) const {
    return 1000 * median(of(cpu ? cpu_ : wall_, name));
  }
  double median_note(const std::string& name) const { return median(of(notes_, name)); }
  double last_seconds(const std::string& name) const {
    const auto& v = of(wall_, name);
    return v.empty() ? 0 : v.back();
  }
  // Median over rounds of a's time divided by b's (scaled per unit when the sides did different
  // amounts of work).
  double median_ratio(const std::string& a, const std::string& b, bool cpu = false, double scale = 1) const {
    return median(ratios(a, b, cpu, scale));
  }
  // The per-round ratios of a's time to b's, round by round.
  std::vector<double> ratios(const std::string& a, const std::string& b, bool cpu = false, double scale = 1) const {
    const auto& x = of(cpu ? cpu_ : wall_, a);
    const auto& y = of(cpu ? cpu_ : wall_, b);
    std::vector<double> r;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
      if (y[i] > 0) r.push_back(x[i] / y[i] * scale);
    return r;
  }

  // The wall-clock and the processor-time ratio as counters "<label>" and "<label>_cpu" (medians),
  // with the spread of the wall-clock ratio over the rounds as "<label>_min" and "<label>_max".
  void report_ratio(benchmark::State& state, const std::string& label, const std::string& a, const std::string& b,
                    double scale = 1) const {
    const std::vector<double> wall = ratios(a, b, false, scale);
    state.counters[label] = median(wall);
    state.counters[label + "_cpu"] = median_ratio(a, b, true, scale);
    if (wall.empty()) return;
    state.counters[label + "_min"] = *std::min_element(wall.begin(), wall.end());
    state.counters[label + "_max"] = *std::max_element(wall.begin(), wall.end());
  }
  void report_ms(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_ms"] = median_ms(name);
  }

private:
  static const std::vector<double>& of(const std::map<std::string, std::vector<double>>& m, const std::string& n) {
    static const std::vector<double> none;
    auto it = m.find(n);
    return it == m.end() ? none : it->second;
  }
  std::map<std::string, std::vector<double>> wall_, cpu_, notes_;
};

// Runs the sides once per iteration, the first side of round k being side k modulo their count.
// A side times its work with rounds_t::time and frees what it made after that.
// The iteration time given to the framework is the time recorded under `main_timing`.
inline void alternate(benchmark::State& state, rounds_t& rounds, const std::string& main_timing,
                      const std::vector<std::function<void(rounds_t&)>>& sides) {
  std::size_t round = 0;
  const double load_before = load_average();
  for (auto _ : state) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      sides[(round + k) % sides.size()](rounds);
      settle_allocator();  // what the side freed after its timing
    }
    state.SetIterationTime(rounds.last_seconds(main_timing));
    ++round;
  }
  state.counters["load"] = (load_before + load_average()) / 2;
}

}  // namespace bench
