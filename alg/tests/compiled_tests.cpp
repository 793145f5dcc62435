// A parsed tree evaluated again runs compiled: every result and every error must be the tree's.
#include <climits>

#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

// The first evaluation walks the tree, the later ones run its compiled form where it has one.
struct twice_t {
  std::string first, second;
  bool compiled;
};

std::string outcome_of(algebra_t& algebra, token_list_t& list) {
  try {
    return show(algebra.evaluate(list));
  } catch (const ox::exception_t& e) {
    return std::string("error:") + e.what();
  }
}

twice_t evaluate_twice(algebra_t& algebra, const std::string& text) {
  token_list_t list;
  if (!algebra.parse(text, list)) return {"parse:" + algebra.error_get(), "", false};
  twice_t t;
  t.first = outcome_of(algebra, list);
  t.second = outcome_of(algebra, list);
  t.compiled = list.front()->compiled() != nullptr;
  return t;
}

void bind(algebra_t& algebra) {
  algebra.variable_set_int("i", 7);
  algebra.variable_set_int("n", -3);
  algebra.variable_set_int("zero", 0);
  algebra.variable_set_int("big", INT_MAX);
  algebra.variable_set_int("least", INT_MIN);
  algebra.variable_set_float("x", 2.5f);
  algebra.variable_set_float("y", -0.75f);
  algebra.variable_set_float("huge", 3e9f);
  algebra.variable_set_float("nan", std::numeric_limits<float>::quiet_NaN());
  algebra.variable_set_string("s", "text");
}

TEST(compiled, numbers_give_the_trees_results_and_errors) {
  const char* const texts[] = {
      // int arithmetic wraps; mixed operands promote to float
      "i * 2 + n / 2 - i % 4", "big + 1", "least - 1", "big * big", "-least", "+n", "!i", "!zero", "!x",
      "i * x", "x / 2", "7 / 2", "n % 2", "x % 2", "i - x * y",
      // errors, and which comes first: the right operand is evaluated before the left
      "i / zero", "x / 0", "x / 0.0", "least / -1", "least % -1", "i % zero", "(i / zero) + (x / 0.0)",
      "undefined_name + 1", "1 + undefined_name",
      // shifts and bits use the int view; a float's is truncated and saturated
      "i << 3", "n >> 1", "1 << 33", "x << 2", "huge << 0", "nan | 0", "i & 3 | 8", "-x & 255",
      // comparisons in the promoted type, giving ints
      "i < x", "x <= 2.5", "n > y", "i >= 7", "x == 2.5", "i != 7.0", "nan == nan", "nan != nan",
      "i && x", "zero || y", "zero && zero || i",
      // the conditional runs one branch only
      "i > 3 ? x : i / zero", "i < 3 ? i / zero : n", "zero ? 1 : 2.5 ? 3 : 4",
      // a branch not taken may name what a number cannot be read from
      "i > 3 ? x : undefined_name", "i < 3 ? undefined_name : n", "i > 3 ? x : s", "i < 3 ? s : y + 1",
      // operands next to a branch: the branch's last value is never taken into the operator
      "(i > 3 ? x : n) + 1", "(i < 3 ? x : n) - i", "(zero ? 1 : 2) * (i ? x : y)", "x * (i ? 2 : n)",
      "i - (zero ? n : (x > 2 ? i : y)) * 2", "(i ? (zero ? 1 : x) : 2) + (n ? y : 3)", "max(i ? x : 1, zero ? 2 : n)",
      "(i ? x : y) + (n - 1)", "max(x, 1) * (i - n)", "x - x", "+x * 2", "-(+n)", "+(i - 1) / 2", "quad(x, i ? -5 : n, 1)",
      // the numeric built-ins: results keep the chosen argument's type
      "max(i, 3)", "max(3, 3.0)", "max(x, i)", "min(n, y)", "min(1, 1.0)", "abs(n)", "abs(least)", "abs(y)",
      "sqrt(x)", "sqrt(n)", "sin(x) + cos(x) + tan(y)", "log(i) + log10(100)", "floor(y) + ceil(x)",
      "pow(x, 2)", "pow(2, big)", "quad(1, -3, 2)", "quad(1, 0, 1)", "quad(0, -1, 1)", "max(i)", "max(1, 2, 3)",
      "max(i / zero, 1)", "max(i, max(x, min(n, 9)))", "log(0)", "max(nan, x)", "max(x, nan)", "min(nan, y)",
  };
  for (const char* text : texts) {
    algebra_t algebra;
    bind(algebra);
    const twice_t t = evaluate_twice(algebra, text);
    EXPECT_EQ(t.second, t.first) << text;
    // Else the comparison above compares the tree with itself.
    const bool argument_count_wrong = std::string(text) == "max(i)" || std::string(text) == "max(1, 2, 3)";
    EXPECT_EQ(t.compiled, !argument_count_wrong) << text;
  }
}

