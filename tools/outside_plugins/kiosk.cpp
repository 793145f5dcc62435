// Stand-in for "kiosk.dll": a project change from the kiosk pipe is logged. The real one loads the
// project, which takes its time: while the file named by OX_KIOSK_STANDIN_HOLD exists (a minute at
// most), the call does not return, so that a test decides how long the load keeps the program busy.
#include "stand_in.h"

#include "plugin/registry.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

void on_project_change(kiv::event_if* e) {
  outside::log_call("kiosk", "on_project_change", e);
  if (const char* hold = std::getenv("OX_KIOSK_STANDIN_HOLD"); hold && *hold) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::filesystem::exists(hold) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("on_project_change", on_project_change);
