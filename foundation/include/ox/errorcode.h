// Exceptions that carry a 32-bit code from the system's one table of error codes.
#pragma once

#include "ox/exception.h"

#include <cstdint>
#include <span>
#include <string>

namespace ox {

struct errorcode_entry_t {
  std::int32_t code;
  const char* name;  // symbolic name, as in errorcode_t's constants
  const char* text;
};

class errorcode_t : public exception_t {
public:
  // The codes. Two pairs share a value (no/bad config file, malformed/bad address); the table
  // lookup returns the first row, so only the first text is ever produced.
  static constexpr std::int32_t no_error = 0;
  static constexpr std::int32_t generic_error = 0x20000001;
  static constexpr std::int32_t unknown_exception = 0x20000002;
  static constexpr std::int32_t winapi = 0x20000003;
  static constexpr std::int32_t not_implemented = 0x20000004;
  static constexpr std::int32_t oxcman_min = 0x20000100;
  static constexpr std::int32_t oxcman_max = 0x200001FF;
  static constexpr std::int32_t xml_min = 0x20000200;
  static constexpr std::int32_t xml_max = 0x200002FF;
  static constexpr std::int32_t oxnet_min = 0x20000300;
  static constexpr std::int32_t oxnet_max = 0x200003FF;
  static constexpr std::int32_t sec_min = 0x20000400;
  static constexpr std::int32_t sec_max = 0x200004FF;
  static constexpr std::int32_t diagnostics_min = 0x20000500;
  static constexpr std::int32_t diagnostics_max = 0x200005FF;
  static constexpr std::int32_t oxcman_generic = 0x20000101;
  static constexpr std::int32_t oxcman_no_engine = 0x20000102;
  static constexpr std::int32_t oxcman_no_config_file = 0x20000103;
  static constexpr std::int32_t oxcman_bad_config_file = 0x20000103;
  static constexpr std::int32_t oxcman_bad_type = 0x20000104;
  static constexpr std::int32_t oxcman_bad_function = 0x20000105;
  static constexpr std::int32_t oxcman_bad_cgid = 0x20000106;
  static constexpr std::int32_t oxcman_bad_ruid = 0x20000107;
  static constexpr std::int32_t oxcman_readonly = 0x20000108;
  static constexpr std::int32_t oxcman_internal = 0x20000109;
  static constexpr std::int32_t xml_generic = 0x20000201;
  static constexpr std::int32_t xml_internal = 0x20000202;
  static constexpr std::int32_t xml_unknown_exception = 0x20000203;
  static constexpr std::int32_t xml_rethrow_exception = 0x20000204;
  static constexpr std::int32_t xml_file_open = 0x20000205;
  static constexpr std::int32_t xml_file_read = 0x20000206;
  static constexpr std::int32_t xml_parse_error = 0x20000207;
  static constexpr std::int32_t xml_element_missing = 0x20000208;
  static constexpr std::int32_t xml_element_illegal = 0x20000209;
  static constexpr std::int32_t xml_element_invalid = 0x2000020A;
  static constexpr std::int32_t xml_attribute_missing = 0x2000020B;
  static constexpr std::int32_t xml_attribute_illegal = 0x2000020C;
  static constexpr std::int32_t xml_attribute_invalid = 0x2000020D;
  static constexpr std::int32_t oxnet_generic = 0x20000301;
  static constexpr std::int32_t oxnet_sock_timeout = 0x20000302;
  static constexpr std::int32_t oxnet_malformed_address = 0x20000303;
  static constexpr std::int32_t oxnet_bad_address = 0x20000303;
  static constexpr std::int32_t sec_access_denied = 0x20000401;
  static constexpr std::int32_t sec_logon_fail = 0x20000402;
  static constexpr std::int32_t sec_generic = 0x20000403;

  // Message: the table text of the code ("unkown ox::errorcode 0x%X" when it has no row).
  explicit errorcode_t(std::int32_t code);
  // Message: context + ": " + the table text of the code.
  errorcode_t(std::int32_t code, const std::string& context);
  // Message as given; the code is stored without looking at the table.
  errorcode_t(const std::string& message, std::int32_t code);

  std::int32_t code() const { return code_; }

  // First row with the code, in table order; null when there is none.
  static const errorcode_entry_t* find_entry(std::int32_t code);
  // All 45 rows in table order.
  static std::span<const errorcode_entry_t> table();
  // The table text of the code, or the "unkown" text for a code without a row.
  static std::string text_of(std::int32_t code);

private:
  std::int32_t code_ = no_error;
};

}  // namespace ox
