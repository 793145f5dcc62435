/*
 * Checks value_t, the tagged int, float or text value of the expression language, at two levels.
 * Some tests build values and call operations such as divide, negate and bit_xor directly; others
 * pass expression text to outcome, which exercises parsing and evaluation as well. Results are
 * compared as text: show prefixes a value with i:, f: or s:, and outcome gives that same form or
 * "error:" with the message. The expected strings therefore pin the result type and the exact
 * error wording along with the value.
 */
#include <climits>
#include <sstream>

#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

// Conversion to int truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. Text is not parsed as
// a number: "12" reads as 0 in both numeric views.
TEST(value, constructors_set_both_numeric_views) {
  EXPECT_EQ(show(value_t(true)), "i:1");
  EXPECT_EQ(show(value_t(false)), "i:0");
  EXPECT_EQ(show(value_t(7)), "i:7");
  EXPECT_EQ(value_t(7).float_get(), 7.0f);
  EXPECT_EQ(show(value_t(2.9f)), "f:2.9");
  EXPECT_EQ(value_t(2.9f).int_get(), 2);
  EXPECT_EQ(value_t(-2.9).int_get(), -2);
  EXPECT_EQ(show(value_t(std::string("x"))), "s:x");
  EXPECT_EQ(value_t("12").int_get(), 0);
  EXPECT_EQ(value_t("12").float_get(), 0.0f);
  EXPECT_EQ(show(value_t()), "i:0");  // an empty list evaluates to this
}

