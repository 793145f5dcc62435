/*
 * Pins down the exact messages of three exception families: ox::errorcode_t with its table, the
 * quorin exceptions, and ox::wapi with its last-error handling. Texts are compared letter for
 * letter, so a change of wording in the library must be made here too.
 */
#include "ox/errorcode.h"
#include "ox/wapi.h"
#include "quorin/exception.h"

#include "plat/base.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(errorcode, table_has_45_rows_in_order_with_shared_codes) {
  auto table = ox::errorcode_t::table();
  ASSERT_EQ(table.size(), 45u);
  EXPECT_STREQ(table[0].name, "no_error");
  // Names are unique but codes are not: rows 17 and 18 share one, as do rows 40 and 41. A lookup
  // by code alone can't tell such rows apart.
  EXPECT_EQ(table[17].code, table[18].code);
  EXPECT_EQ(table[40].code, table[41].code);
  EXPECT_EQ(table[44].code, 0x20000403);
  EXPECT_STREQ(table[44].text, "generic security error");
  // A repeated name would make the set smaller than the 45 rows.
  std::set<std::string> names;
  for (const auto& row : table) names.insert(row.name);
  EXPECT_EQ(names.size(), 45u);
}

// Codes outside the table give a message with the code in hex. -1 is shown as its 32-bit pattern,
// 0xFFFFFFFF, and code() still returns -1.
TEST(errorcode, messages_from_the_table) {
  struct case_t {
    std::int32_t code;
    const char* message;
  } cases[] = {
      {0, "this is not an error"},
      {0x20000103, "no configuration file"},
      {ox::errorcode_t::oxcman_bad_config_file, "no configuration file"},
      {0x20000303, "malformed network address"},
      {ox::errorcode_t::xml_parse_error, "xml parse error"},
      {ox::errorcode_t::sec_logon_fail, "invalid username or bad password"},
      {ox::errorcode_t::diagnostics_max, "diagnostics max error number"},
      {0x12345, "unkown ox::errorcode 0x12345"},
      {-1, "unkown ox::errorcode 0xFFFFFFFF"},
  };
  for (const auto& c : cases) {
    ox::errorcode_t e(c.code);
    EXPECT_STREQ(e.what(), c.message) << std::hex << c.code;
    EXPECT_EQ(e.code(), c.code);
  }
}

TEST(errorcode, context_and_explicit_message) {
  // The order of arguments picks the meaning. Code first puts the text before the table's message
  // as context; text first makes it the whole message.
  EXPECT_STREQ(ox::errorcode_t(0x12345, "loading").what(), "loading: unkown ox::errorcode 0x12345");
  EXPECT_STREQ(ox::errorcode_t(ox::errorcode_t::xml_file_open, "a.xml").what(), "a.xml: xml file open failure");
  ox::errorcode_t e("my own text", 0x7777);
  EXPECT_STREQ(e.what(), "my own text");
  EXPECT_EQ(e.code(), 0x7777);
  // An explicit message needs no table row for its code.
  EXPECT_EQ(ox::errorcode_t::find_entry(0x7777), nullptr);
  // Caught through the root of the family.
  try {
    throw ox::errorcode_t(ox::errorcode_t::oxcman_readonly);
  } catch (const ox::exception_t& caught) {
    EXPECT_STREQ(caught.what(), "control is read-only");
  }
}

// The parts stay readable on their own; "Error: " and the line labels exist only in what().
TEST(quorin_exception, composes_three_part_message) {
  quorin::precondition_exception_t e("void f(int)", "Guid string is not valid.");
  EXPECT_STREQ(e.what(), "Error: Precondition error.\nFunction: void f(int)\nPrecondition: Guid string is not valid.");
  EXPECT_EQ(e.text(), "Precondition error.");
  EXPECT_EQ(e.condition(), "Guid string is not valid.");
}

TEST(quorin_exception, windows_exception_carries_system_text) {
  // The error number is passed in here, whereas ox::wapi::exception_t takes it from GetLastError.
  quorin::windows::windows_exception_t e("void g()", "Could not get guid.", 2);
  EXPECT_EQ(e.system_text(), "The system cannot find the file specified.");
  EXPECT_STREQ(e.what(),
               "Error: Could not get guid.\nFunction: void g()\n"
               "Error Code: 2\nDescription: The system cannot find the file specified.");
  EXPECT_EQ(quorin::windows::system_message_text(999999),
            "Could not format system message for error: 999999");
}

// The last error must be set before construction, as the exception reads it at that moment.
TEST(wapi, exception_uses_last_error_at_construction) {
  SetLastError(ERROR_ACCESS_DENIED);
  ox::wapi::exception_t e("open");
  EXPECT_STREQ(e.what(), "open: Access is denied.");
  EXPECT_EQ(e.error_code(), 5);

  SetLastError(424242);  // no system text
  EXPECT_STREQ(ox::wapi::exception_t().what(), "WinAPI error# 424242");
  EXPECT_EQ(ox::wapi::error_text(424242), "");
}

TEST(wapi, check_throws_only_on_failure) {
  // An error is pending on purpose: check must judge by its argument alone, not by the last error.
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_NO_THROW(ox::wapi::check(true));
  EXPECT_NO_THROW(ox::wapi::check(static_cast<const void*>("x"), "fopen"));
  EXPECT_THROW(ox::wapi::check(false), ox::wapi::exception_t);
  try {
    // The error set at the top is still in place, so this failure reports code 2.
    ox::wapi::check(static_cast<const void*>(nullptr), "fopen");
    FAIL();
  } catch (const ox::wapi::exception_t& e) {
    EXPECT_STREQ(e.what(), "fopen: The system cannot find the file specified.");
    EXPECT_EQ(e.error_code(), 2);
  }
}
