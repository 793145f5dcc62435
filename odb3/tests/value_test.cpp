/*
 * Checks the conversions, equality and copying of value_t, which holds one value of a varying
 * type. Each getter converts from the stored type, and equals relies on the same conversions, so
 * its result can depend on which side it is called on. Most tests need no database; the one on
 * references creates a class and an instance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.h"
#include "odb3/value.h"

namespace odb3_test {
namespace {

TEST(value, conversions_follow_the_table) {
  struct row_t {
    value_t v;
    int i;
    double d;
    const char* s;
    bool b;
  };
  // Text gives the number it starts with: "1.5e1 rest" is 1 as an int, since reading stops at the
  // point, but 15 as a double. Its truth goes by whole words, so "  42xyz" is false although its
  // int is 42.
  const row_t rows[] = {
      {value_t(), 0, 0.0, "", false},
      {value_t(-12), -12, -12.0, "-12", true},
      {value_t(2.9f), 2, 2.9f, "2.9", true},
      {value_t(-2.9), -2, -2.9, "-2.9", true},
      {value_t(0.5), 0, 0.5, "0.5", true},
      {value_t(1234567.0), 1234567, 1234567.0, "1.23457e+06", true},
      {value_t("  42xyz"), 42, 42.0, "  42xyz", false},
      {value_t("x42"), 0, 0.0, "x42", false},
      {value_t("1.5e1 rest"), 1, 15.0, "1.5e1 rest", false},
      {value_t(true), 1, 1.0, "true", true},
      {value_t(false), 0, 0.0, "false", false},
      {value_t(static_cast<odb3::instance_t*>(nullptr)), 0, 0.0, "0", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.s);
    EXPECT_EQ(r.v.get_int(), r.i);
    EXPECT_DOUBLE_EQ(r.v.get_double(), r.d);
    EXPECT_EQ(r.v.get_string(), r.s);
    EXPECT_EQ(r.v.get_bool(), r.b);
    EXPECT_EQ(r.v.get_instance(), nullptr);
  }
}

// Numbers read as text as a classic-locale stream writes them: stored files and dumps rely on it.
TEST(value, numbers_read_as_text_in_six_significant_digits) {
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest int is written as a subtraction because 2147483648 does not fit an int. Six
  // digits also round: 999999.5 becomes 1e+06.
  const std::pair<value_t, const char*> rows[] = {
      {value_t(-2147483647 - 1), "-2147483648"}, {value_t(0), "0"},
      {value_t(0.1f), "0.1"},                    {value_t(16777216.0f), "1.67772e+07"},
      {value_t(-0.0), "-0"},                     {value_t(0.00001), "1e-05"},
      {value_t(0.0001), "0.0001"},               {value_t(999999.5), "1e+06"},
      {value_t(123456.0), "123456"},             {value_t(-inf), "-inf"},
      {value_t(std::nan("")), "nan"},            {value_t(5e-324), "4.94066e-324"},
  };
  for (const auto& [v, text] : rows) EXPECT_EQ(v.get_string(), text);
}

TEST(value, true_words_are_exact_after_lowering) {
  for (const char* yes : {"true", "TRUE", "Yes", "1", "oui", "si"}) EXPECT_TRUE(value_t(yes).get_bool()) << yes;
  // The whole text has to match: a leading space or "1.0" is enough to make it false.
  for (const char* no : {"2", "1.0", "", " true", "on"}) EXPECT_FALSE(value_t(no).get_bool()) << no;
}

TEST(value, nan_and_out_of_range_floats_convert_safely) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(value_t(nan).get_bool());
  EXPECT_EQ(value_t(nan).get_int(), 0);
  // Too large a number is held at the int limit and NaN gives 0; a plain cast of either would be
  // undefined behaviour.
  EXPECT_EQ(value_t(1e300).get_int(), std::numeric_limits<std::int32_t>::max());
  EXPECT_FALSE(value_t(nan).equals(value_t(nan)));
}

TEST(value, equality_converts_the_other_side) {
  // The type of the left side decides: "7abc" becomes 7 beside an int, but 7 becomes "7" beside
  // text and differs.
  EXPECT_TRUE(value_t(7).equals(value_t("7abc")));
  EXPECT_FALSE(value_t("7abc").equals(value_t(7)));
  EXPECT_TRUE(value_t(0).equals(value_t(0.1f)));
  EXPECT_FALSE(value_t(0.1f).equals(value_t(0)));
  EXPECT_TRUE(value_t().equals(value_t()));
  EXPECT_FALSE(value_t().equals(value_t(0)));
  EXPECT_TRUE(value_t(0).equals(value_t()));  // void converts to 0
  value_t odd;
  // A type number that no conversion handles equals nothing, not even itself.
  odd.type = 999;
  EXPECT_FALSE(odd.equals(odd));
}

TEST_F(db_test, reference_reads_as_its_serial_number_not_its_address) {
  class_t* c = ctx->create_class("c");
  // Never inserted, yet it already has a serial number to read.
  instance_t i(c);
  const value_t ref(&i);
  EXPECT_EQ(ref.get_int(), static_cast<std::int32_t>(i.serial));
  EXPECT_EQ(ref.get_string(), to_string(i.serial));
  EXPECT_EQ(ref.get_instance(), &i);
  EXPECT_TRUE(ref.get_bool());
  EXPECT_TRUE(value_t(static_cast<std::int32_t>(i.serial)).equals(ref));
}

TEST(value, text_lives_exactly_while_the_type_is_string) {
  value_t v("some text that is long enough to live on the heap");
  value_t copy = v;
  // Leaving the string type ends this value's text, and the copy must have its own to survive
  // that.
  v.assign(5);
  EXPECT_EQ(v.type, odb3::type_int);
  EXPECT_EQ(copy.get_string(), "some text that is long enough to live on the heap");
  v.assign(std::string("back"));
  EXPECT_EQ(v.get_string(), "back");
  v = value_t(2.5);
  EXPECT_EQ(v.type, odb3::type_double);
  v = copy;
  copy.assign(std::string("changed"));
  EXPECT_EQ(v.get_string(), "some text that is long enough to live on the heap");
  value_t moved = std::move(v);
  EXPECT_EQ(moved.type, odb3::type_string);
  // Assigning to the value just moved from must bring it fully back to use.
  v = moved;  // a moved-from string value is still a valid value
  EXPECT_EQ(v.get_string(), moved.get_string());
}

}  // namespace
}  // namespace odb3_test
