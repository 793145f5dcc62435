#include "ox/corba/startup.h"

#include "ox/corba/orb.h"
#include "ox/corba_config.h"
#include "ox/exception.h"
#include "plat/base.h"
#include "plat/dll.h"
#include "plat/kernel.h"

#include <string>

namespace ox::corba {

namespace {

constexpr DWORD config_mutex_wait_ms = 10000;

// The named mutex, owned for one scope when the wait got it; released and closed on every path.
class config_mutex_t {
public:
  config_mutex_t() : handle_(CreateMutexA(nullptr, FALSE, "corba_config_mutext")) {
    if (!handle_) return;
    const DWORD result = WaitForSingleObject(handle_, config_mutex_wait_ms);
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }
  ~config_mutex_t() {
    if (!handle_) return;
    if (owned_) ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
  config_mutex_t(const config_mutex_t&) = delete;
  config_mutex_t& operator=(const config_mutex_t&) = delete;
  bool owned() const { return owned_; }

private:
  HANDLE handle_;
  bool owned_ = false;
};

}  // namespace

void startup(bool start_orb_threads, bool allow_dialog, bool start_daemon) {
  std::string endpoint;
  endpoint_make(nullptr, endpoint, -1, allow_dialog);
  orb_t::init(endpoint, false, 6);
  // ORB threads run this library's code from now on: it must never be unmapped. Inside a program
  // (tests) there is no library to pin.
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&startup), &self);
  orb_t::get().set_round_trip_timeout(10000);
  if (start_orb_threads) orb_t::get().start();
  if (start_daemon) discovery_daemon_t::get().start();
}

bool endpoint_make(HWND parent, std::string& endpoint, int port, bool allow_dialog) {
  std::string address;
  {
    config_mutex_t mutex;
    if (mutex.owned()) {
      address_selector_t selector;
      selector.select(parent, address, allow_dialog);
    } else {
      // Another instance holds the file: its stored address, nothing written.
      address = ox::corba_config_t().ip;
    }
  }
  const std::string port_text = port == -1 ? std::string() : ":" + std::to_string(port);
  endpoint = "iiop://";
  if (!address.empty()) endpoint += address + port_text + ",";
  endpoint += "127.0.0.1" + port_text;
  return true;
}

}  // namespace ox::corba
