// The connection policy from the socket tables and the setting: what is this user's, what a
// stranger's, what approved. The two-user run against real servers is in the plug-in's tests.
#include "ox/corba/peer_policy.h"

#include "ox/exception.h"

#include <gtest/gtest.h>

namespace {

using ox::corba::endpoint_t;

// Who holds this connection's far end, and who listens for it in its own family.
TEST(peer_policy, the_facts_of_a_connection_come_from_its_own_row_and_its_familys_listeners) {
  // Checks the decision whether a connection may be used, stage by stage and on fixed input, so no
  // socket or second user is needed. parse_socket_table turns the kernel's table text into rows,
  // and peer_facts picks from them the users listening on the peer's port and the user holding the
  // far end. connection_refusal weighs these facts against the own uid, the repository port and
  // the list from parse_approved_servers. Its result is the reason for refusing, and an empty text
  // lets the connection through.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0FA0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
      "   1: 0100007F:0FA0 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1001        0 22 1\n"
      "   2: 00000000:1388 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 33 1\n"
      "   3: 0000000000000000FFFF00000100007F:0FA0 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1003 0 44\n"
      "   4: 00000000000000000000000000000000:0FA0 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1005 0 66\n"
      "   5: 00000000000000000000000001000000:0FA0 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1006 0 77\n";
  const auto rows = ox::net::parse_socket_table(table);

  // IPv4 peer: its exact and wildcard IPv4 listeners (a mapped one among them), not the IPv6 ones.
  const auto repository = ox::corba::peer_facts(rows, {"127.0.0.1", 4000}, {"127.0.0.1", 40000});
  // Rows 0 and 3 match. Row 4 has the same port but is the IPv6 wildcard, and row 1 is a
  // connection, not a listener.
  EXPECT_EQ(repository.listeners, (std::vector<uid_t>{1000, 1003}));
  // Row 1 is the far end's view of this connection: its local address is the peer and its remote
  // address is our own port 40000. Its uid is therefore the user who really holds the other side.
  EXPECT_EQ(repository.accepted, 1001u);
  EXPECT_EQ(ox::corba::peer_facts(rows, {"127.0.0.1", 5000}, {}).listeners, std::vector<uid_t>{1002});
  EXPECT_TRUE(ox::corba::peer_facts(rows, {"127.0.0.1", 6000}, {}).listeners.empty());
  // IPv6 peer: the IPv6 wildcard and its own address, not the IPv4 ones.
  const auto v6 = ox::corba::peer_facts(rows, {"::1", 4000}, {"::1", 40000});
  EXPECT_EQ(v6.listeners, (std::vector<uid_t>{1005, 1006}));
  // No established row has these IPv6 ends, so the holder stays unset, which is different from uid
  // 0.
  EXPECT_FALSE(v6.accepted);
}

TEST(peer_policy, only_this_users_servers_and_approved_ones_pass) {
  constexpr uid_t me = 1000, other = 1001;
  const endpoint_t mine{"127.0.0.1", 40000};
  struct case_t {
    const char* what;
    endpoint_t peer;
    // The listeners' uids come first, then the uid holding the accepted end, which is empty when
    // no row showed it.
    ox::corba::peer_facts_t facts;
    const char* approved;
    std::string refusal;  // empty: allowed
  };
  // A known holder of the far end decides before the listeners do: {other, me} held by me passes,
  // {me} held by other is refused. Approval counts only for peers on other computers and never
  // excuses a stranger on this one. For a remote peer the listeners found here mean nothing, as
  // they belong to this computer's ports. The repository port 4000 changes only the wording of a
  // local refusal.
  const case_t cases[] = {
      {"own repository", {"127.0.0.1", 4000}, {{me}, me}, "", ""},
      {"stranger's repository", {"127.0.0.1", 4000}, {{other}, {}}, "", "the repository's port is served by another user (uid 1001)"},
      {"stranger's repository, approved", {"127.0.0.1", 4000}, {{other}, {}}, "127.0.0.1:4000", "the repository's port is served by another user (uid 1001)"},
      {"own listener, a stranger's connection", {"127.0.0.1", 4000}, {{me}, other}, "", "the repository's port is served by another user (uid 1001)"},
      {"nobody on the repository port", {"127.0.0.1", 4000}, {}, "", "no listener of this user serves the repository's port"},
      {"own local server", {"127.0.0.1", 5000}, {{me}, {}}, "", ""},
      {"stranger's local server", {"127.0.0.1", 5000}, {{other}, {}}, "", "served by another user (uid 1001) on this computer"},
      {"stranger's local server, approved", {"127.0.0.1", 5000}, {{other}, other}, "127.0.0.1:5000", "served by another user (uid 1001) on this computer"},
      {"stranger's local server, host approved", {"127.0.0.1", 5000}, {{other}, other}, "127.0.0.1", "served by another user (uid 1001) on this computer"},
      {"nobody on a local port, approved", {"127.0.0.1", 5000}, {}, "127.0.0.1", "no listener of this user serves it on this computer"},
      {"own server on this computer's address", {"192.168.1.2", 5000}, {{me}, {}}, "", ""},
      {"stranger on this computer's address, approved", {"192.168.1.2", 5000}, {{other}, other}, "192.168.1.2", "served by another user (uid 1001) on this computer"},
      // The connection's own row shows the far end on this computer, whatever address it has.
      {"stranger on another address of this computer, approved", {"10.1.1.1", 5000}, {{}, other}, "10.1.1.1", "served by another user (uid 1001) on this computer"},
      {"own server accepted it, a stranger listening beside it", {"127.0.0.1", 4000}, {{other, me}, me}, "", ""},
      {"remote server, host approved", {"10.0.0.5", 1234}, {}, "10.0.0.5", ""},
      {"remote server approved, a stranger's wildcard listener on its port here", {"10.0.0.5", 1234}, {{other}, {}}, "10.0.0.5", ""},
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
  // Commas, semicolons and blanks all separate entries. Port 0 stands for an entry without a port,
  // which approves the whole host. Brackets keep an IPv6 address apart from its port, and a mapped
  // address is stored as plain IPv4 so that it compares equal to an IPv4 peer.
  EXPECT_EQ(ox::corba::parse_approved_servers(" 10.0.0.5, 10.0.0.6:7000;[::1]:80 ::ffff:1.2.3.4 "),
            (ox::corba::approved_list_t{{"10.0.0.5", 0}, {"10.0.0.6", 7000}, {"::1", 80}, {"1.2.3.4", 0}}));
  // A port above 65535, an empty port, an unclosed bracket and text behind the bracket each throw,
  // so a mistyped entry is not silently skipped.
  for (const char* bad : {"10.0.0.5:99999", "10.0.0.5:", "[::1", "[::1]x"})
    EXPECT_THROW(ox::corba::parse_approved_servers(bad), ox::exception_t) << bad;
}

}  // namespace
