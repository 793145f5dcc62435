// Parses and evaluates arbitrary text with the expression language. The first line of the input
// may define a macro or a function ("key=text"), so that macro substitution and functions written
// in the language are reached too. Failures must be ox::exception_t; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ox/alg/algebra.h"
#include "ox/alg/token.h"
#include "ox/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ox::alg::algebra_t algebra;
  algebra.variable_set_int("x", 3);
  algebra.variable_set_float("y", 0.5f);
  algebra.variable_set_string("s", "text");
  // func_output writes to standard output; keep the run quiet.
  algebra.external_function_define("func_output", [](ox::alg::algebra_t&, ox::alg::value_t v) { return v; });

  std::string_view body = input;
  if (std::size_t newline = input.find('\n'); newline != std::string_view::npos && input.substr(0, 1) == "#") {
    std::string_view head = input.substr(1, newline - 1);
    body = input.substr(newline + 1);
    if (std::size_t eq = head.find('='); eq != std::string_view::npos) {
      try {
        algebra.macro_define(std::string(head.substr(0, eq)), std::string(head.substr(eq + 1)));
      } catch (const ox::exception_t&) {
      }
    }
  }

  try {
    algebra.evaluate(body);
  } catch (const ox::exception_t&) {
  }
  // Evaluate a parsed tree again, through a copy and after the variables were restored: clones,
  // re-evaluation and cached variable lookups must hold up.
  try {
    if (algebra.parse(body)) {
      ox::alg::algebra_t copy(algebra);
      copy.evaluate();
      algebra.memory_push();
      algebra.evaluate();
      algebra.memory_pop_diff();
      algebra.evaluate();
      algebra.memory_pop();
      algebra.evaluate();
    }
  } catch (const ox::exception_t&) {
  }
  (void)algebra.evaluate_or_string(body);

  // A tree that compiles has no side effects: its second evaluation, compiled, must give what the
  // first gave by walking the tree.
  ox::alg::token_list_t list;
  try {
    if (!algebra.parse(body, list)) return 0;
  } catch (const ox::exception_t&) {
    return 0;
  }
  auto outcome = [&] {
    try {
      ox::alg::value_t v = algebra.evaluate(list);
      return std::to_string(v.type_get()) + ":" + v.string_get();
    } catch (const ox::exception_t& e) {
      return std::string("error:") + e.what();
    }
  };
  const std::string walked = outcome();
  const std::string run = outcome();
  if (list.front()->compiled() && run != walked) __builtin_trap();
  return 0;
}
