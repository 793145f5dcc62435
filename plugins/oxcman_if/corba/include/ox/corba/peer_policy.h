// Which servers the control link talks to. Every connection the ORB opens is checked before its
// first request: a server on this computer passes only when its socket is this user's, approved or
// not; a server elsewhere only when it is an approved control server (the setting
// "control_servers"). So a stranger's repository or manager never gets a lookup or a logon, and
// the hash word goes to this user's servers and approved remote endpoints only.
#pragma once

#include "ox/net/socket_table.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ox::corba {

using net::endpoint_t;
using net::socket_row_t;

// What this computer's socket tables say about a connection from mine to peer.
struct peer_facts_t {
  // Owners of the sockets listening for peer in its address family: a wildcard of the other
  // family is not counted (an IPv6-only one serves no IPv4 client).
  std::vector<uid_t> listeners;
  // Owner of the peer's end of this very connection, the socket that accepted it: known only when
  // that end is on this computer, and then it alone says whose server this is.
  std::optional<uid_t> accepted;
};
peer_facts_t peer_facts(const std::vector<socket_row_t>& rows, const endpoint_t& peer, const endpoint_t& mine);

// An approved control server: a host, and a port or 0 for any.
using approved_list_t = std::vector<endpoint_t>;
// Entries "host", "host:port" or "[v6]:port", separated by blanks, commas or semicolons; host
// names are resolved now. Throws ox::exception_t naming an entry it cannot read or resolve.
approved_list_t parse_approved_servers(const std::string& text);

// Empty when the connection may go on, else why not. The peer is on this computer when its address
// is a loopback one or mine, or its end of the connection is in the tables.
std::string connection_refusal(const endpoint_t& peer, const endpoint_t& mine, const peer_facts_t& facts, uid_t user,
                               int repository_port, const approved_list_t& approved);

// The process's policy, read by the ORB's connection check.
void approved_servers_set(approved_list_t approved);
// Where refusals are told, each address and reason once (standard error by default).
void refusal_reporter_set(std::function<void(const std::string&)> reporter);
// The check of one new connection, from the ORB's addresses of both ends: empty when allowed.
std::string check_connection(const std::string& peer_address, const std::string& my_address);

}  // namespace ox::corba
