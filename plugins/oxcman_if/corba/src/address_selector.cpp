/*
 * Picks the local address by comparing a checksum of the present adapter list with the stored one.
 * The constructor loads the stored address and checksum, and select then reads the adapters. Only
 * a different checksum or an empty stored address leads to a new choice and a write of the
 * configuration.
 */
#include "ox/corba/dialog.h"
#include "ox/corba/startup.h"

#include "ox/console.h"
#include "ox/corba_config.h"
#include "ox/exception.h"
#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/iphlp.h"

#include <array>
#include <memory>

namespace ox::corba {

namespace {

const std::array<std::uint32_t, 256>& crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // One pass per bit: entry 128 shifts down to 1 in seven passes, and the eighth makes it
      // 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The zero marks where a text ends, so "ab" then "c" feeds other bytes than "a" then "bc".
void crc_feed(std::uint32_t& crc, const std::string& text) {
  const auto& table = crc_table();
  for (char ch : text) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  crc = table[crc & 0xFF] ^ (crc >> 8);  // the terminating zero
}

}  // namespace

std::uint32_t adapters_signature(const address_map_t& addresses) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const auto& [address, description] : addresses) {
    crc_feed(crc, address);
    crc_feed(crc, description);
  }
  return crc;
}

address_selector_t::address_selector_t() {
  ox::corba_config_t config;
  config_ip_ = config.ip;
  config_signature_ = config.signature;
}

void address_selector_t::adapters_read() {
  ULONG size = 0;
  // The call without a buffer only asks for the size; any other answer leaves the map as it is.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return;
  try {
    auto buffer = std::make_unique<unsigned char[]>(size);
    auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
    const DWORD result = GetAdaptersInfo(info, &size);
    if (result == ERROR_NOT_SUPPORTED || result == ERROR_INVALID_PARAMETER)
      throw ox::exception_t("ERROR_INVALID_PARAMETER");
    if (result == ERROR_INSUFFICIENT_BUFFER) throw ox::exception_t("ERROR_INSUFFICIENT_BUFFER");
    if (result != ERROR_SUCCESS) throw ox::exception_t(ox::wapi::error_text(static_cast<int>(result)));
    for (IP_ADAPTER_INFO* adapter = info; adapter; adapter = adapter->Next)
      for (IP_ADDR_STRING* address = &adapter->IpAddressList; address; address = address->Next) {
        const std::string text = address->IpAddress.String;
        // An address met twice keeps the later description.
        if (text != "0.0.0.0") addresses_[text] = adapter->Description;
      }
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, e.what(), "CORBA CONFIG ERROR", MB_ICONERROR);
  } catch (...) {
    MessageBoxA(nullptr, "UNKNOWN", "CORBA CONFIG ERROR", MB_ICONERROR);
  }
}

bool address_selector_t::select(HWND parent, std::string& address, bool allow_dialog) {
  adapters_read();
  signature_ = adapters_signature(addresses_);
  if (addresses_.empty()) return true;

  address = config_ip_;
  if (signature_ == config_signature_ && !config_ip_.empty()) return false;
  // Taken over before the choice, so a cancelled dialog is recorded too and unchanged adapters do
  // not ask again once an address is configured.
  config_signature_ = signature_;

  if (addresses_.size() == 1) {
    config_ip_ = addresses_.begin()->first;
  } else if (allow_dialog) {
    dialog_t dialog(config_ip_, addresses_, message, false);
    if (dialog.show(parent, title)) config_ip_ = dialog.result();
  } else if (!addresses_.contains(config_ip_)) {
    config_ip_ = addresses_.begin()->first;
  }

  ox::corba_config_t config;
  config.ip = config_ip_;
  config.signature = config_signature_;
  try {
    config.write();
  } catch (const std::exception& e) {
    // The choice holds for this run; the file is asked about again next time.
    ox::console << "corba config: " << e.what() << std::endl;
  }

  // Until the next line, address still holds the stored address from before the choice.
  const bool changed = config_ip_ != address;
  address = config_ip_;
  return changed;
}

}  // namespace ox::corba
