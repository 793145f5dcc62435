// A host for plug-in tests until the application exists: it loads plug-ins through the shell's
// function manager (LoadLibraryA, cached look-ups, misses reported as the application does) and
// hands them interface objects of its own that record what plug-ins do.
//
// One host at a time, on the thread that made it, inside a test kit session (which isolates the
// runtime and XDG folders and runs the virtual clock). It uses the shell's process-wide state:
// the settings stores app::environment, app::personality and app::preferences (emptied at
// construction), the object database's context (given the test schema, emptied at construction
// and destruction), the command manager and app::main_frame_window.
#pragma once

#include "fun/event.h"
#include "kiv/kiv.h"

#include "odb3/context.h"
#include "plat/types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake_host {

using string_map_t = std::map<std::string, std::string>;

// A "@KIV:" command as the main frame received it.
struct command_t {
  std::string name;
  string_map_t args;
};

struct timer_t {
  std::int32_t id = 0;
  std::string reference;
  std::int32_t period_ms = 0;
  bool alive = true;
};

// The classes every test document knows: "object" (name, parent; table "object_base"), with the
// subclasses "page_base" and "page", "settings", "device_argument" (ruid, value; table
// "device_argument") and "project_version" (version). Idempotent; tests add their own classes.
void build_test_schema(odb3::context_t& context);

class host_t {
public:
  // folder: the test's folder; the application's program and data folders are made inside it
  // ("<folder>/program/", "<folder>/data/"). plugin_folders: absolute folders looked in for
  // plug-ins, in order, written into the personality's "dll_path" (relative to the program's
  // own folder, as the application reads it); empty leaves "dll_path" as it is.
  host_t(const std::string& folder, const std::vector<std::string>& plugin_folders);
  ~host_t();
  host_t(const host_t&) = delete;
  host_t& operator=(const host_t&) = delete;

  // The host alive, or null.
  static host_t* current();

  // ---- running references
  // An event as the application builds one: the document, its root as page, the main frame.
  void prepare(fun::event_t& event) const;
  // Runs the reference with a prepared event over the environment; returns the result flag and
  // leaves the environment (and results, when asked) as the call left them.
  bool run(const std::string& reference, string_map_t& environment, string_map_t* results = nullptr);
  // Runs the reference on the caller's event, filling in what prepare fills when it is unset.
  void execute(const std::string& reference, fun::event_t& event);
  // fun::run_function_list on the personality's list.
  bool run_list(const std::string& list_name, const string_map_t& environment, bool run_all);

  // ---- what plug-ins did
  const std::string& console() const { return console_; }
  void clear_console() { console_.clear(); }
  void print(const std::string& text) { console_ += text; }
  const std::vector<command_t>& commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }
  // Every call of an operation the host only records ("load_menu main_frame menu.xml", ...).
  const std::vector<std::string>& calls() const { return calls_; }
  void record_call(const std::string& line) { calls_.push_back(line); }
  const std::vector<std::string>& status_texts() const { return status_texts_; }
  int preference_saves() const { return preference_saves_; }
  void count_preference_save() { ++preference_saves_; }

  // ---- timers: set_timer enters them (ids from 0); the test fires them.
  std::int32_t add_timer(const std::string& reference, std::int32_t period_ms);
  void kill_timer(std::int32_t id);
  const std::vector<timer_t>& timers() const { return timers_; }
  // Runs the timer's reference with a fresh event; false when it is not alive.
  bool fire_timer(std::int32_t id);

  // ---- windows: "main_frame" (headless, top level, titled) and "status_bar" (its child)
  HWND main_frame() const { return main_frame_; }
  HWND status_bar() const { return status_bar_; }
  HWND find_window(const std::string& name) const;
  void add_window(const std::string& name, HWND hwnd) { windows_[name] = hwnd; }
  std::string title() const;
  // A configuration text handed to a window object; the status bar's are kept.
  void configure(HWND hwnd, const std::string& text);

  // ---- viewers: find_viewer answers with the viewer set for a page (none by default)
  void set_viewer(odb3::instance_t* page, doc::viewer_t* viewer) { viewers_[page] = viewer; }
  doc::viewer_t* viewer_of(odb3::instance_t* page) const {
    auto found = viewers_.find(page);
    return found == viewers_.end() ? nullptr : found->second;
  }

  // ---- "@KIV:launch_instance": recorded; with a program set, also started as that program
  // (the command line: program, blank, "args", then " /personality=" and this host's option).
  const std::vector<std::string>& launches() const { return launches_; }
  void set_launch_program(const std::string& path) { launch_program_ = path; }

  // ---- the application's folders and document
  const std::string& program_folder() const { return program_folder_; }
  const std::string& data_folder() const { return data_folder_; }
  odb3::context_t& context() const { return *context_; }
  // The undo count recorded by the last "@KIV:file_save_raw" or "@KIV:file_open_raw".
  std::int32_t saved_undo_count() const { return saved_undo_count_; }

  // Handles one "@KIV:" command that reached the main frame (called by its window procedure):
  // records it, and runs "file_open_raw", "file_save_raw", "app_insert_page", "launch_instance"
  // and "app_script". A failure goes to the console.
  void on_command(const std::string& name, const std::string& label, const string_map_t& args);

  // Called with each command's name before the host runs it (a test's moment in a save).
  std::function<void(const std::string& name)> before_command;

  // fake_varnu's hook: the main frame asked to close; true closes it and ends the message loop.
  std::function<bool()> on_close;

  // The interface source the host installs (src/objects.h).
  class source_t;

private:

  std::string folder_, program_folder_, data_folder_;
  odb3::context_t* context_;
  std::unique_ptr<source_t> source_;
  HWND main_frame_ = nullptr;
  HWND status_bar_ = nullptr;
  std::map<std::string, HWND> windows_;
  std::map<odb3::instance_t*, doc::viewer_t*> viewers_;
  std::string console_;
  std::vector<command_t> commands_;
  std::vector<std::string> calls_;
  std::vector<std::string> status_texts_;
  std::vector<std::string> launches_;
  std::string launch_program_;
  std::vector<timer_t> timers_;
  int preference_saves_ = 0;
  std::int32_t saved_undo_count_ = 0;
};

}  // namespace fake_host
