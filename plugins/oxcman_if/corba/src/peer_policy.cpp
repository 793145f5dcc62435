/*
 * Decides whether the ORB may use a connection it has just opened. check_connection parses both
 * addresses, gathers from the socket table which users hold the other end, and lets
 * connection_refusal judge; an empty string means accepted. Servers on other computers must be on
 * the approved list, while servers on this one must belong to the current effective user. The
 * list, the reporter and the refusals already reported sit in one policy object behind a mutex,
 * since connections may be opened on several threads.
 */
#include "ox/corba/peer_policy.h"

#include "ox/exception.h"
#include "ox/pm/repository_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

namespace ox::corba {

namespace {

bool loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

// Expects a host without its port, since any colon is taken as a sign of IPv6.
bool ipv6(const std::string& host) { return host.find(':') != std::string::npos; }

// lock guards the other three members. reported holds the full text of each refusal already passed
// on, so that retries do not repeat it.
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

std::string text_of(const endpoint_t& e) {
  return (ipv6(e.host) ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
}

}  // namespace

peer_facts_t peer_facts(const std::vector<socket_row_t>& rows, const endpoint_t& peer, const endpoint_t& mine) {
  peer_facts_t facts;
  facts.accepted = net::connection_owner(rows, peer, mine);
  const std::string wildcard = ipv6(peer.host) ? "::" : "0.0.0.0";
  for (const socket_row_t& row : rows)
    if (row.state == net::state_listen && row.local.port == peer.port &&
        (row.local.host == peer.host || row.local.host == wildcard))
      facts.listeners.push_back(row.uid);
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
        // After the bracket only a colon and a valid port may follow; "[::1]x" is rejected.
        const std::optional<int> p = entry[close + 1] == ':' ? net::parse_port(entry.substr(close + 2)) : std::nullopt;
        if (!p) throw ox::exception_t("control_servers: cannot read \"%s\"", entry.c_str());
        port = *p;
      }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      // Exactly one colon means HOST:PORT. A bare IPv6 address such as fe80::1 has more, so it
      // skips this branch and stays whole with port 0.
      const std::size_t colon = entry.find(':');
      host = entry.substr(0, colon);
      const std::optional<int> p = net::parse_port(entry.substr(colon + 1));
      if (!p) throw ox::exception_t("control_servers: cannot read \"%s\"", entry.c_str());
      port = *p;
    }
    // Numeric hosts need no lookup; what is stored is the form numeric_host returns, since
    // connection_refusal compares hosts as plain text.
    if (const std::optional<std::string> h = net::numeric_host(host)) {
      list.push_back({*h, port});
      continue;
    }
    addrinfo hints{};
    // Without a socket type getaddrinfo would return each address once per type, giving duplicate
    // entries.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Names are resolved here, once: a later change of the name's address has no effect until the
    // text is parsed again.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
      throw ox::exception_t("control_servers: cannot resolve \"%s\"", host.c_str());
    for (addrinfo* a = found; a; a = a->ai_next) {
      char text_out[INET6_ADDRSTRLEN] = {};
      const void* address = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                   : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
      if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, address, text_out, sizeof text_out))
        if (const std::optional<std::string> h = net::numeric_host(text_out)) list.push_back({*h, port});
    }
    freeaddrinfo(found);
  }
  return list;
}

// Returns an empty string to accept, else the reason. The approved list is consulted only for
// servers elsewhere, so listing a local address does not admit another user's server.
std::string connection_refusal(const endpoint_t& peer, const endpoint_t& mine, const peer_facts_t& facts, uid_t user,
                               int repository_port, const approved_list_t& approved) {
  // Any one sign makes the server local: a loopback address, the same address at both ends, or an
  // accepting socket found in this computer's table.
  const bool local = loopback(peer.host) || peer.host == mine.host || facts.accepted;
  if (!local) {
    for (const endpoint_t& server : approved)
      if (server.host == peer.host && (server.port == 0 || server.port == peer.port)) return {};
    return "not an approved control server (setting \"control_servers\")";
  }
  // On this computer only this user's servers pass, approved or not: the socket that accepted the
  // connection says whose it is, else (no such row) every listener for it must be this user's.
  std::optional<uid_t> stranger;
  // The accepting socket is the stronger evidence and overrides the listeners. Without it one
  // foreign listener is enough to refuse: for user 1000, listeners 1000 and 1001 give stranger
  // 1001.
  if (facts.accepted) {
    if (*facts.accepted != user) stranger = *facts.accepted;
  } else {
    for (uid_t uid : facts.listeners)
      if (uid != user) stranger = uid;
  }
  // Finding no stranger is not enough: with neither an accepting socket nor a listener the owner
  // is unknown, and the connection is refused.
  if (!stranger && (facts.accepted || !facts.listeners.empty())) return {};
  // From here on the connection is refused; the port only selects the wording.
  if (peer.port == repository_port && loopback(peer.host))
    return stranger ? "the repository's port is served by another user (uid " + std::to_string(*stranger) + ")"
                    : std::string("no listener of this user serves the repository's port");
  return stranger ? "served by another user (uid " + std::to_string(*stranger) + ") on this computer"
                  : std::string("no listener of this user serves it on this computer");
}

void approved_servers_set(approved_list_t approved) {
  policy_t& p = policy();
  std::lock_guard guard(p.lock);
  p.approved = std::move(approved);
}

// An empty function sends the reports to standard error instead.
void refusal_reporter_set(std::function<void(const std::string&)> reporter) {
  policy_t& p = policy();
  std::lock_guard guard(p.lock);
  p.reporter = std::move(reporter);
}

std::string check_connection(const std::string& peer_address, const std::string& my_address) {
  std::string why;
  const std::optional<endpoint_t> peer = net::parse_giop_address(peer_address);
  const endpoint_t mine = net::parse_giop_address(my_address).value_or(endpoint_t{});
  policy_t& p = policy();
  approved_list_t approved;
  {
    // The list is copied so that the lock is not held while the socket table is read.
    std::lock_guard guard(p.lock);
    approved = p.approved;
  }
  if (!peer) {
    why = "not a TCP address";
  } else {
    why = connection_refusal(*peer, mine, peer_facts(net::socket_rows(), *peer, mine), ::geteuid(),
                             ox::pm::repository_port(), approved);
  }
  if (why.empty()) return why;
  const std::string line = "control link: refused the connection to " + (peer ? text_of(*peer) : peer_address) + ": " + why;
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard guard(p.lock);
    // A repeated refusal is still returned to the caller, only not reported again.
    if (!p.reported.insert(line).second) return why;
    reporter = p.reporter;
  }
  // Called on a copy with the lock released, so a reporter may itself call refusal_reporter_set
  // without deadlock.
  if (reporter) reporter(line);
  else std::cerr << line + "\n";
  return why;
}

}  // namespace ox::corba
