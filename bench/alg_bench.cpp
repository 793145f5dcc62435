// Parsing and evaluation of an expression of about ten operators with variables and a built-in
// call. The allocation counter shows that evaluating a parsed tree on numbers allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ox/alg/algebra.h"

namespace {

std::atomic<long> allocations{0};

const char* const expression = "a * 2 + b / 4 - max(c, 3) * (a - b) % 7 + (c << 2) > 10 && a != b";
const char* const float_expression = "a * 2.5 + b / 4.0 - max(c, 3.5) * (a - b) + c * c > 10.0 && a != b";

void variables_set(ox::alg::algebra_t& algebra, bool floats) {
  if (floats) {
    algebra.variable_set_float("a", 12.5f);
    algebra.variable_set_float("b", 5.25f);
    algebra.variable_set_float("c", 9.0f);
  } else {
    algebra.variable_set_int("a", 12);
    algebra.variable_set_int("b", 5);
    algebra.variable_set_int("c", 9);
  }
}

void parse(benchmark::State& state) {
  ox::alg::algebra_t algebra;
  ox::alg::token_list_t list;
  for (auto _ : state) {
    bool ok = algebra.parse(expression, list);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(parse);

void evaluate_parsed(benchmark::State& state, const char* text, bool floats) {
  ox::alg::algebra_t algebra;
  variables_set(algebra, floats);
  ox::alg::token_list_t list;
  if (!algebra.parse(text, list)) state.SkipWithError("parse failed");
  long before = allocations.load();
  for (auto _ : state) {
    ox::alg::value_t v = algebra.evaluate(list);
    benchmark::DoNotOptimize(v);
  }
  state.counters["allocs_per_eval"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void evaluate_int(benchmark::State& state) { evaluate_parsed(state, expression, false); }
void evaluate_float(benchmark::State& state) { evaluate_parsed(state, float_expression, true); }
BENCHMARK(evaluate_int);
BENCHMARK(evaluate_float);

void evaluate_text(benchmark::State& state) {
  ox::alg::algebra_t algebra;
  variables_set(algebra, false);
  for (auto _ : state) {
    ox::alg::value_t v = algebra.evaluate(expression);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(evaluate_text);

// A function written in the language runs its body text in a copy of the evaluator.
void call_user_function(benchmark::State& state) {
  ox::alg::algebra_t algebra;
  variables_set(algebra, false);
  algebra.macro_define("f(x, y)", "x * y + 1");
  ox::alg::token_list_t list;
  if (!algebra.parse("f(a, b)", list)) state.SkipWithError("parse failed");
  for (auto _ : state) {
    ox::alg::value_t v = algebra.evaluate(list);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(call_user_function);

void new_evaluator(benchmark::State& state) {
  for (auto _ : state) {
    ox::alg::algebra_t algebra;
    benchmark::DoNotOptimize(algebra);
  }
}
BENCHMARK(new_evaluator);

}  // namespace

// Out of line, so that the compiler does not pair the replaced operators with the built-in ones.
__attribute__((noinline)) void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
