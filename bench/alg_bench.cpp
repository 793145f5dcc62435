// Parsing and evaluation of an expression of about ten operators with variables and a built-in
// call, the evaluation against muparser in alternating rounds (bench_rounds.h): the int expression
// against mu::Parser with "%" and "<<" added as operators (and, for its integer semantics, against
// mu::ParserInt), the float one against mu::Parser; with the variables fixed, and with them set
// before every evaluation (through handles; the target is 2x muparser writing its bound
// variables). The allocation counter shows that evaluating a parsed tree on numbers allocates
// nothing.
#include <benchmark/benchmark.h>
#include <muParser.h>
#include <muParserInt.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "bench_rounds.h"
#include "bench_smoke.h"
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

const int evaluations_per_timing = bench::sized(100000, 1000);

mu::value_type modulo(mu::value_type a, mu::value_type b) { return std::fmod(a, b); }
mu::value_type shift_left(mu::value_type a, mu::value_type b) { return std::ldexp(a, int(b)); }

// One parser per kind, the variables bound to the same numbers as the evaluator's.
struct reference_t {
  double a, b, c;
  mu::Parser parser;
  mu::ParserInt integer_parser;

  reference_t(const char* text, bool floats) {
    a = floats ? 12.5 : 12;
    b = floats ? 5.25 : 5;
    c = floats ? 9 : 9;
    for (mu::ParserBase* p : {static_cast<mu::ParserBase*>(&parser), static_cast<mu::ParserBase*>(&integer_parser)}) {
      p->DefineVar("a", &a);
      p->DefineVar("b", &b);
      p->DefineVar("c", &c);
    }
    if (!floats) {
      parser.DefineOprt("%", modulo, mu::prMUL_DIV, mu::oaLEFT);
      parser.DefineOprt("<<", shift_left, mu::prADD_SUB, mu::oaLEFT);
      integer_parser.SetExpr(text);
      integer_parser.Eval();
    }
    parser.SetExpr(text);
    parser.Eval();  // the first evaluation compiles the bytecode
  }
};

// Time per evaluation of both sides, their ratios and the evaluator's allocations per evaluation.
void report_evaluation(benchmark::State& state, const bench::rounds_t& rounds, bool floats, long evaluator_allocations) {
  state.counters["ns_per_eval"] = rounds.median_ms("ox_alg") * 1e6 / evaluations_per_timing;
  state.counters["muparser_ns"] = rounds.median_ms("muparser") * 1e6 / evaluations_per_timing;
  rounds.report_ratio(state, "vs_muparser", "ox_alg", "muparser");
  if (!floats) rounds.report_ratio(state, "vs_muparser_int", "ox_alg", "muparser_int");
  state.counters["allocs_per_eval"] =
      static_cast<double>(evaluator_allocations) / (static_cast<double>(state.iterations()) * evaluations_per_timing);
}

void evaluate_parsed(benchmark::State& state, const char* text, bool floats) {
  ox::alg::algebra_t algebra;
  variables_set(algebra, floats);
  ox::alg::token_list_t list;
  if (!algebra.parse(text, list)) state.SkipWithError("parse failed");
  reference_t reference(text, floats);
  long evaluator_allocations = 0;
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "ox_alg",
                   {[&](bench::rounds_t& r) {
                      const long before = allocations.load();
                      r.time("ox_alg", [&] {
                        for (int i = 0; i < evaluations_per_timing; ++i) {
                          ox::alg::value_t v = algebra.evaluate(list);
                          benchmark::DoNotOptimize(v);
                        }
                      });
                      evaluator_allocations += allocations.load() - before;
                    },
                    [&](bench::rounds_t& r) {
                      r.time("muparser", [&] {
                        for (int i = 0; i < evaluations_per_timing; ++i) benchmark::DoNotOptimize(reference.parser.Eval());
                      });
                    },
                    [&](bench::rounds_t& r) {
                      if (floats) return;
                      r.time("muparser_int", [&] {
                        for (int i = 0; i < evaluations_per_timing; ++i)
                          benchmark::DoNotOptimize(reference.integer_parser.Eval());
                      });
                    }});
  report_evaluation(state, rounds, floats, evaluator_allocations);
}

// How the evaluator's side sets the variables before every evaluation.
enum class setting_t { handles, names };

