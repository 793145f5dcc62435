// The control server simulator as a peer of the end-to-end scenarios: started as a process of its
// own on a free port (or the port it had, for a restart), stopped, continued and killed by its
// process id, and read back through its test-only control interface.
#pragma once

#include "e2e_peers.h"

#include <omniORB4/CORBA.h>
#include <sim.hh>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// control_server_sim with the arguments; "--port 0" unless they name one. `port()` is the one it
// reported ready on, 0 when it did not. In a process group of its own, as tests stop it.
class control_server_t {
public:
  control_server_t(const std::vector<std::string>& arguments, const std::string& output)
      : peer_(E2E_CONTROL_SERVER_SIM, with_port(arguments), output, {}, plat::testkit::group_t::own) {
    // A generous bound: on a loaded machine the start may take seconds; an early end fails at once.
    const std::string ready = peer_.line_starting("ready ", 60000);
    if (ready.rfind("ready ", 0) == 0) port_ = std::stoi(ready.substr(6));
  }

  int port() const { return port_; }
  peer_t& process() { return peer_; }
  std::string locator(const std::string& key) const {
    return "corbaloc:iiop:127.0.0.1:" + std::to_string(port_) + "/" + key;
  }

private:
  static std::vector<std::string> with_port(std::vector<std::string> arguments) {
    for (const std::string& a : arguments)
      if (a == "--port") return arguments;
    arguments.insert(arguments.end(), {"--port", "0"});
    return arguments;
  }

  peer_t peer_;
  int port_ = 0;
};

// The simulator's test-only control ("sim_control"), through an ORB of this process. Calls to a
// simulator that is gone or stopped fail within the time-out and answer as "nothing known".
class sim_control_t {
public:
  explicit sim_control_t(const std::string& locator) {
    int argc = 0;
    const char* options[][2] = {{"clientCallTimeOutPeriod", "3000"}, {nullptr, nullptr}};
    orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    control_ = oxsim::control_i::_narrow(orb_->string_to_object(locator.c_str()));
  }
  ~sim_control_t() {
    control_ = oxsim::control_i::_nil();
    orb_->destroy();
  }
  sim_control_t(const sim_control_t&) = delete;
  sim_control_t& operator=(const sim_control_t&) = delete;

  // The control's position as the server holds it.
  std::optional<float> position(const std::string& pruid) {
    try {
      CORBA::Float position = 0;
      CORBA::String_var text;
      if (control_->value_get(pruid.c_str(), position, text.out())) return position;
    } catch (const CORBA::Exception&) {
    }
    return std::nullopt;
  }
  // Moves the control as the hardware would.
  bool move(const std::string& pruid, float position, const std::string& text) {
    return attempt([&] { control_->value_move(pruid.c_str(), position, text.c_str()); });
  }
  unsigned long calls(const char* operation) {
    try {
      return control_->calls(operation);
    } catch (const CORBA::Exception&) {
      return 0;
    }
  }
  // The operation's next call hangs until it is let go (release), or every hang is (release_all).
  bool hang(const char* operation) {
    return attempt([&] { control_->fault_set(operation, "hang", 0, "", 0, 1); });
  }
  bool release(const char* operation) {
    return attempt([&] { control_->fault_clear(operation); });
  }
  bool release_all() {
    return attempt([&] { control_->faults_clear(); });
  }

private:
  template <class F>
  static bool attempt(F call) {
    try {
      call();
      return true;
    } catch (const CORBA::Exception&) {
      return false;
    }
  }

  CORBA::ORB_var orb_;
  oxsim::control_i_var control_;
};

}  // namespace e2e
