// Addresses as the ORB and the kernel write them, read into one numeric form, and the owner of a
// connection's end found by its exact pair of endpoints.
#include "ox/net/socket_table.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

using ox::net::endpoint_t;

TEST(socket_table, addresses_are_read_in_one_numeric_form) {
  EXPECT_EQ(ox::net::parse_giop_address("giop:tcp:127.0.0.1:4000"), (endpoint_t{"127.0.0.1", 4000}));
  EXPECT_EQ(ox::net::parse_giop_address("giop:tcp:[::1]:4000"), (endpoint_t{"::1", 4000}));
  EXPECT_EQ(ox::net::parse_giop_address("giop:tcp:[::ffff:10.0.0.5]:9"), (endpoint_t{"10.0.0.5", 9}));
  for (const char* bad : {"giop:unix:/tmp/x", "giop:tcp:127.0.0.1:99999", "giop:tcp:127.0.0.1:0", "giop:tcp:name:4000",
                          "giop:tcp:[::1:4000", ""})
    EXPECT_FALSE(ox::net::parse_giop_address(bad)) << bad;
}

TEST(socket_table, rows_and_the_owner_of_a_connections_end) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0FA0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
      "   1: 0100007F:0FA0 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1001        0 22 1\n"
      "   2: 0100007F:9C40 0100007F:0FA0 01 00000000:00000000 00:00000000 00000000  1002        0 33 1\n"
      "   3: garbage\n"
      "   4: 0000000000000000FFFF00000100007F:0FA0 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1003 0 44\n"
      "   5: 00000000000000000000000001000000:1388 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1004 0 55\n"
      "   6: 0100007F:1388 0100007F:9C41 1 0:0 0:0 0 -1 0 66\n";
  const auto rows = ox::net::parse_socket_table(table);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].state, ox::net::state_listen);
  EXPECT_EQ(rows[3].local, (endpoint_t{"127.0.0.1", 4000}));  // a mapped IPv4 address
  EXPECT_EQ(rows[4].local, (endpoint_t{"::1", 5000}));

  // Each end of the connection 127.0.0.1:40000 -> 127.0.0.1:4000 has its own owner; a listener on
  // the same port is no end of it.
  const endpoint_t server{"127.0.0.1", 4000}, client{"127.0.0.1", 40000};
  EXPECT_EQ(ox::net::connection_owner(rows, server, client), 1001u);
  EXPECT_EQ(ox::net::connection_owner(rows, client, server), 1002u);
  EXPECT_FALSE(ox::net::connection_owner(rows, server, {"127.0.0.1", 40001}));
  EXPECT_FALSE(ox::net::connection_owner(rows, server, {"0.0.0.0", 0}));
}

// The tables of this computer: a connection of this process shows both its ends as this user's.
TEST(socket_table, a_live_loopback_connection_is_found_at_both_ends) {
  auto bound = [](int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
    return endpoint_t{"127.0.0.1", ntohs(a.sin_port)};
  };
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const endpoint_t server = bound(listener);
  address.sin_port = htons(static_cast<std::uint16_t>(server.port));
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const endpoint_t from = bound(client);

  const auto rows = ox::net::socket_rows();
  EXPECT_EQ(ox::net::connection_owner(rows, server, from), geteuid());  // accepted or not yet
  EXPECT_EQ(ox::net::connection_owner(rows, from, server), geteuid());
  close(client);
  close(listener);
}

}  // namespace
