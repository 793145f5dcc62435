// Connect and disconnect on the GUI thread.
#include "oxcman/link.h"

#include "oxcman/binding.h"
#include "oxcman/control_queue.h"
#include "oxcman/credentials.h"
#include "oxcman/link_shared.h"
#include "oxcman/placement.h"
#include "oxcman/plugin_state.h"
#include "oxcman/status_display.h"

#include "ox/corba/peer_policy.h"
#include "ox/exception.h"
#include "ox/project_manifest.h"
#include "lwin/window.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <set>

namespace oxcman {

// Built on the first call and shared by connecting, disconnecting and stop_threads, so what one of
// them leaves here, such as the timer id or the threads, is what the next one finds.
link_state_t& link_state() {
  static link_state_t state;
  return state;
}

namespace {

// Leading decimal digits as an unsigned number; nothing when there are none.
std::optional<std::uint64_t> leading_unsigned(const std::string& text) {
  std::uint64_t value = 0;
  // A number too large for 64 bits comes back as UINT64_MAX instead of nothing, so that it fails
  // the callers' range checks. Parsing ends at the first character that is not a digit: "12abc"
  // gives 12, while "abc", "-5" and " 5" give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return UINT64_MAX;
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// Falls back to an empty string when the application or its environment is absent.
std::string environment_setting(kiv::event_if* event, const std::string& key) {
  kiv::ref_t<kiv::application_if> app = event->get_application();
  if (!app) return std::string();
  kiv::ref_t<kiv::pref_manager_if> environment = app->get_environment();
  return environment ? environment->get(key, std::string()) : std::string();
}

std::string personality_setting(kiv::event_if* event, const std::string& key, const std::string& default_value) {
  kiv::ref_t<kiv::application_if> app = event->get_application();
  if (!app) return default_value;
  kiv::ref_t<kiv::pref_manager_if> personality = app->get_personality();
  return personality ? personality->get(key, default_value) : default_value;
}

// For control_servers the caller passes the personality's value as default_value, so a preference
// overrides the personality.
std::string preference_setting(kiv::event_if* event, const std::string& key, const std::string& default_value) {
  kiv::ref_t<kiv::application_if> app = event->get_application();
  if (!app) return default_value;
  kiv::ref_t<kiv::pref_manager_if> preferences = app->get_preferences();
  return preferences ? preferences->get(key, default_value) : default_value;
}

// Personality "oxcman_max_targets", 64 when absent or not a number from 1 to 4096.
std::size_t target_limit(kiv::event_if* event) {
  const std::optional<std::uint64_t> value = leading_unsigned(personality_setting(event, "oxcman_max_targets", ""));
  // "100 targets" gives 100; "0" and "5000" both give the default.
  return value && *value >= 1 && *value <= 4096 ? static_cast<std::size_t>(*value) : default_max_targets;
}

// Builds the whole link and starts its threads near the end, because a thread's first pass looks
// up the records made here. On failure it throws part way and undoes nothing itself;
// polling_thread_start cleans up.
void connect_or_raise(kiv::event_if* event) {
  link_state_t& link = link_state();
  link.disconnect_function = event->environment["disconnect_function"];
  std::string user, hash_word;
  // A hashword is read only when a username came with it.
  if (auto it = event->environment.find("username"); it != event->environment.end()) {
    user = it->second;
    auto hash = event->environment.find("hashword");
    if (hash != event->environment.end()) hash_word = hash->second;
  }
  credential_store().set_credentials(user, hash_word);

  // Only approved servers, or this user's own on this computer, get a connection.
  ox::corba::approved_servers_set(ox::corba::parse_approved_servers(
      preference_setting(event, "control_servers", personality_setting(event, "control_servers", ""))));
  ox::corba::refusal_reporter_set(console_line);

  // Computed before any thread is built: the threads, the step counts below and the GUI timer all
  // use this one value.
  const std::int32_t period = compute_poll_period_ms(event);
  const std::string folder = environment_setting(event, "path_project");
  project_manifest_t manifest;
  manifest.load(folder, true);
  const placement_t placement = read_placement(folder + "control_placement.xml");

  // One thread per role the manifest declares; the project's files cannot make more than the
  // setting allows.
  const std::size_t max_targets = target_limit(event);
  std::set<std::string> declared;
  for (const project_manifest_t::target_t& t : manifest.targets) declared.insert(t.role);
  std::map<std::string, fun::oxcman_if_thread_t*> by_id, by_role;
  std::set<std::string> undeclared;
  for (const placement_t::target_t& target : placement.targets) {
    // Targets of the same role share a thread. Targets 1 and 2 of role A and target 3 of role B
    // make two threads, and by_id leads 1 and 2 to the same one. Known roles are handled before
    // the limit is tested, so they do not count against it.
    if (auto it = by_role.find(target.role); it != by_role.end()) {
      by_id[target.id] = it->second;
      continue;
    }
    if (!declared.count(target.role)) {
      undeclared.insert(target.role);
      continue;
    }
    // Tested before the thread is made: exactly max_targets threads are accepted, and the next new
    // role ends the connect.
    if (link.threads.size() == max_targets)
      throw ox::exception_t("control placement: more than %zu targets (setting oxcman_max_targets)", max_targets);
    const std::string key = manager_key(manifest, target.role);
    link.threads.push_back(std::make_unique<fun::oxcman_if_thread_t>(target.role, key, period));
    // The maps hold plain pointers to threads that link.threads owns. They stay valid while the
    // vector grows, since only the unique_ptrs move.
    by_id[target.id] = by_role[target.role] = link.threads.back().get();
  }
  if (!undeclared.empty())
    console_line("control placement: " + std::to_string(undeclared.size()) + " target role(s) not in the manifest, first \"" +
                 *undeclared.begin() + "\"; their controls stay unconnected");

  // Controls left without a thread below count as well; n sizes the table and spreads the steps
  // over the hour.
  const std::int32_t n = static_cast<std::int32_t>(placement.controls.size());
  control_info_manager_t& table = control_info_manager();
  table.reset(n);
  for (const placement_t::control_t& control : placement.controls) {
    auto it = by_id.find(control.id);
    if (it == by_id.end()) continue;
    control_info_t* record = table.create(control.ruid);
    record->thread = it->second;
    // Goes into the list from which the thread refills its pending additions at the start of each
    // connection.
    it->second->add_target_control(control.ruid);
  }

  kiv::ref_t<kiv::context_if> context = event->get_context();
  // Instances that exist already are bound here, once the records are filled in. Those created
  // later are bound by the event handler, which does so only while link_up is set.
  for (const char* cls : {"ctl_oxcman_control", "ctl_oxcman_control_spec"})
    for (const kiv::instance_ref_t& instance : context->find_all(cls)) bind_control_instance(instance);

  // Spreads the controls over the timer ticks of an hour. A period of 100 ms gives 36000 ticks:
  // 500 controls make one control every 72 ticks, 90000 controls make 2 on each tick, rounded
  // down. Without controls the step is 0, and the division by n is avoided.
  const std::int32_t per_hour = 3600000 / period;
  if (n < per_hour) {
    link.controls_per_step = n > 0 ? 1 : 0;
    link.ticks_per_step = n > 0 ? per_hour / n : 1;
  } else {
    link.controls_per_step = n / per_hour;
    link.ticks_per_step = 1;
  }
  link.tick_counter = 0;

  link.indicate_failed_visually = personality_setting(event, "indicate_failed_connection_visually", "true") == "true";
  comms_console_messages = personality_setting(event, "write_console_message_on_comms_exception", "true") == "true";

  // Set only after everything above has succeeded, because the event handlers act on the link as
  // soon as they see it.
  plugin_state().link_up = true;
  // Each target looks for its manager from now on: the cell the connect writes says so, however
  // late its thread gets to run on a busy machine.
  for (auto& thread : link.threads) {
    thread->status().set_state(connection_status::discovering);
    thread->start();
  }
  // Comes last, so that a failure further up leaves no timer running.
  if (!link.timer_id) link.timer_id = event->get_application()->set_timer(on_timer_reference, period);
}

}  // namespace

// The period is 1000 / rate in whole milliseconds: a rate of 10 gives 100, 3 gives 333 and 1000
// gives 1. A value without leading digits counts as a rate of 10. A missing setting or a failure
// gives the default, so a bad rate does not prevent a connect.
std::int32_t compute_poll_period_ms(kiv::event_if* event) {
  try {
    kiv::ref_t<kiv::context_if> context = event->get_context();
    // Only the first settings instance under the root is looked at, and in it the first argument
    // with the matching ruid.
    const kiv::instance_vector_t settings = context->find_equal_to_instance("settings", "parent", context->get_root());
    if (settings.empty()) return default_poll_period_ms;
    for (const kiv::instance_ref_t& argument :
         context->find_equal_to_instance("device_argument", "parent", settings.front())) {
      if (argument->get_string("ruid") != "oxcman_poll_rate") continue;
      const std::uint64_t rate = leading_unsigned(argument->get_string("value")).value_or(10);
      // Beyond 1000 the period would be 0: no pause for the threads and a division by 0.
      if (rate < 1 || rate > 1000) throw ox::exception_t("poll rate %llu outside 1..1000", static_cast<unsigned long long>(rate));
      return static_cast<std::int32_t>(1000 / rate);
    }
    return default_poll_period_ms;
  } catch (...) {
    console_line("ignoring exception in compute_poll_period_ms, using default: " + std::to_string(default_poll_period_ms));
    return default_poll_period_ms;
  }
}

// Leaves the event's result alone when the link is up already. Otherwise the result tells whether
// the connect succeeded, and a failed one is taken back so that the next attempt starts afresh.
void polling_thread_start(kiv::event_if* event) {
  if (plugin_state().link_up) return;
  event->result = true;
  try {
    connect_or_raise(event);
    return;
  } catch (const std::exception& e) {
    console_line(std::string("polling_thread_start: exception: ") + e.what());
  } catch (...) {
    console_line("polling_thread_start: exception: unknown");
  }
  // The threads go first, since they write to the records and push them on the GUI queue, both of
  // which are cleared next.
  stop_threads();
  control_info_manager().clear();
  gui_queue().flush();
  plugin_state().link_up = false;
  event->result = false;
}

namespace {

// Stopped threads still inside a remote call, retired. Never destroyed: at exit one may still be
// waiting for its server, and must neither be joined nor freed under it.
std::vector<std::unique_ptr<fun::oxcman_if_thread_t>>& finishing() {
  static auto* threads = new std::vector<std::unique_ptr<fun::oxcman_if_thread_t>>;
  return *threads;
}

// join(0) asks without waiting whether the thread has ended. A join that throws counts as not
// ended, and the thread stays in the list.
void delete_ended(std::vector<std::unique_ptr<fun::oxcman_if_thread_t>>& threads) {
  std::erase_if(threads, [](const std::unique_ptr<fun::oxcman_if_thread_t>& thread) {
    try {
      return thread->join(0);
    } catch (...) {
      return false;
    }
  });
}

}  // namespace

void stop_threads() {
  std::vector<std::unique_ptr<fun::oxcman_if_thread_t>>& threads = link_state().threads;
  // Asked together, they all leave their waits at once.
  for (auto& thread : threads) {
    try {
      thread->request_stop();
    } catch (...) {
    }
  }
  // A thread inside a call to a server that does not answer would hold the GUI for the call
  // time-out: past a short grace it is retired and ends on its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_grace_ms);
  while (!threads.empty()) {
    std::unique_ptr<fun::oxcman_if_thread_t> thread = std::move(threads.front());
    threads.erase(threads.begin());
    // All threads share one deadline, so the grace is not multiplied by their number: if the first
    // uses it up, the others are only asked whether they have ended. The clamp to 0 matters, as a
    // negative rest cast to DWORD would become a very long wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    bool ended = false;
    try {
      ended = thread->join(static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0)));
    } catch (...) {
    }
    if (ended) continue;  // deleted here
    // After this the thread no longer reaches the records or the GUI queue, so the caller may
    // clear them while it is still running.
    thread->retire();
    finishing().push_back(std::move(thread));
  }
  delete_ended(finishing());
}

