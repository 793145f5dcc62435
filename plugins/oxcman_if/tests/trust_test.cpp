// The control link against a local stranger: servers of another user ("nobody") on this computer
// posing as the repository or as a control manager. Run as root, which can start them, in a CTest
// entry of their own (oxcman_core_two_users); skipped with the reason otherwise (OX_REQUIRE_ROOT).
// Nothing reaches a refused server: the link opens no connection to it (ox::corba::connections_opened
// counts only the connections the check let through).
#include "link_fixture.h"
#include "needs_root.h"

#include "ox/corba/peer_policy.h"
#include "plat/testkit_child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace oxcman_test;
using oxcman::link_state;

constexpr sim::sim_process_t::user_t nobody{65534, 65534};

// A socket of nobody's listening IPv6-only at host:port, for as long as the object lives.
class ipv6_listener_t {
public:
  ipv6_listener_t(const std::string& host, int port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    int ready[2];
    if (inet_pton(AF_INET6, host.c_str(), &address.sin6_addr) != 1 || pipe2(ready, O_CLOEXEC) != 0) return;
    process_ = plat::testkit::child_t::fork([&] {
      // The socket is made after the change of user, so that it is nobody's; the death signal is
      // asked for after it too, since a change of user clears it.
      const int one = 1;
      if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0) _exit(1);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      alarm(60);
      const int fd = socket(AF_INET6, SOCK_STREAM, 0);
      if (fd < 0 || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0 ||
          bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0)
        _exit(1);
      (void)!write(ready[1], "r", 1);
      for (;;) pause();
    });
    close(ready[1]);
    char byte = 0;
    listening = process_.running() && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }

  bool listening = false;

private:
  plat::testkit::child_t process_;  // ended and reaped with the object
};

// Whether this computer has the IPv6 loopback address (a container may not).
bool ipv6_loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

class trust_test : public link_fixture {
protected:
  void SetUp() override {
    OX_REQUIRE_ROOT("running the stranger's servers as the user nobody needs root");
    char pattern[] = "/tmp/ox_trust_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shared = pattern;
    ::chmod(shared.c_str(), 0755);  // the stranger reads its values here
  }
  ~trust_test() override {
    ox::corba::approved_servers_set({});
    if (!shared.empty()) std::filesystem::remove_all(shared);
  }

  // The stranger's simulator: a repository, user alice (the test's credentials) and a root
  // manager under the test's key.
  std::unique_ptr<sim::sim_process_t> stranger(std::vector<std::string> args = {}) {
    const std::string values = shared + "/values.txt";
    std::ofstream(values) << "user alice h1 rw\nmanager " << manager_key << "\n";
    ::chmod(values.c_str(), 0644);
    args.insert(args.end(), {"--values", values, "--max-seconds", "60"});
    return std::make_unique<sim::sim_process_t>(args, CONTROL_SERVER_SIM, nobody);
  }

  void set_preference(const std::string& key, const std::string& value) {
    fun::event_t event;
    host.prepare(event);
    event.get_application()->get_preferences()->set(key, value);
  }

  void disconnect() {
    fun::event_t event;
    call("disconnect", event);
  }

  // Connects one control with the test's credentials and gives the link a while; false when it
  // got connected. The console text of the attempt.
  bool attempt_fails(std::string& console_text) {
    write_project(1);
    control(0);
    console_capture_t console;
    EXPECT_TRUE(connect());
    const bool failed = !eventually([&] { return state_of() == connection_status::connected; }, 1500);
    disconnect();
    console_text = console.text();
    return failed;
  }

  std::string shared;
};

TEST_F(trust_test, a_strangers_repository_gets_no_lookup) {
  std::unique_ptr<sim::sim_process_t> s = stranger();
  env.set("OX_KELDA_PORT", std::to_string(s->port()));
  const std::uint64_t before = ox::corba::connections_opened(s->port());
  std::string console;
  EXPECT_TRUE(attempt_fails(console));  // looked for, never found: the stranger is never asked
  EXPECT_NE(console.find("control link: refused the connection to 127.0.0.1:" + std::to_string(s->port()) +
                         ": the repository's port is served by another user (uid 65534)"),
            std::string::npos)
      << console;
  EXPECT_EQ(ox::corba::connections_opened(s->port()), before);
}

// A server on this computer is this user's or refused: approving its address in the setting
// admits remote hosts only.
TEST_F(trust_test, a_strangers_manager_gets_no_logon_even_approved) {
  start_server("");  // this user's repository
  std::unique_ptr<sim::sim_process_t> s = stranger({"--publish", server->locator("kelda")});
  const std::string port = std::to_string(s->port());
  const std::uint64_t before = ox::corba::connections_opened(s->port());
  const std::uint64_t repository_before = ox::corba::connections_opened(server->port());
  for (const std::string& approved : std::vector<std::string>{"", "127.0.0.1:" + port, "127.0.0.1"}) {
    SCOPED_TRACE("control_servers=" + approved);
    set_preference("control_servers", approved);
    std::string console;
    EXPECT_TRUE(attempt_fails(console));
    if (approved.empty()) {  // said once per server and reason
      EXPECT_NE(console.find("refused the connection to 127.0.0.1:" + port +
                             ": served by another user (uid 65534) on this computer"),
                std::string::npos)
          << console;
    }
    EXPECT_EQ(ox::corba::connections_opened(s->port()), before);
  }
  set_preference("control_servers", "");
  // The count would have seen a connection: this user's repository, asked for the manager, got one.
  EXPECT_GT(ox::corba::connections_opened(server->port()), repository_before);
}

// Another user's IPv6-only listener on the repository's port serves no IPv4 client: this user's
// repository on 127.0.0.1 at that port stays the link's repository.
TEST_F(trust_test, a_strangers_ipv6_only_listener_on_the_repositorys_port_changes_nothing) {
  if (!ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback address here";
  for (const char* host : {"::1", "::"}) {
    SCOPED_TRACE(host);
    start_server("");  // a new port each time, so the link makes a new connection and checks it
    ipv6_listener_t listener(host, server->port());
    ASSERT_TRUE(listener.listening);
    std::string console;
    EXPECT_FALSE(attempt_fails(console)) << console;
  }
}

}  // namespace
