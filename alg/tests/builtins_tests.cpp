/*
 * Pins what the built-in functions answer, as text: a tag i, f or s with the value, or error: with
 * the reason. The table hands outcome just a text, while the later tests pass their own algebra_t,
 * so variables and functions set beforehand are visible to the built-in and its effects can be
 * read back. Within such a test the steps share one evaluator and depend on their order.
 */
#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

TEST(builtins, results) {
  // On a tie the first argument is kept with its type, so max(1, 1.0) is i:1 and min(1.0, 1) is
  // f:1. A text operand makes it a comparison of texts: '10' sorts before '2'. return drops the
  // rest of its own evaluation, but inside evaluate it ends just the inner one: 3, then + 1 gives
  // 4.
  const case_t cases[] = {
      {"abs(-3)", "i:3"},
      {"abs(-2.5)", "f:2.5"},
      {"abs('x')", "i:0"},
      {"abs(-2147483648)", "i:-2147483648"},
      {"max(1, 2.5)", "f:2.5"},
      {"max(1, 1.0)", "i:1"},
      {"min(1.0, 1)", "f:1"},
      {"min(2, '10')", "s:10"},
      {"max('a', 'b')", "s:b"},
      {"max(1, 2, 3)", "error:external function max -- 3 arguments found, 2 expected"},
      {"quad(1, -3, 2)", "f:2"},
      {"quad(1, 0, 1)", "error:quadratic -- non-real result"},
      {"quad(0, -1, 1)", "f:inf"},  // a = 0 divides by zero without an error
      {"pow(2, 10)", "f:1024"},
      {"sqrt(16)", "f:4"},
      {"sqrt 2", "f:1.41421"},
      {"sin(0)", "f:0"},
      {"cos(0)", "f:1"},
      {"tan(0)", "f:0"},
      {"log(1)", "f:0"},
      {"log10(1000)", "f:3"},
      {"floor(-1.5)", "f:-2"},
      {"ceil(1.2)", "f:2"},
      {"ceil('x')", "f:0"},
      {"strlen('abc')", "i:3"},
      {"strlen('')", "i:0"},
      {"strlen(3)", "error:algebra_t::strlen_f() -- non-string argument passed"},
      {"defined('x')", "i:0"},
      {"exists('nope')", "i:0"},
      {"defined(1)", "error:algebra_t::defined_f() -- non-string argument to 'defined'"},
      {"exists(1)", "error:algebra_t::exists_f() -- non-string argument to 'defined'"},
      {"func_error('bad input')", "error:algebra evaluator -- bad input"},
      {"func_error(3)", "error:algebra evaluator"},
      {"return(1) + 2", "i:1"},
      {"return(5) + 1", "i:5"},
      {"evaluate(1)", "error:algebra_t::evaluate_f() -- non-string argument to 'evaluate'"},
      {"evaluate('1 +')", "error:binary_t::construct() -- expected right operand"},
      {"evaluate('return(3) * 2') + 1", "i:4"},
      {"assign(1, 2)", "error:algebra_t::assign_f() -- non-string value in arg 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(builtins, defined_and_exists_see_the_variables) {
  algebra_t a;
  EXPECT_EQ(outcome(a, "defined('x')"), "i:0");
  a.evaluate("x = 1");
  EXPECT_EQ(outcome(a, "defined('x')"), "i:1");
  EXPECT_EQ(outcome(a, "exists('x')"), "i:1");
}

TEST(builtins, assign_evaluates_its_text_in_the_caller) {
  algebra_t a;
  a.variable_set_int("x", 2);
  a.macro_define("f(v)", "v * 100");
  EXPECT_EQ(outcome(a, "assign('y', 'x + 1')"), "i:3");
  EXPECT_EQ(a.variable_get("y").int_get(), 3);
  EXPECT_EQ(outcome(a, "assign('y', 1.5)"), "f:1.5");  // through the text 1.500000
  EXPECT_EQ(outcome(a, "assign('y', 'f(x)')"), "i:200");
  EXPECT_EQ(outcome(a, "assign('y', 'z = 4')"), "i:4");
  EXPECT_EQ(a.variable_get("z").int_get(), 4);
  EXPECT_EQ(outcome(a, "assign('y', 'return(8) + 1')"), "i:8");
}

// A text that does not parse is reported; the tokens the failed parse left are never evaluated.
TEST(builtins, assign_of_a_text_that_does_not_parse_is_an_error) {
  algebra_t a;
  a.variable_set_int("y", 1);
  EXPECT_EQ(outcome(a, "assign('y', '1 +')"), "error:binary_t::construct() -- expected right operand");
  EXPECT_EQ(outcome(a, "assign('y', '- -')"), "error:unary_t::construct() -- right operand does not evaluate to a term");
  EXPECT_EQ(outcome(a, "assign('y', '(1')"), "error:unmatched parenthesis");
  // The blank texts follow failing ones on the same evaluator, so an answer built from leftover
  // tokens would show up here.
  EXPECT_EQ(outcome(a, "assign('y', '')"), "error:algebra_t::assign_f() -- nothing to evaluate in ''");
  EXPECT_EQ(outcome(a, "assign('y', ' ')"), "error:algebra_t::assign_f() -- nothing to evaluate in ' '");
  EXPECT_EQ(a.variable_get("y").int_get(), 1);
}

TEST(builtins, evaluate_runs_in_a_new_evaluator_with_the_variables) {
  algebra_t a;
  a.variable_set_int("x", 2);
  a.macro_define("f(v)", "v");
  EXPECT_EQ(outcome(a, "evaluate('x * 10')"), "i:20");
  EXPECT_EQ(outcome(a, "evaluate('x = 5')"), "i:5");
  // The inner x = 5 changed the new evaluator's variable, so the caller still has 2.
  EXPECT_EQ(a.variable_get("x").int_get(), 2);
  // Functions are not taken along as variables are. The six characters compared are just error:,
  // which leaves the reason open.
  EXPECT_EQ(outcome(a, "evaluate('f(1)')").substr(0, 6), "error:");
}

TEST(builtins, func_output_writes_the_tagged_value) {
  algebra_t a;
  testing::internal::CaptureStdout();
  const std::string result = outcome(a, "func_output(2 * 3) + func_output('s') + func_output(0.5)");
  // Operands run from right to left, so 0.5 is written first and 6 last, while the result still
  // joins from left to right.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(f) 0.5\n(s) s\n(i) 6\n");
  EXPECT_EQ(result, "s:6s0.5");
}

TEST(builtins, a_user_function_may_return_early) {
  algebra_t a;
  a.macro_define("seven()", "return(7)");
  // return ends the body of seven and not the calling expression: 7 + 1 is 8.
  EXPECT_EQ(outcome(a, "seven() + 1"), "i:8");
}

}  // namespace
}  // namespace ox::alg::test
