// The IP helper's adapter list over getifaddrs: IPv4 adapters in the order the system lists them,
// each with its addresses; the interface name serves as name and description. Loop-back
// interfaces are left out; an interface without an IPv4 address has the one address "0.0.0.0".
#pragma once

#include "plat/types.h"

#include <string>
#include <vector>

inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

inline constexpr int MAX_ADAPTER_NAME_LENGTH = 256;
inline constexpr int MAX_ADAPTER_DESCRIPTION_LENGTH = 128;

struct IP_ADDRESS_STRING {
  char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
};

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  DWORD Index;
  IP_ADDR_STRING IpAddressList;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// Fills the buffer with the adapter list, linked through Next. A null buffer or one smaller than
// *size_pointer needs gives ERROR_BUFFER_OVERFLOW with the size needed; no adapter gives
// ERROR_NO_DATA; a null size pointer ERROR_INVALID_PARAMETER.
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapter_info, ULONG* size_pointer);

namespace plat::net {

struct adapter_t {
  std::string name;  // also the description
  std::vector<std::string> addresses;
};

// Tests: a fixed adapter table in place of the system's, and an error code the fetch (a call
// with a large enough buffer) returns instead of filling it. Null restores the system's table.
void set_adapter_table(const std::vector<adapter_t>* table, DWORD fetch_error = 0);

}  // namespace plat::net
