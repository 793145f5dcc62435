// This computer's TCP sockets as the kernel lists them (/proc/net/tcp and tcp6): where each one is
// bound, what it is connected to and which user owns it. Between two sockets of this computer,
// the row of one end tells who holds it; that is how a process learns which user is at the other
// end of a loopback connection, which TCP itself does not say.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ox::net {

// A port written in decimal, 1 to 65535; nothing for other text.
std::optional<int> parse_port(const std::string& text);

// An address in its one numeric form: IPv4 dotted, IPv6 compressed, a mapped IPv4 as dotted;
// nothing for a name or bad text.
std::optional<std::string> numeric_host(const std::string& host);

struct endpoint_t {
  std::string host;  // numeric_host's form, without brackets
  int port = 0;
  bool operator==(const endpoint_t&) const = default;
};

// "giop:tcp:HOST:PORT" (HOST possibly "[v6]"), as the ORB names a connection's ends; nothing for
// other transports or bad text.
std::optional<endpoint_t> parse_giop_address(const std::string& address);

// A row of /proc/net/tcp or /proc/net/tcp6.
struct socket_row_t {
  endpoint_t local, remote;
  int state = 0;  // 0x0A: listening
  uid_t uid = 0;
};
inline constexpr int state_listen = 0x0A;

// The rows of one table's text; a line that does not read as a row is left out.
std::vector<socket_row_t> parse_socket_table(const std::string& text);
// Both tables, read now; a table that cannot be read gives no rows.
std::vector<socket_row_t> socket_rows();

// The owner of the socket bound at `local` and connected to `remote`: for a connection between
// two sockets of this computer, the user at that end. Nothing when no row is that socket.
std::optional<uid_t> connection_owner(const std::vector<socket_row_t>& rows, const endpoint_t& local,
                                      const endpoint_t& remote);

}  // namespace ox::net