// A plain C++ cast of an out-of-range float to int is undefined, so float_to_int clamps to the int
// limits and maps NaN to 0. -2147483648.0f is exactly INT_MIN and must survive unchanged.
TEST(value, float_to_int_is_defined_for_every_float) {
  EXPECT_EQ(float_to_int(1e20f), INT_MAX);
  EXPECT_EQ(float_to_int(-1e20f), INT_MIN);
  EXPECT_EQ(float_to_int(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(float_to_int(-2147483648.0f), INT_MIN);
  EXPECT_EQ(value_t(1e300).float_get(), std::numeric_limits<float>::infinity());
}

// The first argument selects exponent notation and the second the digits after the point. Without
// arguments a float keeps six significant digits, so 1234567 becomes 1.23457e+06.
TEST(value, string_get_notations) {
  EXPECT_EQ(value_t(1.5f).string_get(false, 6), "1.500000");
  EXPECT_EQ(value_t(2).string_get(false, 6), "2");
  EXPECT_EQ(value_t("x").string_get(false, 6), "x");
  EXPECT_EQ(value_t(1234567.0f).string_get(), "1.23457e+06");
  EXPECT_EQ(value_t(0.0001f).string_get(), "0.0001");
  EXPECT_EQ(value_t(0.00001f).string_get(), "1e-05");
  EXPECT_EQ(value_t(100.0f).string_get(), "100");
  EXPECT_EQ(value_t(1.5f).string_get(true), "1.500000e+00");
  EXPECT_EQ(value_t(1.5f).string_get(true, 2), "1.50e+00");
  EXPECT_EQ(value_t(-0.25f).string_get(false, 3), "-0.250");
}

TEST(value, stream_output_tags_the_type) {
  std::ostringstream out;
  out << value_t(6) << "|" << value_t(1.5f) << "|" << value_t("t");
  EXPECT_EQ(out.str(), "(i) 6|(f) 1.5|(s) t");
}

// Operator semantics through the language, so that the token and the value operation are checked
// together.
TEST(value, operator_table) {
  // Text on either side makes a comparison textual: 2 < '10' is 0 because '2' sorts after '1'.
  // Logic, bit operations and % use the int view, so 0.5 counts as false and 5 % 0.4 divides by 0.
  // Shift counts wrap at 32, making 1 << 33 equal 1 << 1, and int arithmetic wraps too.
  const case_t cases[] = {
      {"7 / 2", "i:3"},
      {"-7 / 2", "i:-3"},
      {"7 % -2", "i:1"},
      {"-7 % 2", "i:-1"},
      {"7.0 / 2", "f:3.5"},
      {"1 / 0", "error:divide by zero"},
      {"1.0 / 0.0", "error:divide by zero"},
      {"1.0 / 0", "error:divide by zero"},
      {"5 % 0.4", "error:modulo by zero"},
      {"'a' / 0", "error:operator '/' -- illegal type"},
      {"'ab' + 'cd'", "s:abcd"},
      {"'a' + 1", "s:a1"},
      {"1.5 + 'x'", "s:1.5x"},
      {"'ab' - 1", "error:operator binary '-' -- illegal type"},
      {"'ab' * 2", "error:operator '*' -- illegal type"},
      {"-'x'", "error:operator unary '-' -- illegal type"},
      {"+'x'", "error:operator unary '+' -- illegal type"},
      {"!'x'", "i:1"},
      {"!0.5", "i:1"},
      {"!2", "i:0"},
      {"-2.5", "f:-2.5"},
      {"+2", "i:2"},
      {"1 << 33", "i:2"},
      {"-8 >> 1", "i:-4"},
      {"'4' << 1", "i:0"},
      {"1 << 31", "i:-2147483648"},
      {"2 < 10", "i:1"},
      {"'2' < '10'", "i:0"},
      {"2 < '10'", "i:0"},
      {"10 < '9'", "i:1"},
      {"1 == '1'", "i:1"},
      {"1.5 == '1.5'", "i:1"},
      {"1 == 1.0", "i:1"},
      {"1 != 2", "i:1"},
      {"2 <= 2", "i:1"},
      {"2.5 >= 3", "i:0"},
      {"'b' > 'a'", "i:1"},
      {"6 & 3", "i:2"},
      {"6 | 3", "i:7"},
      {"6.9 & 3", "i:2"},
      {"0.5 && 1", "i:0"},
      {"2 && 'x'", "i:0"},
      {"0 || 3", "i:1"},
      {"1.5 * 2", "f:3"},
      {"3 - 4.5", "f:-1.5"},
      {"2147483647 + 1", "i:-2147483648"},
      {"65536 * 65536", "i:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// The smallest int divided by -1 traps on the processor; the language reports it instead.
TEST(value, smallest_int_by_minus_one_is_an_error_not_a_trap) {
  const value_t smallest(INT_MIN), minus_one(-1);
  EXPECT_THROW(divide(smallest, minus_one), ox::exception_t);
  EXPECT_THROW(modulo(smallest, minus_one), ox::exception_t);
  EXPECT_EQ(outcome("-2147483648 / -1"), "error:divide overflow");
  EXPECT_EQ(outcome("-2147483648 % -1"), "error:modulo overflow");
  // A zero divisor gets its own message even with the smallest int on the left.
  EXPECT_EQ(outcome("-2147483648 / 0"), "error:divide by zero");
  // Negation wraps instead of throwing, since 2147483648 does not fit an int.
  EXPECT_EQ(show(negate(smallest)), "i:-2147483648");
  EXPECT_EQ(show(divide(smallest, value_t(1))), "i:-2147483648");
}

TEST(value, complement_and_xor_exist_as_value_operations_only) {
  EXPECT_EQ(show(complement(value_t(0))), "i:-1");
  EXPECT_THROW(complement(value_t(1.0f)), ox::exception_t);
  // 3.7 is truncated to 3 first, and 6 xor 3 is 5; complement, by contrast, refuses a float.
  EXPECT_EQ(show(bit_xor(value_t(6), value_t(3.7f))), "i:5");
  EXPECT_EQ(outcome("~1"), "error:algebra_t::unknown() - unidentified character '~'");
}

TEST(value, unknown_type_codes_are_refused_by_the_checked_operators) {
  value_t odd(1);
  odd.type_set(7);
  // Caught by hand because the message matters too; FAIL covers the case where nothing is thrown.
  try {
    add(odd, value_t(1));
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "operator binary '+' -- illegal type");
  }
  // The bad code is placed on the left here and on the right below, so both operands are checked.
  EXPECT_THROW(equal(odd, value_t(1)), ox::exception_t);
  EXPECT_THROW(not_equal(value_t(1), odd), ox::exception_t);
}

}  // namespace
}  // namespace ox::alg::test
