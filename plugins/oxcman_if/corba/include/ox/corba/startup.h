// Start-up of the control link: the local address the ORB listens on (asked of the user when the
// computer has several and the adapters changed since the last answer), the ORB itself, and the
// local network daemon that serves the repository.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <map>
#include <string>

namespace ox::corba {

// Endpoint, ORB (6 threads, 10 s call time-out), then the ORB threads and the daemon when asked.
// Only reads, picks, initialises and launches: no remote call. Failures reach the caller.
void startup(bool start_orb_threads, bool allow_dialog, bool start_daemon);

// "iiop://" + address + port text + "," when an address was chosen, then "127.0.0.1" + port text
// (port text ":N", empty for port -1); the loop-back address is numeric, since a minimal system
// may not resolve "localhost". Serialised between instances by the named mutex
// "corba_config_mutext"; after 10 s without it the stored address is used and nothing is written.
bool endpoint_make(HWND parent, std::string& endpoint, int port, bool allow_dialog);

// IPv4 address text to adapter description, in byte-wise text order.
using address_map_t = std::map<std::string, std::string>;

// CRC-32 register (reflected, initial 0xFFFFFFFF, no final inversion) over each address and
// description with their terminating zeros. An empty map gives 0xFFFFFFFF.
std::uint32_t adapters_signature(const address_map_t& addresses);

// One selection of the local address against the stored configuration ("corba.config.xml").
class address_selector_t {
public:
  static constexpr const char* message =
      "Multiple IP addresses have been detected. Please select the IP you wish to use for Varnu communications.";
  static constexpr const char* title = "Select Communications Address";

  address_selector_t();  // reads the configuration

  // Returns whether the address changed and hands the new one back; writes the configuration
  // when the adapters changed or nothing was configured. No adapter address: true, nothing written.
  bool select(HWND parent, std::string& address, bool allow_dialog);

  // The adapters' IPv4 addresses without "0.0.0.0". Failures are shown in a message box
  // "CORBA CONFIG ERROR" and leave what was read so far.
  void adapters_read();

  const address_map_t& addresses() const { return addresses_; }
  std::uint32_t signature() const { return signature_; }

private:
  address_map_t addresses_;
  std::uint32_t signature_ = 0;
  std::string config_ip_;
  std::uint32_t config_signature_ = 0;
};

// The network daemon "keldad" beside the program: started once per load, stopped ("-k") at
// unload only when this library started it.
class discovery_daemon_t {
public:
  // folder: where "keldad" and "keldad.cfg.xml" lie, ending with '/'; the program folder when empty.
  explicit discovery_daemon_t(std::string folder = std::string());
  ~discovery_daemon_t();  // stop
  discovery_daemon_t(const discovery_daemon_t&) = delete;
  discovery_daemon_t& operator=(const discovery_daemon_t&) = delete;

  static discovery_daemon_t& get();  // the library's one object

  void start();  // "-d", once; a failed launch may be retried
  void stop();   // "-k" without waiting, when started
  // Starts "folder/keldad <arguments> -f folder/keldad.cfg.xml --parent <this process>" without
  // waiting. False (with a console line "failed to launch discovery: ...") when the program could
  // not be started.
  bool launch(const std::string& arguments, int show);
  bool started() const { return started_; }

private:
  std::string folder_;
  bool started_ = false;
};

}  // namespace ox::corba
