/*
 * Checks how value_t converts a bool, number or text to int, double and text, one table row per
 * case.
 */
#include "ox/dlg/value.h"

#include <gtest/gtest.h>

namespace {

using ox::dlg::value_t;

TEST(dlg_value, conversions_by_tag) {
  struct case_t {
    value_t value;
    int as_int;
    double as_double;
    const char* as_text;
  };
  // Doubles are cut toward zero (-2.75 gives -2) and clamped to the int range (1e12 gives
  // 2147483647); text yields its leading number, or 0 without one.
  const case_t cases[] = {
      {value_t(true), 1, 1, "true"},
      {value_t(false), 0, 0, "false"},
      {value_t(-42), -42, -42, "-42"},
      {value_t(-2.75), -2, -2.75, "-2.75"},
      {value_t(1234567.0), 1234567, 1234567, "1.23457e+06"},
      {value_t(1e12), 2147483647, 1e12, "1e+12"},
      {value_t("17 apples"), 17, 17, "17 apples"},
      {value_t("2.5"), 2, 2.5, "2.5"},
      {value_t("none"), 0, 0, "none"},
      {value_t(""), 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.as_text);
    EXPECT_EQ(c.value.as_int(), c.as_int);
    EXPECT_DOUBLE_EQ(c.value.as_double(), c.as_double);
    EXPECT_EQ(c.value.as_text(), c.as_text);
  }
}

}  // namespace
