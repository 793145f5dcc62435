// Which servers the control link talks to. Every connection the ORB opens is checked before its
// first request: a server on this computer passes when its listening socket is this user's, any
// other only when it is an approved control server (the setting "control_servers"); the local
// repository's port passes only when its listener is this user's, approved or not. So a stranger's
// repository or manager never gets a lookup or a logon, and the hash word goes to approved
// endpoints only.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ox::corba {

struct endpoint_t {
  std::string host;  // numeric: dotted IPv4, or IPv6 without brackets (mapped IPv4 as dotted)
  int port = 0;
  bool operator==(const endpoint_t&) const = default;
};

// "giop:tcp:HOST:PORT" (HOST possibly "[v6]"); nothing for other transports or bad text.
std::optional<endpoint_t> parse_giop_address(const std::string& address);

// A row of /proc/net/tcp or /proc/net/tcp6.
struct socket_row_t {
  endpoint_t local, remote;
  int state = 0;  // 0x0A: listening
  uid_t uid = 0;
};
std::vector<socket_row_t> parse_socket_table(const std::string& text);

// What this computer's socket tables say about a connection from mine to peer.
struct peer_facts_t {
  std::vector<uid_t> listeners;      // owners of the sockets listening for peer
  std::optional<uid_t> accepted;     // owner of the peer's end of this very connection
};
peer_facts_t peer_facts(const std::vector<socket_row_t>& rows, const endpoint_t& peer, const endpoint_t& mine);

// An approved control server: a host, and a port or 0 for any.
using approved_list_t = std::vector<endpoint_t>;
// Entries "host", "host:port" or "[v6]:port", separated by blanks, commas or semicolons; host
// names are resolved now. Throws ox::exception_t naming an entry it cannot read or resolve.
approved_list_t parse_approved_servers(const std::string& text);

// Empty when the connection may go on, else why not.
std::string connection_refusal(const endpoint_t& peer, const endpoint_t& mine, const peer_facts_t& facts, uid_t user,
                               int repository_port, const approved_list_t& approved);

// The process's policy, read by the ORB's connection check.
void approved_servers_set(approved_list_t approved);
// Where refusals are told, each address and reason once (standard error by default).
void refusal_reporter_set(std::function<void(const std::string&)> reporter);
// The check of one new connection, from the ORB's addresses of both ends: empty when allowed.
std::string check_connection(const std::string& peer_address, const std::string& my_address);

}  // namespace ox::corba
