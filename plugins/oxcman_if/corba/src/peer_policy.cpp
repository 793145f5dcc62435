#include "ox/corba/peer_policy.h"

#include "ox/exception.h"
#include "ox/pm/repository_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

namespace ox::corba {

namespace {

// The address in its one numeric form: IPv4 dotted, IPv6 compressed, a mapped IPv4 as dotted.
std::optional<std::string> numeric(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    char text[INET_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET, &v4, text, sizeof text));
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    char text[INET_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET, &v4, text, sizeof text));
  }
  char text[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET6, &v6, text, sizeof text));
}

std::optional<int> port_of(const std::string& text, int low) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::atoi(text.c_str());
  if (port < low || port > 65535) return std::nullopt;
  return port;
}

bool loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

bool wildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

// "0100007F:0FA0" (IPv4, the address in host order) or 32 hex digits (IPv6, four host-order
// words) and the port in hex.
std::optional<endpoint_t> table_endpoint(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string address = text.substr(0, colon);
  if ((address.size() != 8 && address.size() != 32) || address.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  unsigned char bytes[16] = {};
  for (std::size_t word = 0; word < address.size() / 8; ++word) {
    const auto value = static_cast<std::uint32_t>(std::stoul(address.substr(word * 8, 8), nullptr, 16));
    std::memcpy(bytes + word * 4, &value, 4);  // host order, as the kernel wrote it
  }
  char text_out[INET6_ADDRSTRLEN];
  const int family = address.size() == 8 ? AF_INET : AF_INET6;
  if (!inet_ntop(family, bytes, text_out, sizeof text_out)) return std::nullopt;
  const std::optional<std::string> host = numeric(text_out);
  const std::string port_text = text.substr(colon + 1);
  if (!host || port_text.empty() || port_text.size() > 4 || port_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return endpoint_t{*host, static_cast<int>(std::stoul(port_text, nullptr, 16))};
}

struct policy_t {
  std::mutex lock;
  approved_list_t approved;
  std::function<void(const std::string&)> reporter;
  std::set<std::string> reported;
};

policy_t& policy() {
  static policy_t* p = new policy_t;  // the ORB may open connections while the process ends
  return *p;
}

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string text_of(const endpoint_t& e) {
  return (e.host.find(':') == std::string::npos ? e.host : "[" + e.host + "]") + ":" + std::to_string(e.port);
}

}  // namespace

std::optional<endpoint_t> parse_giop_address(const std::string& address) {
  static const std::string prefix = "giop:tcp:";
  if (address.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = address.substr(prefix.size());
  std::string host, port;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  const std::optional<std::string> h = numeric(host);
  const std::optional<int> p = port_of(port, 1);
  if (!h || !p) return std::nullopt;
  return endpoint_t{*h, *p};
}

std::vector<socket_row_t> parse_socket_table(const std::string& text) {
  std::vector<socket_row_t> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    const std::optional<endpoint_t> l = table_endpoint(local), r = table_endpoint(remote);
    if (!l || !r || state.empty() || state.size() > 2 || uid.empty() || uid.size() > 10 ||
        uid.find_first_not_of("0123456789") != std::string::npos ||
        state.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      continue;
    rows.push_back({*l, *r, static_cast<int>(std::stoul(state, nullptr, 16)), static_cast<uid_t>(std::stoul(uid))});
  }
  return rows;
}

peer_facts_t peer_facts(const std::vector<socket_row_t>& rows, const endpoint_t& peer, const endpoint_t& mine) {
  peer_facts_t facts;
  for (const socket_row_t& row : rows) {
    if (row.local.port != peer.port) continue;
    if (row.state == 0x0A && (row.local.host == peer.host || wildcard(row.local.host))) facts.listeners.push_back(row.uid);
    else if (row.local.host == peer.host && row.remote == mine) facts.accepted = row.uid;
  }
  return facts;
}

approved_list_t parse_approved_servers(const std::string& text) {
  approved_list_t list;
  std::string entry;
  std::string spaced = text;
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == ',' || c == ';'; }, ' ');
  std::istringstream in(spaced);
  while (in >> entry) {
    std::string host = entry;
    int port = 0;
    if (entry[0] == '[') {
      const std::size_t close = entry.find(']');
      if (close == std::string::npos) throw ox::exception_t("control_servers: cannot read \"%s\"", entry.c_str());
      host = entry.substr(1, close - 1);
      if (close + 1 < entry.size()) {
        const std::optional<int> p = entry[close + 1] == ':' ? port_of(entry.substr(close + 2), 1) : std::nullopt;
        if (!p) throw ox::exception_t("control_servers: cannot read \"%s\"", entry.c_str());
        port = *p;
      }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      const std::size_t colon = entry.find(':');
      host = entry.substr(0, colon);
      const std::optional<int> p = port_of(entry.substr(colon + 1), 1);
      if (!p) throw ox::exception_t("control_servers: cannot read \"%s\"", entry.c_str());
      port = *p;
    }
    if (const std::optional<std::string> h = numeric(host)) {
      list.push_back({*h, port});
      continue;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
      throw ox::exception_t("control_servers: cannot resolve \"%s\"", host.c_str());
    for (addrinfo* a = found; a; a = a->ai_next) {
      char text_out[INET6_ADDRSTRLEN] = {};
      const void* address = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                   : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
      if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, address, text_out, sizeof text_out))
        if (const std::optional<std::string> h = numeric(text_out)) list.push_back({*h, port});
    }
    freeaddrinfo(found);
  }
  return list;
}

