// Starts control_server_sim (or another program printing "ready <port>", such as keldad) for a
// test, waits for its ready line (at most ready_timeout_ms), and kills and reaps it when destroyed.
#pragma once

#include "plat/testkit_child.h"
#include "plat/unique_fd.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

class sim_process_t {
public:
  static constexpr int ready_timeout_ms = 60000;

  // Another user to run the program as (needs root), for tests of what a local stranger can do.
  struct user_t {
    uid_t uid;
    gid_t gid;
  };

  // "--port 0" is added unless args name a port. Raises std::runtime_error when the program ends
  // or closes its output before it reports ready, or does not report it in time.
  explicit sim_process_t(std::vector<std::string> args = {}, std::string program = CONTROL_SERVER_SIM,
                         std::optional<user_t> user = std::nullopt);
  ~sim_process_t();
  sim_process_t(const sim_process_t&) = delete;
  sim_process_t& operator=(const sim_process_t&) = delete;

  int port() const { return port_; }
  int garbage_port() const { return garbage_port_; }  // -1 without --garbage
  // "corbaloc:iiop:127.0.0.1:<port>/<key>"
  std::string locator(const std::string& key) const;
  // Ends (SIGTERM, then SIGKILL after 1 s) and reaps now; the exit status, or -1 when already
  // reaped. A restart on the same port may follow at once.
  int kill();
  // Sends the signal while the program runs; false when it does not.
  bool signal(int number);
  // Waits up to the time for the program to end by itself; its exit status, or -1.
  int wait_exit(int milliseconds);

private:
  plat::testkit::child_t child_;
  plat::unique_fd_t output_;  // the program's standard output
  int port_ = -1;
  int garbage_port_ = -1;
};

}  // namespace sim
