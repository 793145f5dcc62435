/*
 * Maps numeric error codes to names and texts, and builds exceptions that carry such a code. One
 * constant table serves the lookup, the text function and callers that want to list the codes. The
 * constructors take their message from the table, with or without a context in front, or use a
 * message given by the caller; in each case the code is stored beside it.
 */
#include "ox/errorcode.h"

#include <cstdio>

namespace ox {

namespace {

using e = errorcode_t;

// Searched in row order: the range bounds come before the codes inside them.
constexpr errorcode_entry_t rows[] = {
    {e::no_error, "no_error", "this is not an error"},
    {e::generic_error, "generic_error", "Generic error"},
    {e::unknown_exception, "unknown_exception", "unknown exception encountered"},
    {e::winapi, "winapi", "Windows API error"},
    {e::not_implemented, "not_implemented", "function is not implemented"},
    {e::oxcman_min, "oxcman_min", "OXCMAN min error number"},
    {e::oxcman_max, "oxcman_max", "OXCMAN max error number"},
    {e::xml_min, "xml_min", "XML min error number"},
    {e::xml_max, "xml_max", "XML max error number"},
    {e::oxnet_min, "oxnet_min", "ox::net min error number"},
    {e::oxnet_max, "oxnet_max", "ox::net max error number"},
    {e::sec_min, "sec_min", "security min error number"},
    {e::sec_max, "sec_max", "security max error number"},
    {e::diagnostics_min, "diagnostics_min", "diagnostics min error number"},
    {e::diagnostics_max, "diagnostics_max", "diagnostics max error number"},
    {e::oxcman_generic, "oxcman_generic", "control engine generic error"},
    {e::oxcman_no_engine, "oxcman_no_engine", "control engine does not exist"},
    {e::oxcman_no_config_file, "oxcman_no_config_file", "no configuration file"},
    {e::oxcman_bad_config_file, "oxcman_bad_config_file", "bad configuration file"},
    {e::oxcman_bad_type, "oxcman_bad_type", "bad control type specified in configuration file"},
    {e::oxcman_bad_function, "oxcman_bad_function", "bad function name specified in configuration file"},
    {e::oxcman_bad_cgid, "oxcman_bad_cgid", "bad change group id"},
    {e::oxcman_bad_ruid, "oxcman_bad_ruid", "bad ruid"},
    {e::oxcman_readonly, "oxcman_readonly", "control is read-only"},
    {e::oxcman_internal, "oxcman_internal", "control engine internal failure"},
    {e::xml_generic, "xml_generic", "xml generic error"},
    {e::xml_internal, "xml_internal", "xml internal error"},
    {e::xml_unknown_exception, "xml_unknown_exception", "xml unknown exception"},
    {e::xml_rethrow_exception, "xml_rethrow_exception", "xml error"},
    {e::xml_file_open, "xml_file_open", "xml file open failure"},
    {e::xml_file_read, "xml_file_read", "xml file read failure"},
    {e::xml_parse_error, "xml_parse_error", "xml parse error"},
    {e::xml_element_missing, "xml_element_missing", "xml element missing"},
    {e::xml_element_illegal, "xml_element_illegal", "xml element illegal"},
    {e::xml_element_invalid, "xml_element_invalid", "xml element invalid"},
    {e::xml_attribute_missing, "xml_attribute_missing", "xml attribute missing"},
    {e::xml_attribute_illegal, "xml_attribute_illegal", "xml attribute illegal"},
    {e::xml_attribute_invalid, "xml_attribute_invalid", "xml attribute invalid"},
    {e::oxnet_generic, "oxnet_generic", "network generic error"},
    {e::oxnet_sock_timeout, "oxnet_sock_timeout", "sockets timeout"},
    {e::oxnet_malformed_address, "oxnet_malformed_address", "malformed network address"},
    {e::oxnet_bad_address, "oxnet_bad_address", "bad network address"},
    {e::sec_access_denied, "sec_access_denied", "access denied"},
    {e::sec_logon_fail, "sec_logon_fail", "invalid username or bad password"},
    {e::sec_generic, "sec_generic", "generic security error"},
};
// Adding or removing a row means changing this number as well, so a row lost by accident stops the
// build.
static_assert(std::size(rows) == 45);

}  // namespace

// A linear search that returns the first match, which is why row order matters when two rows share
// a code. The pointer leads into the constant table, so it stays valid and must not be freed; an
// unlisted code gives null.
const errorcode_entry_t* errorcode_t::find_entry(std::int32_t code) {
  for (const auto& row : rows)
    if (row.code == code) return &row;
  return nullptr;
}

// A view of the constant table, not a copy.
std::span<const errorcode_entry_t> errorcode_t::table() { return rows; }

std::string errorcode_t::text_of(std::int32_t code) {
  if (const errorcode_entry_t* row = find_entry(code)) return row->text;
  char buffer[64];
  // An unlisted code still gets a message: 0x7B ends in "0x7B". The cast shows a negative code as
  // its 32-bit pattern, so -1 would print as 0xFFFFFFFF. The longest result has 31 characters and
  // fits the buffer.
  std::snprintf(buffer, sizeof buffer, "unkown ox::errorcode 0x%X", static_cast<unsigned>(code));
  return buffer;
}

// The text is looked up from the parameter, as the base is built before code_ is set.
errorcode_t::errorcode_t(std::int32_t code) : exception_t(text_of(code)), code_(code) {}

// Context "load" with the code no_error gives "load: this is not an error".
errorcode_t::errorcode_t(std::int32_t code, const std::string& context)
    : exception_t(context + ": " + text_of(code)), code_(code) {}

// The order of the arguments picks the constructor: with the message first, it is used as given
// and the table is not consulted.
errorcode_t::errorcode_t(const std::string& message, std::int32_t code) : exception_t(message), code_(code) {}

}  // namespace ox
