/*
 * Checks how ox::exception_t builds its message from a format and arguments.
 */
#include "ox/exception.h"

#include <gtest/gtest.h>

#include <string>

TEST(exception, format_constructor_cuts_at_511_characters) {
  std::string long_text(600, 'x');
  ox::exception_t e("%s", long_text.c_str());
  EXPECT_EQ(std::string(e.what()), std::string(511, 'x'));
}

TEST(exception, lone_text_is_not_a_format) {
  // With no arguments to fill it, "%s" must come through literally.
  ox::exception_t e("100%s sure");
  EXPECT_STREQ(e.what(), "100%s sure");
}

TEST(exception, formats_arguments) {
  ox::exception_t e("lookup: '%s' does not exist (%d)", "a", 3);
  EXPECT_STREQ(e.what(), "lookup: 'a' does not exist (3)");
}
