/*
 * Checks the conversions between numbers and text: scan_int and scan_float report success and
 * write through a reference, format_int and format_float return a string. Scanning stops at the
 * first character that does not fit and fails when no number was found. The locale test changes a
 * process-wide setting and has to put it back.
 */
#include <clocale>
#include <cmath>

#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

TEST(number_text, scan_int_takes_the_longest_valid_prefix) {
  // Values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1. A leading 0 selects octal, so 017
  // is 8 + 7 = 15 and 08 stops before the 8.
  struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0x1F", true, 31},  {"0X1f", true, 31},       {"017", true, 15},          {"08", true, 0},
      {"0", true, 0},      {"0x", true, 0},          {"12abc", true, 12},        {" -5", true, -5},
      {"+7", true, 7},     {"0xFFFFFFFF", true, -1}, {"4294967297", true, 1},    {"2147483648", true, INT32_MIN},
      {"", false, 0},      {"x1", false, 0},         {"-", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so a scan that reports success without writing is caught.
    int value = 12345;
    EXPECT_EQ(scan_int(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(number_text, scan_float_takes_the_longest_valid_prefix) {
  struct {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"0.5", true, 0.5f},     {"1.5e-1", true, 0.15f},  {"1.5e", true, 1.5f}, {"1.5e-", true, 1.5f},
      {"1.", true, 1.0f},      {"-2.25", true, -2.25f},  {"1e-60", true, 0.0f}, {"", false, 0.0f},
      {".", false, 0.0f},
  };
  for (const auto& c : cases) {
    float value = 99.0f;
    EXPECT_EQ(scan_float(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(value, c.value) << c.text;
    }
  }
  float huge = 0.0f;
  ASSERT_TRUE(scan_float("1e60", huge));
  // isinf is stricter than EXPECT_FLOAT_EQ, which also accepts the largest finite float as equal
  // to infinity.
  EXPECT_TRUE(std::isinf(huge));
}

// A locale with a decimal comma must change neither reading nor writing.
TEST(number_text, independent_of_the_process_locale) {
  // Null when the locale is not installed; the checks then run under the current one and must hold
  // as well.
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  float value = 0.0f;
  EXPECT_TRUE(scan_float("2.5", value));
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(format_float(2.5f), "2.5");
  EXPECT_EQ(format_float(2.5f, false, 2), "2.50");
  if (german) std::setlocale(LC_ALL, "C");
}

TEST(number_text, format_float_notations) {
  EXPECT_EQ(format_float(0.1f), "0.1");
  EXPECT_EQ(format_float(1e10f), "1e+10");
  EXPECT_EQ(format_float(-1.5e-7f, true, 3), "-1.500e-07");
  EXPECT_EQ(format_float(3.0f, false, 1), "3.0");
  EXPECT_EQ(format_float(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(format_float(3.4e38f, false, 1).size(), 41u);  // 39 integer digits, point, one decimal
  EXPECT_EQ(format_int(-2147483647 - 1), "-2147483648");
}

}  // namespace
}  // namespace ox::alg::test
