// The connection policy from the socket tables and the setting: what is this user's, what a
// stranger's, what approved. The two-user run against real servers is in the plug-in's tests.
#include "ox/corba/peer_policy.h"

#include "ox/exception.h"

#include <gtest/gtest.h>

namespace {

using ox::corba::endpoint_t;

TEST(peer_policy, addresses_and_socket_tables_are_read_in_one_numeric_form) {
  EXPECT_EQ(ox::corba::parse_giop_address("giop:tcp:127.0.0.1:4000"), (endpoint_t{"127.0.0.1", 4000}));
  EXPECT_EQ(ox::corba::parse_giop_address("giop:tcp:[::1]:4000"), (endpoint_t{"::1", 4000}));
  EXPECT_EQ(ox::corba::parse_giop_address("giop:tcp:[::ffff:10.0.0.5]:9"), (endpoint_t{"10.0.0.5", 9}));
  for (const char* bad : {"giop:unix:/tmp/x", "giop:tcp:127.0.0.1:99999", "giop:tcp:name:4000", "giop:tcp:[::1:4000", ""})
    EXPECT_FALSE(ox::corba::parse_giop_address(bad)) << bad;

  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0FA0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
      "   1: 0100007F:0FA0 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1001        0 22 1\n"
      "   2: 00000000:1388 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 33 1\n"
      "   3: garbage\n"
      "   4: 0000000000000000FFFF00000100007F:0FA0 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1003 0 44\n"
      "   5: 00000000000000000000000001000000:1388 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1004 0 55\n";
  const auto rows = ox::corba::parse_socket_table(table);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].local, (endpoint_t{"127.0.0.1", 4000}));
  EXPECT_EQ(rows[4].local, (endpoint_t{"::1", 5000}));

  const auto repository = ox::corba::peer_facts(rows, {"127.0.0.1", 4000}, {"127.0.0.1", 40000});
  EXPECT_EQ(repository.listeners, (std::vector<uid_t>{1000, 1003}));
  EXPECT_EQ(repository.accepted, 1001u);
  // A wildcard listener listens for every address of its port.
  EXPECT_EQ(ox::corba::peer_facts(rows, {"127.0.0.1", 5000}, {}).listeners, std::vector<uid_t>{1002});
  EXPECT_TRUE(ox::corba::peer_facts(rows, {"127.0.0.1", 6000}, {}).listeners.empty());
}

TEST(peer_policy, only_this_users_servers_and_approved_ones_pass) {
  constexpr uid_t me = 1000, other = 1001;
  const endpoint_t mine{"127.0.0.1", 40000};
  struct case_t {
    const char* what;
    endpoint_t peer;
    ox::corba::peer_facts_t facts;
    const char* approved;
    std::string refusal;  // empty: allowed
  };
  const case_t cases[] = {
      {"own repository", {"127.0.0.1", 4000}, {{me}, me}, "", ""},
      {"stranger's repository", {"127.0.0.1", 4000}, {{other}, {}}, "", "the repository's port is served by another user (uid 1001)"},
      {"stranger's repository, approved", {"127.0.0.1", 4000}, {{other}, {}}, "127.0.0.1:4000", "the repository's port is served by another user (uid 1001)"},
      {"own listener, a stranger's connection", {"127.0.0.1", 4000}, {{me}, other}, "", "the repository's port is served by another user (uid 1001)"},
      {"nobody on the repository port", {"127.0.0.1", 4000}, {}, "", "no listener of this user serves the repository's port"},
      {"own local server", {"127.0.0.1", 5000}, {{me}, {}}, "", ""},
      {"stranger's local server", {"127.0.0.1", 5000}, {{other}, {}}, "", "served by another user (uid 1001) and not an approved control server"},
      {"stranger's local server, approved", {"127.0.0.1", 5000}, {{other}, {}}, "127.0.0.1:5000", ""},
      {"own server on this computer's address", {"192.168.1.2", 5000}, {{me}, {}}, "", ""},
      {"remote server, host approved", {"10.0.0.5", 1234}, {}, "10.0.0.5", ""},
      {"remote server, other port approved", {"10.0.0.6", 7001}, {}, "10.0.0.6:7000", "not an approved control server (setting \"control_servers\")"},
      {"remote server, port approved", {"10.0.0.6", 7000}, {}, "10.0.0.5, 10.0.0.6:7000", ""},
      {"remote server, nothing approved", {"10.0.0.7", 7000}, {}, "", "not an approved control server (setting \"control_servers\")"},
  };
  for (const case_t& c : cases) {
    const endpoint_t from = c.peer.host == "192.168.1.2" ? endpoint_t{"192.168.1.2", 40000} : mine;
    EXPECT_EQ(ox::corba::connection_refusal(c.peer, from, c.facts, me, 4000, ox::corba::parse_approved_servers(c.approved)),
              c.refusal)
        << c.what;
  }
}

TEST(peer_policy, the_setting_is_read_or_refused_whole) {
  EXPECT_EQ(ox::corba::parse_approved_servers(" 10.0.0.5, 10.0.0.6:7000;[::1]:80 ::ffff:1.2.3.4 "),
            (ox::corba::approved_list_t{{"10.0.0.5", 0}, {"10.0.0.6", 7000}, {"::1", 80}, {"1.2.3.4", 0}}));
  for (const char* bad : {"10.0.0.5:99999", "10.0.0.5:", "[::1", "[::1]x"})
    EXPECT_THROW(ox::corba::parse_approved_servers(bad), ox::exception_t) << bad;
}

}  // namespace
