// A message sent to a framework window (window procedure, handle map, message map, virtual
// handler) against the same message sent to a plain window procedure that handles it in a
// switch, in the same run. The framework figure should stay within twice the plain one.
#include "bench_smoke.h"
#include "win/window.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int batch = 10000;
long handled = 0;

LRESULT plain_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      handled += static_cast<long>(LOWORD(wparam));
      return 1;
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

class framework_window_t : public win::window_t {
public:
  framework_window_t() : window_t(false) {}
  const char* get_class_name() const override { return "oxw::bench_window"; }
  LRESULT on_command(unsigned id_and_code, HWND) override {
    handled += static_cast<long>(LOWORD(id_and_code));
    return 1;
  }
};

struct windows_t {
  windows_t() {
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "bench_plain";
    RegisterClassExA(&wc);
    plain = CreateWindowExA(0, "bench_plain", "plain", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr);
    framework.create(nullptr, "framework", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100, nullptr);
  }
  HWND plain = nullptr;
  framework_window_t framework;
};

windows_t& windows() {
  static windows_t w;
  return w;
}

void send_batch(HWND hwnd) {
  for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(SendMessageA(hwnd, WM_COMMAND, 1, 0));
}

double seconds_of(HWND hwnd) {
  const auto start = std::chrono::steady_clock::now();
  send_batch(hwnd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_plain_send(benchmark::State& state) {
  HWND h = windows().plain;
  for (auto _ : state) send_batch(h);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_plain_send)->Unit(benchmark::kMicrosecond);

void BM_framework_send(benchmark::State& state) {
  HWND h = windows().framework.hwnd();
  for (auto _ : state) send_batch(h);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_framework_send)->Unit(benchmark::kMicrosecond);

// Both alternated within each iteration, so the ratio compares the same conditions.
void BM_framework_to_plain_ratio(benchmark::State& state) {
  double plain = 0, framework = 0;
  for (auto _ : state) {
    plain += seconds_of(windows().plain);
    framework += seconds_of(windows().framework.hwnd());
  }
  const double sends = static_cast<double>(state.iterations()) * batch;
  state.counters["plain_ns"] = 1e9 * plain / sends;
  state.counters["framework_ns"] = 1e9 * framework / sends;
  state.counters["ratio"] = framework / plain;
}
BENCHMARK(BM_framework_to_plain_ratio)->Unit(benchmark::kMillisecond)->Repetitions(static_cast<int>(bench::iterations(5)))->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
