// The external string editor monitor: writes a control's script into a file of its own folder,
// starts the user's editor on it, and stores every save back in the control ("ctl_str" and
// "ctl_str_next"); the files follow their controls' changes and removal in turn.
//
// Everything but the folder watch runs on the GUI thread. The watching thread hands each
// notification to the GUI thread by posting the monitor's command to "main_frame" and waits for
// that pass to end, or for the monitor to stop, so "shutdown" never waits on the GUI thread.
#pragma once

#include "quorin/brevik/directory_monitor.h"
#include "quorin/brevik/script_cipher.h"

#include "kiv/kiv.h"
#include "ox/proc/text_editor.h"
#include "quorin/windows/event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

namespace odb3 {
class context_t;
}

namespace quorin::brevik {

class control_identifier_t {
public:
  control_identifier_t(std::int32_t device_id, std::string ruid) : device_id(device_id), ruid(std::move(ruid)) {}
  virtual ~control_identifier_t() = default;
  control_identifier_t(const control_identifier_t&) = default;
  control_identifier_t& operator=(const control_identifier_t&) = default;

  bool operator==(const control_identifier_t& other) const {
    return device_id == other.device_id && ruid == other.ruid;
  }

  std::int32_t device_id;
  std::string ruid;
};

struct control_identifier_hash_t {
  std::size_t operator()(const control_identifier_t& id) const {
    const std::size_t a = std::hash<std::int32_t>()(id.device_id);
    return a ^ (std::hash<std::string>()(id.ruid) + 0x9e3779b9 + (a << 6) + (a >> 2));
  }
};

// A file's last write as the monitor saw it: nanosecond time and size, so two saves within one
// second are told apart.
struct file_stamp_t {
  std::int64_t ns = 0;
  std::int64_t size = -1;
  bool operator==(const file_stamp_t&) const = default;
};

struct file_info_t {
  std::string name;  // inside the folder
  file_stamp_t last_write_time;
};

// The stamp of a file; false when there is no file at the path. Other failures throw
// ox::exception_t naming the path.
bool file_stamp(const std::string& path, file_stamp_t& stamp);

// The user's roaming application-data folder (made when missing) with "Corvale/Varnu".
std::string product_app_data_folder();

// The settings the monitor reads from the personality.
struct brevik_settings_t {
  script_cipher_key_t key = script_cipher_key_t::defaults();
  std::int64_t max_file_bytes = 1 << 20;  // larger editor files are refused
};

class brevik_t {
public:
  using file_map_t = std::unordered_map<control_identifier_t, std::shared_ptr<file_info_t>, control_identifier_hash_t>;

  // GUI thread: installs the action monitor, adds the command, makes the folder and starts
  // watching it.
  explicit brevik_t(kiv::event_if* event);
  // Stops the watch, deletes the files, removes the command. Throws the first failure after
  // doing every step.
  void close();
  ~brevik_t();
  brevik_t(const brevik_t&) = delete;
  brevik_t& operator=(const brevik_t&) = delete;

  void on_start_editor(kiv::event_if* event);
  void on_control_instance_changed(kiv::event_if* event);
  void on_control_instance_destroyed(kiv::event_if* event);
  void on_file_updated(kiv::event_if* event);

  // File work; paths are full paths.
  std::string CreateNewTemporaryFile(std::int32_t device_id, const std::string& folder);
  void WriteToTemporaryFile(const std::string& path, const std::string& stored_text);
  std::string ReadInFile(const std::string& path);
  // The editor of the preferences, started on the file.
  static void StartExternalEditor(const std::string& editor, const std::string& path);
  // The environment's editor (ox/proc/text_editor.h).
  static void StartExternalEditor(const ox::proc::editor_command_t& command);

  // Stores the text in the first externally editable control with this identifier.
  void apply_text(odb3::context_t* context, const control_identifier_t& id, const std::string& stored_text);

  const std::string& folder() const { return folder_; }
  const file_map_t& files() const { return files_; }

private:
  // Watching thread.
  void on_directory_changed(directory_monitor_thread_t& thread, directory_changed_event_args_t& args);
  // One entry of an on_file_updated pass.
  void update_file(kiv::event_if* event, odb3::context_t* context, const control_identifier_t& id);
  std::string path_of(const file_info_t& info) const { return folder_ + "/" + info.name; }
  // Makes the ".txt" name lead to the file of that name in the folder.
  static void link_text_name(const std::string& text_name, const std::string& name);
  // Deletes the file and its ".txt" name; a file already gone is no error.
  void remove_file(const file_info_t& info);

  std::shared_ptr<directory_monitor_thread_t> thread_;
  std::string folder_;
  file_map_t files_;
  std::mt19937 generator_;
  kiv::ref_t<kiv::window_if> main_frame_window_;
  std::int32_t command_id_ = 0;
  brevik_settings_t settings_;
  // Set before the thread is stopped: a hand-off in progress gives up at once.
  windows::manual_reset_event_t stopping_{windows::not_signalled};
  // Set by each pass of on_file_updated.
  windows::manual_reset_event_t pass_done_{windows::not_signalled};
  // While apply_text stores a text: the change it causes is the file's own.
  bool applying_ = false;
  bool closed_ = false;
};

}  // namespace quorin::brevik
