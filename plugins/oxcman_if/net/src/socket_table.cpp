/*
 * Socket tables and ORB addresses are both reduced to endpoint_t values here, so that a
 * connection's end can be found by plain comparison. Each host passes through numeric_host, which
 * gives one spelling per address whatever its source. socket_rows reads the tables afresh on each
 * call and parse_socket_table turns their text into rows, which the caller then passes to
 * connection_owner.
 */
#include "ox/net/socket_table.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ox::net {

std::optional<int> parse_port(const std::string& text) {
  // Five digits at most keeps atoi from overflowing; 65536 still gets through here and is refused
  // by the range check.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::atoi(text.c_str());
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

namespace {

bool hex(const std::string& text) {
  // Callers test with this before stoul, which would raise on text without digits and accept a
  // sign or a 0x prefix.
  return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// "0100007F:0FA0" (IPv4, the address in host order) or 32 hex digits (IPv6, four host-order
// words) and the port in hex.
std::optional<endpoint_t> table_endpoint(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string address = text.substr(0, colon);
  if ((address.size() != 8 && address.size() != 32) || !hex(address)) return std::nullopt;
  unsigned char bytes[16] = {};
  // Each group of eight digits is one 32-bit word. On a little-endian machine "0100007F" becomes
  // 0x0100007F, stored as the bytes 7F 00 00 01, which inet_ntop reads as 127.0.0.1.
  for (std::size_t word = 0; word < address.size() / 8; ++word) {
    const auto value = static_cast<std::uint32_t>(std::stoul(address.substr(word * 8, 8), nullptr, 16));
    std::memcpy(bytes + word * 4, &value, 4);  // host order, as the kernel wrote it
  }
  char text_out[INET6_ADDRSTRLEN];
  const int family = address.size() == 8 ? AF_INET : AF_INET6;
  if (!inet_ntop(family, bytes, text_out, sizeof text_out)) return std::nullopt;
  const std::optional<std::string> host = numeric_host(text_out);
  const std::string port_text = text.substr(colon + 1);
  // Four hex digits cannot exceed 65535. Port 0 is allowed, unlike in parse_port, because a
  // listener's remote end is written as 0000.
  if (!host || port_text.size() > 4 || !hex(port_text)) return std::nullopt;
  return endpoint_t{*host, static_cast<int>(std::stoul(port_text, nullptr, 16))};
}

std::string read_text(const char* path) {
  // A file that does not open yields empty text, and so no rows instead of an error.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> numeric_host(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    char text[INET_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET, &v4, text, sizeof text));
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return std::nullopt;
  // The IPv4 address is the last four of the sixteen bytes, already in network order.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    char text[INET_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET, &v4, text, sizeof text));
  }
  char text[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET6, &v6, text, sizeof text));
}

std::optional<endpoint_t> parse_giop_address(const std::string& address) {
  static const std::string prefix = "giop:tcp:";
  if (address.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = address.substr(prefix.size());
  std::string host, port;
  if (!rest.empty() && rest[0] == '[') {
    // For "[::1]:4000" the bracket closes at index 4, so the host is the three characters from
    // index 1 and the port starts at index 6.
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    // The last colon separates the port, so an IPv6 host without brackets is split there too.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  const std::optional<std::string> h = numeric_host(host);
  const std::optional<int> p = parse_port(port);
  if (!h || !p) return std::nullopt;
  return endpoint_t{*h, *p};
}

std::vector<socket_row_t> parse_socket_table(const std::string& text) {
  std::vector<socket_row_t> rows;
  std::istringstream lines(text);
  std::string line;
  // Dropped without a look at its content, so a text without a heading would lose its first row.
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    // Queues and timer are each one field though the heading names two columns for them, which
    // makes uid the eighth. The fields between state and uid are read only to reach it.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    const std::optional<endpoint_t> l = table_endpoint(local), r = table_endpoint(remote);
    // Checked before the conversions below, so one bad field skips its own line and the loop goes
    // on.
    if (!l || !r || state.size() > 2 || !hex(state) || uid.empty() || uid.size() > 10 ||
        uid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    rows.push_back({*l, *r, static_cast<int>(std::stoul(state, nullptr, 16)), static_cast<uid_t>(std::stoul(uid))});
  }
  return rows;
}

std::vector<socket_row_t> socket_rows() {
  std::vector<socket_row_t> rows = parse_socket_table(read_text("/proc/net/tcp"));
  std::vector<socket_row_t> rows6 = parse_socket_table(read_text("/proc/net/tcp6"));
  rows.insert(rows.end(), rows6.begin(), rows6.end());
  return rows;
}

std::optional<uid_t> connection_owner(const std::vector<socket_row_t>& rows, const endpoint_t& local,
                                      const endpoint_t& remote) {
  // The pair has a direction: swapping local and remote finds the other end's row, which may have
  // another owner. Both ends must match exactly, and the first such row decides.
  for (const socket_row_t& row : rows)
    if (row.state != state_listen && row.local == local && row.remote == remote) return row.uid;
  return std::nullopt;
}

}  // namespace ox::net
