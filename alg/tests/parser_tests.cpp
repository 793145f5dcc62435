/*
 * Checks how texts become trees: which operator takes which operands, what reason a failed parse
 * leaves, and how tall a tree may grow. parse returns false and leaves its reason in error_get,
 * while evaluate throws the same reason, which outcome turns into error: text. A parsed list can
 * be kept by the host and evaluated again. Some texts parse and fail only on evaluation, such as a
 * sequence outside an argument list.
 */
#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

TEST(parser, precedence_and_grouping) {
  algebra_t a;
  a.variable_set_int("c", 0);
  // Functions bind tighter than unary and binary operators: sqrt 4 * 2 is 2 * 2, not the root of
  // 8. !0 + 1 is 1 + 1, where negating the sum would give 0. Conditionals group from the left, so
  // 1 ? 0 : 1 ? 5 : 6 tests the 0 from the first one and gives 6.
  const case_t cases[] = {
      {"1 + 2 * 3", "i:7"},
      {"(1 + 2) * 3", "i:9"},
      {"10 - 4 - 3", "i:3"},
      {"2 * 3 % 4", "i:2"},
      {"100 / 10 / 5", "i:2"},
      {"1 + 2 << 1", "i:6"},
      {"1 << 2 < 5", "i:1"},
      {"1 < 2 == 1", "i:1"},
      {"6 & 3 == 3", "i:0"},  // == binds tighter than &
      {"1 | 2 & 0", "i:1"},
      {"1 || 0 && 0", "i:1"},
      {"-2 * 3", "i:-6"},
      {"-sqrt 4", "f:-2"},
      {"sqrt(4) + 1", "f:3"},
      {"sqrt 4 * 2", "f:4"},
      {"!0 + 1", "i:2"},
      {"-(-3)", "i:3"},
      {"- (-3)", "i:3"},
      {"1 ) + ( 2", "i:3"},  // only the counts of parentheses must match
      {"'(' + ')'", "s:()"},
      {"1 ? 2 : 3", "i:2"},
      {"0 ? 2 : 3", "i:3"},
      {"1 ? 2 3", "i:2"},  // the ':' only separates
      {"0 ? 1 : 0 ? 5 : 6", "i:6"},  // (0 ? 1 : 0) ? 5 : 6
      {"1 ? 0 : 1 ? 5 : 6", "i:6"},
      {"x = c ? 1 : 2", "i:2"},
      {"max(1, 2) + max(3, 4)", "i:6"},
      {"((((1))))", "i:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(a, c.text), c.expected) << c.text;
  // Shows that x took the conditional's 2. Had x = c been grouped first, the row would still give
  // 2 but x would be 0.
  EXPECT_EQ(a.variable_get("x").int_get(), 2);
}

TEST(parser, error_texts) {
  // Tighter operators are built first, and their error is the one reported: in 1 ? 2 : - the lone
  // minus fails before the conditional is looked at. Unary operators do not stack without
  // parentheses, so - -3 fails although -(-3) is fine.
  const case_t cases[] = {
      {"(1 + 2", "unmatched parenthesis"},
      {"1 + 2)", "unmatched parenthesis"},
      {"1 2", "syntax error in 1 2  -- not enough operators"},
      {"()", "syntax error in ()  -- not enough operators"},
      {"* 2", "binary_t::construct() -- expected left operand"},
      {"2 *", "binary_t::construct() -- expected right operand"},
      {"2 * * 3", "binary_t::construct() -- right operand does not evaluate to a term"},
      {"2 + 3 * / 4", "binary_t::construct() -- right operand does not evaluate to a term"},
      {"= 2", "assign_t::construct() -- expected left operand"},
      {"x =", "assign_t::construct() -- expected right operand"},
      {"- -3", "unary_t::construct() -- right operand does not evaluate to a term"},
      {"!!1", "unary_t::construct() -- right operand does not evaluate to a term"},
      {"-", "unary_t::construct() -- expected right operand"},
      {"? 1 : 2", "conditional_assignment_t::construct() -- expected test operand"},
      {"1 ?", "conditional_assignment_t::construct() -- expected first operand"},
      {"1 ? 2", "conditional_assignment_t::construct() -- expected second operand"},
      {"1 ? 2 : -", "unary_t::construct() -- expected right operand"},
      {"sqrt -4", "external function sqrt -- parse error"},
      {"sqrt", "external function sqrt -- not enough arguments"},
      {"1, *", "binary_t::construct() -- expected right operand"},
  };
  for (const auto& c : cases) {
    // A new evaluator for each row keeps error_get from showing the reason of an earlier one.
    algebra_t a;
    EXPECT_FALSE(a.parse(c.text)) << c.text;
    EXPECT_EQ(a.error_get(), c.expected) << c.text;
    // evaluate of a text that does not parse throws the same reason and evaluates nothing.
    EXPECT_EQ(outcome(a, c.text), std::string("error:") + c.expected) << c.text;
  }
}

TEST(parser, user_function_argument_errors) {
  algebra_t a;
  a.macro_define("f(x)", "x");
  EXPECT_FALSE(a.parse("f"));
  EXPECT_EQ(a.error_get(), "internal function f -- not enough arguments");
  // A minus after a name is a subtraction, so it stands where f expects its argument.
  EXPECT_FALSE(a.parse("f -1"));
  EXPECT_EQ(a.error_get(), "internal function f -- no arguments or parse error");
}

TEST(parser, parses_into_a_host_list_that_evaluates_again_with_current_variables) {
  algebra_t a;
  token_list_t list;
  ASSERT_TRUE(a.parse("x * 3 + max(x, 4)", list));
  // A complete parse leaves one token, the root of the tree. x has no value yet at this point, as
  // variables are looked up during evaluation.
  ASSERT_EQ(list.size(), 1u);
  a.variable_set_int("x", 2);
  EXPECT_EQ(show(a.evaluate(list)), "i:10");
  a.variable_set_int("x", 5);
  EXPECT_EQ(show(a.evaluate(list)), "i:20");
  // Blank text returns false just like a syntax error, so the return value alone does not tell
  // them apart.
  EXPECT_FALSE(a.parse("   ", list));  // blank: the list is left as it is
  EXPECT_EQ(list.size(), 1u);
  token_list_t empty;
  EXPECT_EQ(show(a.evaluate(empty)), "i:0");
}

TEST(parser, sequences_only_mean_something_as_arguments) {
  algebra_t a;
  EXPECT_EQ(outcome(a, "1, 2"), "error:sequencer_t::evaluate() -- syntax error");
  EXPECT_EQ(outcome(a, "x = 1, y = 2"), "error:sequencer_t::evaluate() -- syntax error");
  EXPECT_EQ(outcome(a, "a = b = 1"), "error:non lvalue");
  EXPECT_EQ(outcome(a, "max 1"), "error:external function max -- 1 arguments found, 2 expected");
}

// A long chain of operators and deep nesting parse quickly and, beyond the height limit, fail
// cleanly instead of exhausting the stack.
TEST(parser, deep_and_long_expressions) {
  std::string chain = "0";
  // Each +1 puts another level on top of the tree, so length counts as height here; 900 levels
  // must still fit.
  for (int i = 0; i < 900; ++i) chain += "+1";
  EXPECT_EQ(outcome(chain), "i:900");
  std::string too_long = "0";
  for (int i = 0; i < 20000; ++i) too_long += "+1";
  EXPECT_EQ(outcome(too_long), "error:algebra_t::line_parse() -- expression nested too deeply");
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "-(";
  // Closes all 20000 parentheses, or the text would fail as unmatched before its depth mattered.
  nested += "1" + std::string(20000, ')');
  EXPECT_EQ(outcome(nested), "error:algebra_t::line_parse() -- expression nested too deeply");
}

}  // namespace
}  // namespace ox::alg::test
