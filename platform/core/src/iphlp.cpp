/*
 * Reports the machine's network adapters as a linked list inside one caller-supplied buffer. The
 * adapters come from a table installed through set_adapter_table, or from the system when none is
 * set. The installed table is copied out under its lock, and the records are then built from that
 * copy.
 */
#include "plat/iphlp.h"

#include "plat/base.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

struct hook_t {
  std::mutex lock;
  // A table that is set but empty still counts as installed: the caller gets ERROR_NO_DATA, not
  // the system's adapters.
  std::optional<std::vector<plat::net::adapter_t>> table;
  DWORD fetch_error = 0;
};

hook_t& hook() {
  static hook_t* h = new hook_t;
  return *h;
}

std::vector<plat::net::adapter_t> system_adapters() {
  std::vector<plat::net::adapter_t> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    // getifaddrs lists an interface once per address, so entries are merged by name. Entries that
    // are not IPv4 still create the adapter, without adding an address.
    auto it = std::find_if(adapters.begin(), adapters.end(), [&](const auto& x) { return x.name == a->ifa_name; });
    if (it == adapters.end()) it = adapters.insert(adapters.end(), plat::net::adapter_t{a->ifa_name, {}});
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      it->addresses.push_back(text);
    }
  }
  freeifaddrs(list);
  for (auto& adapter : adapters)
    if (adapter.addresses.empty()) adapter.addresses.push_back("0.0.0.0");
  return adapters;
}

void copy_text(char* out, std::size_t size, const std::string& text) {
  // Longer text is cut to leave room for the terminator; size must be at least 1.
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapter_info, ULONG* size_pointer) {
  if (!size_pointer) return ERROR_INVALID_PARAMETER;
  std::vector<plat::net::adapter_t> adapters;
  DWORD fetch_error = 0;
  bool hooked = false;
  {
    hook_t& h = hook();
    std::lock_guard guard(h.lock);
    if (h.table) {
      hooked = true;
      adapters = *h.table;
      fetch_error = h.fetch_error;
    }
  }
  if (!hooked) adapters = system_adapters();
  if (adapters.empty()) return ERROR_NO_DATA;

  // The adapters' records first, then the extra address records they link to.
  std::size_t extra = 0;
  // Each adapter record holds its first address itself, so adapters with 1 and 3 addresses need
  // two adapter records and two extra address records.
  for (const auto& a : adapters) extra += a.addresses.empty() ? 0 : a.addresses.size() - 1;
  const std::size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  if (!adapter_info || *size_pointer < needed) {
    *size_pointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  // Checked after the size, so a caller can still learn the needed size before the fetch itself
  // fails.
  if (fetch_error) return fetch_error;

  // Zeroing also ends each address list, since Next is set just where another address follows.
  std::memset(adapter_info, 0, needed);
  auto* more = reinterpret_cast<IP_ADDR_STRING*>(adapter_info + adapters.size());
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    IP_ADAPTER_INFO& out = adapter_info[i];
    out.Next = i + 1 < adapters.size() ? &adapter_info[i + 1] : nullptr;
    copy_text(out.AdapterName, sizeof out.AdapterName, adapters[i].name);
    copy_text(out.Description, sizeof out.Description, adapters[i].name);
    out.Index = static_cast<DWORD>(i + 1);
    IP_ADDR_STRING* address = &out.IpAddressList;
    const auto& texts = adapters[i].addresses;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      copy_text(address->IpAddress.String, sizeof address->IpAddress.String, texts[k]);
      if (k + 1 < texts.size()) {
        address->Next = more++;
        address = address->Next;
      }
    }
    // Reached for installed tables; system_adapters has already put this address in where none was
    // found.
    if (texts.empty()) copy_text(out.IpAddressList.IpAddress.String, 16, "0.0.0.0");
  }
  return ERROR_SUCCESS;
}

namespace plat::net {

void set_adapter_table(const std::vector<adapter_t>* table, DWORD fetch_error) {
  hook_t& h = hook();
  std::lock_guard guard(h.lock);
  if (table) h.table = *table;
  else h.table.reset();
  h.fetch_error = table ? fetch_error : 0;
}

}  // namespace plat::net
