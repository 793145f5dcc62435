// The host's application, window, settings and timer objects that plug-ins reach through the
// event's get_application and get_window. GUI thread only, except window_t's send_command and
// post_command (and its last release, which hands its command removals to the GUI thread).
#pragma once

#include "kiv/kiv.h"

#include "cmd/item.h"
#include "fun/event.h"
#include "ox/pref/manager.h"
#include "tmr/timer.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace kiv {

// "key:value;" pairs: each part before a ";" split at its first ":" (later colons belong to the
// value); parts without ":" and text after the last ";" are skipped; a later key replaces.
cmd::args_t parse_arguments(const std::string& text);

class application_t : public application_if {
public:
  // Fills program_folder and data_folder.
  application_t();

  void add_ref() override { ++count_; }
  void release() override;
  void print(const std::string& text) override;
  void print_line(const std::string& text) override;
  void execute(const std::string& reference, string_map_t& args) override;
  int load_menu(const std::string& window_name, std::int32_t ignored, const std::string& menu_file) override;
  std::int32_t set_timer(const std::string& reference, std::int32_t period_ms) override;
  void kill_timer(std::int32_t id) override;
  ref_t<window_if> get_window(const std::string& name) override;
  ref_t<pref_manager_if> get_environment() override;
  ref_t<pref_manager_if> get_personality() override;
  ref_t<pref_manager_if> get_preferences() override;
  doc::container_t* find_child_window(odb3::instance_t* holder) override;
  doc::viewer_t* find_viewer(odb3::instance_t* page) override;

private:
  std::int32_t count_ = 0;
};

class window_t : public window_if {
public:
  explicit window_t(HWND window);
  // Removes every command this object added and has not removed; off the GUI thread the removal
  // waits for the GUI thread's next idle pass (run_pending_removals).
  ~window_t() override;

  void add_ref() override { ++count_; }
  void release() override;
  void configure(const std::string& text) override;
  void execute_command(const std::string& label, const std::string& command, const std::string& args) override;
  std::int32_t add_command(const std::string& label, const std::string& command, const std::string& args) override;
  int remove_command(std::int32_t id) override;
  LRESULT send_command(std::int32_t id) override;
  BOOL post_command(std::int32_t id) override;

  const std::set<std::int32_t>& added() const { return added_; }

private:
  std::int32_t count_ = 0;
  std::set<std::int32_t> added_;
  std::thread::id gui_thread_;
};

// Removes the commands of window objects last released on other threads; the GUI thread runs it
// from an idle action. Returns how many were removed.
int run_pending_removals();

// One of the host's settings managers.
class pref_manager_t : public pref_manager_if {
public:
  explicit pref_manager_t(ox::pref::manager_t* manager) : manager_(manager) {}

  void add_ref() override { ++count_; }
  void release() override;
  void set(const std::string& key, const std::string& value) override;
  std::string get(const std::string& key, const std::string& default_value) override;
  string_list_t* get_list(const std::string& name) override;
  ref_t<pref_item_map_if> get_map(const std::string& section) override;
  ref_t<pref_item_map_if> get_root_map() override;
  void save() override;

private:
  std::int32_t count_ = 0;
  ox::pref::manager_t* manager_;
};

// The root items or one section of a manager.
class pref_item_map_t : public pref_item_map_if {
public:
  explicit pref_item_map_t(ox::pref::item_map_t* map) : map_(map) {}

  void add_ref() override { ++count_; }
  void release() override;
  string_list_t get_keys() override;
  void set(const std::string& key, const std::string& value) override;
  std::string get(const std::string& key, const std::string& default_value) override;

private:
  std::int32_t count_ = 0;
  ox::pref::item_map_t* map_;
};

// A repeating timer that runs a function reference with a fresh event on every tick. A timer set
// while a document's reference runs keeps that origin for every tick.
class script_interval_t : public tmr::event_t {
public:
  script_interval_t(const std::string& reference, std::int32_t period_ms,
                    fun::origin_t origin = fun::origin_t::configuration);
  void on_timer() override;

  // Killed while its own tick runs: deleted when the tick ends.
  void kill();

private:
  std::string reference_;
  fun::origin_t origin_;
  bool running_ = false;
  bool killed_ = false;
};

// The script timers by id; the next id counts up from 0 for the process.
std::map<std::int32_t, script_interval_t*>& script_timers();
// Kills and frees every script timer (at shutdown).
void kill_script_timers();

}  // namespace kiv
