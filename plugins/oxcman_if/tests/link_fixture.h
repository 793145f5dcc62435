// The control link against control_server_sim over loopback: a project folder with its manifest
// and placement, control instances in the fake host's document, the handlers called in process,
// and the threads' waits shortened.
#pragma once

#include "host_fixture.h"

#include "oxcman/connection_status.h"
#include "oxcman/control_queue.h"
#include "oxcman/credentials.h"
#include "oxcman/link.h"
#include "oxcman/link_shared.h"
#include "oxcman/plugin_state.h"
#include "oxcman/status_display.h"

#include "ox/corba/orb.h"
#include "plat/testkit_env.h"
#include "sim/sim_process.h"

#include <sim.hh>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace oxcman_test {

inline const char* const manager_key = "demo/main/7/1/control_man_v3";
// The call time-out of the tests: a hung call fails after it.
inline constexpr unsigned call_timeout_ms = 600;

inline std::string pruid(int n) { return oxcman::make_pruid(1, "c" + std::to_string(n)); }

class link_fixture : public host_fixture {
protected:
  plat::testkit::environment_t env;  // OX_KELDA_PORT, put back when the test ends

  link_fixture() {
    ox::corba::orb_t* orb = nullptr;
    try {
      orb = &ox::corba::orb_t::get();
    } catch (const ox::exception_t&) {
      ox::corba::orb_t::init("", false, 0);
      orb = &ox::corba::orb_t::get();
    }
    orb->set_round_trip_timeout(call_timeout_ms);
    oxcman::wait_unit_ms = 10;
    env.set("OX_KELDA_PORT", "1");  // no repository until a test starts its server
  }

  ~link_fixture() override {
    fun::event_t event;
    host.prepare(event);
    oxcman::plugin_state().connected_by_command = false;
    oxcman::link_state().preset_running = false;
    oxcman::disconnect_all(&event);
    oxcman::link_state() = oxcman::link_state_t();
    oxcman::credential_store().set_credentials("", "");
    connection_status::registry().connected = connection_status::registry().alarm = false;
    connection_status::registry().show_window = false;
    if (oxcman::status_display().window) DestroyWindow(oxcman::status_display().window->hwnd());
    oxcman::status_display() = oxcman::status_display_state_t();
    oxcman::take_repaint_request();
    oxcman::wait_unit_ms = 1000;
  }

  // The simulator with the given lines besides the users and the manager; OX_KELDA_PORT points
  // the repository pump at it.
  void start_server(const std::string& lines, std::vector<std::string> args = {}) {
    values_path = kit.folder() + "/values.txt";
    std::ofstream(values_path) << "user alice h1 rw\nuser bob h2 none\nmanager " << manager_key << "\n" << lines;
    args.insert(args.end(), {"--values", values_path, "--max-seconds", "60"});
    server.reset();
    server = std::make_unique<sim::sim_process_t>(args);
    env.set("OX_KELDA_PORT", std::to_string(server->port()));
  }
  // n controls c0 .. c(n-1) of device 1, read-write, position i / 1000 and text "t<i>".
  static std::string control_lines(int n, int first = 0) {
    std::string lines;
    for (int i = first; i < first + n; ++i)
      lines += "control " + pruid(i) + " " + std::to_string(i / 1000.0) + " rw t" + std::to_string(i) + "\n";
    return lines;
  }

  oxsim::control_i_var sim() {
    return ox::corba::orb_t::get().object_get<oxsim::control_i>(server->locator("sim_control"));
  }
  std::vector<std::string> journal() {
    oxsim::control_i::journal_t_var list = sim()->journal_take();
    std::vector<std::string> out;
    for (CORBA::ULong i = 0; i < list->length(); ++i) out.push_back(list[i].in());
    return out;
  }

  // manifest.xml and control_placement.xml in the project folder, published as "path_project".
  void write_project(const std::vector<std::pair<std::string, std::string>>& targets,
                     const std::vector<std::pair<std::string, std::string>>& controls,
                     const std::string& project_name = "demo") {
    project = kit.folder() + "/project/";
    std::filesystem::create_directories(project);
    std::ofstream manifest(project + "manifest.xml");
    manifest << "<deployment><project_manifest><project_name value=\"" << project_name
             << "\"/><compile_id value=\"7\"/><deploy_id value=\"1\"/>";
    for (const auto& [id, r] : targets) manifest << "<target role=\"" << r << "\" type=\"node\"/>";
    manifest << "</project_manifest></deployment>";
    manifest.close();
    std::ofstream placement(project + "control_placement.xml");
    placement << "<project><control_placement><targets>";
    for (const auto& [id, r] : targets) placement << "<target id=\"" << id << "\" role=\"" << r << "\"/>";
    placement << "</targets><controls>";
    for (const auto& [ruid, id] : controls) placement << "<control ruid=\"" << ruid << "\" id=\"" << id << "\"/>";
    placement << "</controls></control_placement></project>";
    placement.close();
    fun::event_t event;
    host.prepare(event);
    event.get_application()->get_environment()->set("path_project", project);
  }
  // One target "main" holding controls c0 .. c(n-1).
  void write_project(int n) {
    std::vector<std::pair<std::string, std::string>> controls;
    for (int i = 0; i < n; ++i) controls.emplace_back(pruid(i), "t1");
    write_project({{"t1", "main"}}, controls);
  }

  // A control instance in the document, bound when the link connects.
  kiv::instance_ref_t control(int n, const char* cls = "ctl_oxcman_control") {
    kiv::instance_ref_t instance = make(cls, 1, ("c" + std::to_string(n)).c_str());
    instance->insert();
    return instance;
  }

  // connect with the given credentials (none: no "username" entry); the event's result.
  bool connect(const std::string& user = "alice", const std::string& hash = "h1",
               const std::string& disconnect_function = "") {
    fun::event_t event;
    if (!user.empty()) {
      event.environment["username"] = user;
      event.environment["hashword"] = hash;
    }
    if (!disconnect_function.empty()) event.environment["disconnect_function"] = disconnect_function;
    event.result = true;
    call("connect", event);
    return event.result;
  }
  void handler(const char* name, const kiv::instance_ref_t& instance = {}) {
    fun::event_t event;
    host.prepare(event);
    if (instance) event.set_instance(instance);
    call(name, event);
  }
  void tick() { handler("on_timer"); }

  // Ticks the timer until the condition holds; false after the time. Without ticking, for
  // threads that wait for credentials (a tick would prompt).
  template <class P>
  bool eventually(P condition, int milliseconds = 5000, bool ticking = true) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      if (ticking) tick();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  template <class P>
  bool until(P condition, int milliseconds = 5000) {
    return eventually(condition, milliseconds, false);
  }

  fun::oxcman_if_thread_t& thread(std::size_t i = 0) { return *oxcman::link_state().threads.at(i); }
  std::int32_t state_of(std::size_t i = 0) {
    std::string text;
    return thread(i).status().describe(text);
  }
  bool connected(std::size_t i = 0) {
    return eventually([&] { return state_of(i) == connection_status::connected; });
  }

  std::unique_ptr<sim::sim_process_t> server;
  std::string values_path, project;
};

}  // namespace oxcman_test