// One expression evaluated per instance, as the compiler and the document do: the variables are
// set before every evaluation, muparser's bound ones directly, the evaluator's through handles or
// by name, as scripts and plug-ins set them (a literal name per call, as theirs is).
template <setting_t setting>
void evaluate_with_variables(benchmark::State& state, const char* text, bool floats) {
  ox::alg::algebra_t algebra;
  variables_set(algebra, floats);
  ox::alg::variable_handle_t a = algebra.variable_handle("a"), b = algebra.variable_handle("b"),
                             c = algebra.variable_handle("c");
  ox::alg::token_list_t list;
  if (!algebra.parse(text, list)) state.SkipWithError("parse failed");
  reference_t reference(text, floats);
  long evaluator_allocations = 0;
  auto set_float = [&](ox::alg::variable_handle_t& handle, const char* name, float value) {
    if constexpr (setting == setting_t::handles) algebra.variable_set_float(handle, value);
    else algebra.variable_set_float(name, value);
  };
  auto set_int = [&](ox::alg::variable_handle_t& handle, const char* name, int value) {
    if constexpr (setting == setting_t::handles) algebra.variable_set_int(handle, value);
    else algebra.variable_set_int(name, value);
  };
  bench::rounds_t rounds;
  bench::alternate(
      state, rounds, "ox_alg",
      {[&](bench::rounds_t& r) {
         const long before = allocations.load();
         r.time("ox_alg", [&] {
           for (int i = 0; i < evaluations_per_timing; ++i) {
             if (floats) {
               set_float(a, "a", 12.5f + float(i & 7));
               set_float(b, "b", 5.25f + float(i & 3));
               set_float(c, "c", 9.0f + float(i & 1));
             } else {
               set_int(a, "a", 12 + (i & 7));
               set_int(b, "b", 5 + (i & 3));
               set_int(c, "c", 9 + (i & 1));
             }
             ox::alg::value_t v = algebra.evaluate(list);
             benchmark::DoNotOptimize(v);
           }
         });
         evaluator_allocations += allocations.load() - before;
       },
       [&](bench::rounds_t& r) {
         r.time("muparser", [&] {
           for (int i = 0; i < evaluations_per_timing; ++i) {
             reference.a = (floats ? 12.5 : 12) + (i & 7);
             reference.b = (floats ? 5.25 : 5) + (i & 3);
             reference.c = 9 + (i & 1);
             benchmark::DoNotOptimize(reference.parser.Eval());
           }
         });
       },
       [&](bench::rounds_t& r) {
         if (floats) return;
         r.time("muparser_int", [&] {
           for (int i = 0; i < evaluations_per_timing; ++i) {
             reference.a = 12 + (i & 7);
             reference.b = 5 + (i & 3);
             reference.c = 9 + (i & 1);
             benchmark::DoNotOptimize(reference.integer_parser.Eval());
           }
         });
       }});
  report_evaluation(state, rounds, floats, evaluator_allocations);
}

void evaluate_int(benchmark::State& state) { evaluate_parsed(state, expression, false); }
void evaluate_float(benchmark::State& state) { evaluate_parsed(state, float_expression, true); }
BENCHMARK(evaluate_int)->UseManualTime()->Iterations(bench::iterations(31));
BENCHMARK(evaluate_float)->UseManualTime()->Iterations(bench::iterations(31));
void evaluate_int_set_variables(benchmark::State& state) {
  evaluate_with_variables<setting_t::handles>(state, expression, false);
}
void evaluate_float_set_variables(benchmark::State& state) {
  evaluate_with_variables<setting_t::handles>(state, float_expression, true);
}
void evaluate_int_set_by_name(benchmark::State& state) {
  evaluate_with_variables<setting_t::names>(state, expression, false);
}
void evaluate_float_set_by_name(benchmark::State& state) {
  evaluate_with_variables<setting_t::names>(state, float_expression, true);
}
BENCHMARK(evaluate_int_set_variables)->UseManualTime()->Iterations(bench::iterations(31));
BENCHMARK(evaluate_float_set_variables)->UseManualTime()->Iterations(bench::iterations(31));
BENCHMARK(evaluate_int_set_by_name)->UseManualTime()->Iterations(bench::iterations(31));
BENCHMARK(evaluate_float_set_by_name)->UseManualTime()->Iterations(bench::iterations(31));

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