std::size_t threads_finishing() {
  delete_ended(finishing());
  return finishing().size();
}

// link_up drops and the timer is killed before the threads stop, so that the handlers bind nothing
// to a link being taken down.
void disconnect_all(kiv::event_if* event) {
  if (!plugin_state().link_up) return;
  link_state_t& link = link_state();
  if (link.preset_running) {
    // The preset window reads the threads: it closes first, and its command disconnects.
    link.disconnect_deferred = true;
    if (link.preset_window) lwin::request_close(link.preset_window);
    return;
  }
  plugin_state().link_up = false;
  if (link.timer_id) {
    event->get_application()->kill_timer(*link.timer_id);
    link.timer_id.reset();
  }
  stop_threads();
  kiv::ref_t<kiv::context_if> context = event->get_context();
  // Done between stopping the threads and clearing the table: no thread changes the records any
  // more, and they still exist. A failure is only logged, so that the rest of the clean-up runs.
  try {
    if (context) restore_unsent_requests(*context);
  } catch (const std::exception& e) {
    console_line(std::string("disconnect: exception: ") + e.what());
  } catch (...) {
    console_line("disconnect: exception: unknown");
  }
  control_info_manager().clear();
  gui_queue().flush();
  if (context) unbind_control_instances(*context);
  event->execute("@KIV:repaint");
}

// connected_by_command is set only after a successful start, so a failed connect can simply be
// repeated.
void on_connect(kiv::event_if* event) {
  if (plugin_state().connected_by_command) return;
  polling_thread_start(event);
  if (!event->result) return;
  plugin_state().connected_by_command = true;
  update_status_display(event, true);
}

// The flag drops before disconnect_all runs, so a repeated disconnect returns at once, even while
// the first is deferred for the preset window.
void on_disconnect(kiv::event_if* event) {
  if (!plugin_state().connected_by_command) return;
  plugin_state().connected_by_command = false;
  update_status_display(event, false);
  disconnect_all(event);
}

}  // namespace oxcman