std::string connection_refusal(const endpoint_t& peer, const endpoint_t& mine, const peer_facts_t& facts, uid_t user,
                               int repository_port, const approved_list_t& approved) {
  const bool local = loopback(peer.host) || peer.host == mine.host;
  std::optional<uid_t> stranger;
  for (uid_t uid : facts.listeners)
    if (uid != user) stranger = uid;
  if (facts.accepted && *facts.accepted != user) stranger = *facts.accepted;
  const bool ours = local && !facts.listeners.empty() && !stranger;
  if (local && peer.port == repository_port && loopback(peer.host)) {
    if (ours) return {};
    return stranger ? "the repository's port is served by another user (uid " + std::to_string(*stranger) + ")"
                    : std::string("no listener of this user serves the repository's port");
  }
  if (ours) return {};
  for (const endpoint_t& server : approved)
    if (server.host == peer.host && (server.port == 0 || server.port == peer.port)) return {};
  if (stranger) return "served by another user (uid " + std::to_string(*stranger) + ") and not an approved control server";
  return "not an approved control server (setting \"control_servers\")";
}

void approved_servers_set(approved_list_t approved) {
  policy_t& p = policy();
  std::lock_guard guard(p.lock);
  p.approved = std::move(approved);
}

void refusal_reporter_set(std::function<void(const std::string&)> reporter) {
  policy_t& p = policy();
  std::lock_guard guard(p.lock);
  p.reporter = std::move(reporter);
}

std::string check_connection(const std::string& peer_address, const std::string& my_address) {
  std::string why;
  const std::optional<endpoint_t> peer = parse_giop_address(peer_address);
  const endpoint_t mine = parse_giop_address(my_address).value_or(endpoint_t{});
  policy_t& p = policy();
  approved_list_t approved;
  {
    std::lock_guard guard(p.lock);
    approved = p.approved;
  }
  if (!peer) {
    why = "not a TCP address";
  } else {
    std::vector<socket_row_t> rows = parse_socket_table(read_text("/proc/net/tcp"));
    std::vector<socket_row_t> rows6 = parse_socket_table(read_text("/proc/net/tcp6"));
    rows.insert(rows.end(), rows6.begin(), rows6.end());
    why = connection_refusal(*peer, mine, peer_facts(rows, *peer, mine), ::geteuid(), ox::pm::repository_port(), approved);
  }
  if (why.empty()) return why;
  const std::string line = "control link: refused the connection to " + (peer ? text_of(*peer) : peer_address) + ": " + why;
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard guard(p.lock);
    if (!p.reported.insert(line).second) return why;
    reporter = p.reporter;
  }
  if (reporter) reporter(line);
  else std::cerr << line + "\n";
  return why;
}

}  // namespace ox::corba
