/*
 * Runs the daemon's program with "-d" to start it and "-k" to stop it. The flag started_ joins the
 * two: start sets it from the result of the launch, and stop does nothing without it. Neither
 * waits, so a successful launch means the process was created, not that the daemon is ready.
 */
#include "ox/corba/startup.h"

#include "ox/console.h"
#include "ox/files.h"
#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/debug.h"
#include "plat/kernel.h"
#include "plat/process.h"

#include <cstring>

namespace ox::corba {

discovery_daemon_t::discovery_daemon_t(std::string folder) : folder_(std::move(folder)) {}

// An exception leaving a destructor would end the program, so failures of the stop are dropped
// here.
discovery_daemon_t::~discovery_daemon_t() {
  try {
    stop();
  } catch (...) {
  }
}

discovery_daemon_t& discovery_daemon_t::get() {
  static discovery_daemon_t daemon;
  return daemon;
}

void discovery_daemon_t::start() {
  // Kept for the stop, which may run while static objects are destroyed at exit.
  if (folder_.empty()) folder_ = ox::module_folder();
  if (!started_) started_ = launch("-d", 0);
}

void discovery_daemon_t::stop() {
  if (!started_) return;
  // Cleared before the launch, so the destructor after an explicit stop sends no second "-k", even
  // when the first failed.
  started_ = false;
  launch("-k", 0);
}

bool discovery_daemon_t::launch(const std::string& arguments, int show) {
  const std::string folder = folder_.empty() ? ox::module_folder() : folder_;
  const std::string program = folder + "keldad";
  // The daemon ends with this process, also when this process ends before the daemon could look.
  std::string command = "\"" + program + "\" " + arguments + " -f \"" + folder +
                        "keldad.cfg.xml\" --parent " + std::to_string(GetCurrentProcessId());
  OutputDebugStringA(("KIVGUI - Starting new instance of KELDAD with args '" + arguments + "'\r\n").c_str());

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                      &startup, &process)) {
    ox::console << "failed to launch discovery: " << ox::wapi::last_error_text() << std::endl;
    return false;
  }
  // Closing the handles only gives up this process's hold on them; the daemon runs on.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace ox::corba