TEST(compiled, what_compiles) {
  const struct {
    const char* text;
    bool compiled;
  } cases[] = {
      {"i * 2 + max(x, 3) > 10 && i != n", true},
      {"i > 0 ? x : y", true},
      {"s + 1", true},  // compiles; the text is met at run time and the tree takes over
      {"'a' + 1", false},
      {"k = i + 1", false},
      {"strlen(s)", false},
      {"max(i, 2, 3)", false},
  };
  for (const auto& c : cases) {
    algebra_t algebra;
    bind(algebra);
    const twice_t t = evaluate_twice(algebra, c.text);
    EXPECT_EQ(t.compiled, c.compiled) << c.text;
    EXPECT_EQ(t.second, t.first) << c.text;
  }
}

TEST(compiled, variables_that_change_type_or_go_away) {
  algebra_t algebra;
  bind(algebra);
  token_list_t list;
  ASSERT_TRUE(algebra.parse("i + 1", list));
  EXPECT_EQ(outcome_of(algebra, list), "i:8");
  EXPECT_EQ(outcome_of(algebra, list), "i:8");
  algebra.variable_set_float("i", 0.5f);
  EXPECT_EQ(outcome_of(algebra, list), "f:1.5");
  algebra.variable_set_string("i", "a");
  EXPECT_EQ(outcome_of(algebra, list), "s:a1");
  algebra.memory_push();
  algebra.variable_set_int("i", 1);
  EXPECT_EQ(outcome_of(algebra, list), "i:2");
  algebra.memory_pop();  // a new variables map: the cached lookups must not be used
  EXPECT_EQ(outcome_of(algebra, list), "s:a1");
  algebra_t fresh;
  EXPECT_EQ(outcome_of(fresh, list), "error:label_t::evaluate() -- access to undefined term, 'i'");
  // Types that keep changing: each run still reads them.
  for (int k = 0; k < 40; ++k) {
    if (k % 2) algebra.variable_set_int("i", k);
    else algebra.variable_set_float("i", float(k) + 0.5f);
    EXPECT_EQ(outcome_of(algebra, list), k % 2 ? "i:" + std::to_string(k + 1) : show(value_t(float(k) + 1.5f))) << k;
  }
}

// A handle reaches the stored variable until the variables are replaced, then finds it again.
TEST(compiled, variables_set_through_handles) {
  algebra_t algebra;
  variable_handle_t i = algebra.variable_handle("i");
  EXPECT_EQ(show(algebra.variable_get("i")), "i:0");  // made when absent
  token_list_t list;
  ASSERT_TRUE(algebra.parse("i * 2 + 1", list));
  for (int k : {3, -4}) {
    algebra.variable_set_int(i, k);
    EXPECT_EQ(outcome_of(algebra, list), "i:" + std::to_string(2 * k + 1));
  }
  algebra.variable_set_float(i, 0.25f);
  EXPECT_EQ(outcome_of(algebra, list), "f:1.5");
  algebra.memory_push();
  algebra.variable_set_int(i, 10);
  EXPECT_EQ(outcome_of(algebra, list), "i:21");
  algebra.memory_pop();  // the handle's value is gone with the map it was in
  EXPECT_EQ(outcome_of(algebra, list), "f:1.5");
  algebra.variable_set_int(i, 5);
  EXPECT_EQ(outcome_of(algebra, list), "i:11");
  algebra_t other = algebra;  // a copy has variables of its own
  other.variable_set_int(i, 7);
  EXPECT_EQ(outcome_of(other, list), "i:15");
  EXPECT_EQ(outcome_of(algebra, list), "i:11");
}

TEST(compiled, a_host_function_replacing_a_builtin_is_called) {
  algebra_t algebra;
  bind(algebra);
  algebra.external_function_define("max", [](algebra_t&, value_t, value_t) { return value_t(42); });
  const twice_t t = evaluate_twice(algebra, "max(i, 1) + 1");
  EXPECT_FALSE(t.compiled);
  EXPECT_EQ(t.second, "i:43");
}

}  // namespace
}  // namespace ox::alg::test
