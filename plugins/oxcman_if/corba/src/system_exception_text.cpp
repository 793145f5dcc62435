/*
 * Turns a CORBA system exception into one line of text naming where the call failed and whether it
 * completed. The minor code is first reduced to a location number, read straight from the code for
 * one vendor set and looked up in a table for omniORB and OMG codes. The location then selects a
 * phrase. A code that matches nothing yields the exception's own description instead.
 */
#include "ox/corba/orb.h"

#include <cstring>

namespace ox::corba {

namespace {

// The upper 20 bits of a minor code name the set it belongs to, the lower 12 the code within it;
// hence the ~0xFFF masks below.
constexpr std::uint32_t vendor_set = 0x54410000;
constexpr std::uint32_t omniorb_set = 0x41540000;
constexpr std::uint32_t omg_set = 0x4f4d0000;

// The numbers are multiples of 0x80, matching the 0xF80 mask that extracts them. Null tells the
// caller that the location has no phrase.
const char* location_text(std::uint32_t location) {
  switch (location) {
    case 0x080: return "location forward failed";
    case 0x100: return "send request failed";
    case 0x180: return "poa in discarding state";
    case 0x200: return "poa in holding state";
    case 0x280: return "unhandled c++ exception in server side";
    case 0x300: return "failed to recv request response";
    case 0x380: return "all protocols failed to parse the IOR";
    case 0x400: return "error during MProfile creation";
    case 0x480: return "timeout during connect";
    case 0x500: return "timeout during send";
    case 0x580: return "timeout during recv";
    case 0x600: return "implrepo server exception";
    case 0x680: return "endpoint initialization failure in Acceptor Registry";
    case 0x700: return "ORB Core initialization failed";
    case 0x780: return "Failure when narrowing a Policy";
    case 0x800: return "Failure when trying to acquire a guard/monitor";
    case 0x880: return "POA has been destroyed or is currently being destroyed";
    case 0x900: return "poa in inactive state";
    case 0xA00: return "Failure when trying to send AMH reply";
    case 0xA80: return "Failure in thread creation for RTCORBA thread pool";
    default: return nullptr;
  }
}

// omniORB's minor codes (their meaning depends on the exception) onto the location of the same
// meaning; 0 when none matches.
std::uint32_t omniorb_location(const char* name, std::uint32_t minor) {
  // A row matches on name and minor together, because the same minor differs by exception: OMG
  // code 2 is 0x380 under TRANSIENT but 0x280 under UNKNOWN.
  struct row_t {
    const char* name;
    std::uint32_t minor;
    std::uint32_t location;
  };
  static constexpr row_t rows[] = {
      {"TRANSIENT", omniorb_set | 1, 0x080},     // failed on forwarded
      {"TRANSIENT", omniorb_set | 2, 0x100},     // connect failed
      {"TRANSIENT", omniorb_set | 17, 0x100},    // connection closed
      {"TRANSIENT", omniorb_set | 8, 0x580},     // call timed out
      {"TIMEOUT", omniorb_set | 8, 0x580},       // call timed out on the client
      {"TRANSIENT", omg_set | 2, 0x380},         // no usable profile
      {"TRANSIENT", omg_set | 4, 0x880},         // POA destroyed
      {"TRANSIENT", omniorb_set | 62, 0x200},    // object deactivated while holding
      {"COMM_FAILURE", omniorb_set | 3, 0x100},  // marshalling the arguments
      {"COMM_FAILURE", omniorb_set | 6, 0x300},  // unmarshalling the results
      {"COMM_FAILURE", omniorb_set | 7, 0x300},  // waiting for the reply
      {"MARSHAL", omniorb_set | 6, 0x300},
      {"INV_OBJREF", omniorb_set | 54, 0x380},   // corrupted reference
      {"OBJ_ADAPTER", omniorb_set | 53, 0x900},  // POA not initialised
      {"UNKNOWN", omg_set | 2, 0x280},           // non-CORBA exception in the servant
  };
  // strcmp must not be given a null pointer, so an exception without a name matches no row.
  if (!name) return 0;
  for (const row_t& row : rows)
    if (row.minor == minor && std::strcmp(row.name, name) == 0) return row.location;
  return 0;
}

}  // namespace

// Minor 0x54410102 masks to location 0x100, so with COMPLETED_NO the text is "send request failed,
// completed = NO".
std::string system_exception_text(const char* name, std::uint32_t minor, CORBA::CompletionStatus completed,
                                  const std::string& description) {
  std::uint32_t location = (minor & ~0xFFFu) == vendor_set ? minor & 0xF80 : omniorb_location(name, minor);
  // Location 0 means "no match" only for codes outside the vendor set. Within it, 0 is an unlisted
  // location and goes on to the "unknown location (0)" text.
  if (location == 0 && (minor & ~0xFFFu) != vendor_set) return "SystemException (VMCID != TAO_DEFAULT_MINOR_CODE) : " + description;
  const char* row = location_text(location);
  // The number is printed in decimal: location 0x980 has no phrase and gives "unknown location
  // (2432)".
  std::string text = row ? row : "unknown location (" + std::to_string(location) + ")";
  switch (completed) {
    case CORBA::COMPLETED_YES: return text + ", completed = YES";
    case CORBA::COMPLETED_NO: return text + ", completed = NO";
    default: return text + ", completed = MAYBE";
  }
}

// Builds the fallback description up front, though it appears only if the code has no known
// location. NP_minorString returns null for minors omniORB cannot name, so the number is added in
// either case.
std::string system_exception_text(const CORBA::SystemException& e) {
  const char* name = e._name();
  std::string description = std::string(name ? name : "SystemException");
  if (const char* minor = e.NP_minorString()) description += std::string(" (") + minor + ")";
  description += ", minor " + std::to_string(e.minor());
  return system_exception_text(name, e.minor(), e.completed(), description);
}

}  // namespace ox::corba
