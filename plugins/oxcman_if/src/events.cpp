// The control link's menu states, the connection test and the reconnect diagnostics, and the
// registration of the link's handlers.
#include "oxcman/connection_status.h"
#include "oxcman/link.h"
#include "oxcman/link_shared.h"
#include "oxcman/plugin_state.h"

#include "ox/corba/orb.h"
#include "ox/corba/startup.h"
#include "ox/sha0.h"
#include "plat/dialog.h"
#include "plugin/registry.h"

#include <optional>

namespace oxcman {

namespace {

struct events_state_t {
  std::optional<std::int32_t> test_timer;  // host timer ids start at 0
  std::optional<std::int32_t> diagnostics_timer;
  std::int32_t diagnostics_counter = 0;
};

events_state_t& events_state() {
  static events_state_t state;
  return state;
}

std::string personality_setting(kiv::event_if* event, const char* key, const char* default_value) {
  kiv::ref_t<kiv::application_if> app = event->get_application();
  kiv::ref_t<kiv::pref_manager_if> personality = app ? app->get_personality() : nullptr;
  return personality ? personality->get(key, default_value) : default_value;
}

// Starts the CORBA layer: the ORB without its threads, the address dialog allowed, the daemon.
void init_corba(kiv::event_if* event) {
  event->result = true;
  std::string text;
  try {
    ox::corba::startup(false, true, true);
    return;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown exception";
  }
  event->environment["error"] = text;
  event->result = false;
  MessageBoxA(nullptr, ("Error : corba_init : " + text).c_str(), "corba_init", MB_ICONERROR);
}

void connect_init(kiv::event_if* event) {
  const bool connected = plugin_state().connected_by_command;
  event->enabled = !connected;
  event->checked = connected;
}

void disconnect_init(kiv::event_if* event) {
  const bool connected = plugin_state().connected_by_command;
  event->enabled = connected;
  event->checked = !connected;
}

void is_connected(kiv::event_if* event) {
  connection_status::registry_t& r = connection_status::registry();
  event->result = r.connected && !r.alarm;
}

// Connects with the test account when down, disconnects when up; then every 20 s.
void test(kiv::event_if* event) {
  is_connected(event);
  if (event->result) {
    console_line("test disconnecting...");
    on_disconnect(event);
  } else {
    console_line("test connecting...");
    // The test account is a setting, with the account the servers know as its default.
    event->environment["username"] = personality_setting(event, "connection_test_user", "defaultuser");
    event->environment["hashword"] =
        ox::password_hash(personality_setting(event, "connection_test_hash_user", "default_user"),
                          personality_setting(event, "connection_test_password", ""));
    on_connect(event);
  }
  events_state_t& state = events_state();
  if (!state.test_timer) state.test_timer = event->get_application()->set_timer("@DLL:oxcman_if.dll:test", 20000);
}

void diagnostics(kiv::event_if* event) {
  events_state_t& state = events_state();
  if (state.diagnostics_timer) {
    event->get_application()->kill_timer(*state.diagnostics_timer);
    state.diagnostics_timer.reset();
  }
  console_line("disconnecting...");
  event->execute("@DLL:oxcman_if.dll:disconnect");
  console_line("connecting...");
  event->execute("@DLL:oxcman_if.dll:connect");
  state.diagnostics_timer = event->get_application()->set_timer("@DLL:oxcman_if.dll:diagnostics_check", 5000);
}

void diagnostics_check(kiv::event_if* event) {
  events_state_t& state = events_state();
  console_line("diagnostics_check " + std::to_string(state.diagnostics_counter));
  event->execute("@DLL:oxcman_if.dll:is_connected");
  if (event->result) {
    if (state.diagnostics_timer) event->get_application()->kill_timer(*state.diagnostics_timer);
    state.diagnostics_timer.reset();
    state.diagnostics_counter = 0;
    diagnostics(event);
  } else {
    ++state.diagnostics_counter;
  }
}

// One copy of the control link per process: a later one's stubs would take over the first's, and
// tear them down again when it went.
std::string refuse_a_second_copy() {
  if (!ox::corba::stubs_loaded_before()) return {};
  return "oxcman_if: the control link is loaded in this process already; this copy is refused";
}

}  // namespace

PLUGIN_LOAD_CHECK(refuse_a_second_copy);
PLUGIN_EVENT("init_corba", init_corba);
PLUGIN_EVENT("connect", on_connect);
PLUGIN_EVENT("connect_init", connect_init);
PLUGIN_EVENT("disconnect", on_disconnect);
PLUGIN_EVENT("disconnect_init", disconnect_init);
PLUGIN_EVENT("shutdown", on_disconnect);
PLUGIN_EVENT("is_connected", is_connected);
PLUGIN_EVENT("test", test);
PLUGIN_EVENT("diagnostics", diagnostics);
PLUGIN_EVENT("diagnostics_check", diagnostics_check);
// What an operated control asks for goes to the server, whoever operated it; everything else of
// the link runs from the configuration only.
PLUGIN_DOCUMENT_EVENT("on_change_value", on_change_value);
PLUGIN_DOCUMENT_EVENT("on_change_text", on_change_text);
PLUGIN_EVENT("on_timer", on_timer);
PLUGIN_EVENT("poll_all", poll_all);
PLUGIN_EVENT("poll_all_init", poll_all_init);
PLUGIN_EVENT("on_fake_paint", on_fake_paint);
PLUGIN_DRAW("on_paint", on_paint);

}  // namespace oxcman
