/*
 * Carries script text both ways between controls and editor files. Outward, on_start_editor and
 * on_control_instance_changed decrypt the stored text into a file and record its stamp in files_.
 * Inward, the watching thread posts a command, on_file_updated compares each file's stamp with the
 * recorded one, and a differing file is read, encrypted and stored by apply_text. The recorded
 * stamp and the applying_ flag keep the two directions from feeding each other. The constructor
 * starts the thread last, and close stops it before it deletes files.
 */
#include "quorin/brevik/brevik.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/proc/process.h"
#include "ox/proc/text_editor.h"
#include "ox/text.h"
#include "odb3/action.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "plat/dialog.h"
#include "plat/dll.h"
#include "plat/shell.h"
#include "plat/unique_fd.h"
#include "plat/win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

namespace quorin::brevik {

namespace {

// Builds the text by which the host calls an exported handler, for example
// "@DLL:brevik.dll:on_file_updated".
std::string reference(const char* event) { return std::string("@DLL") + ":" + "brevik.dll" + ":" + event; }

// The Win32 code closest to an errno, for the texts the monitor reports.
int win32_error(int error) {
  switch (error) {
    case EEXIST: return 80;   // ERROR_FILE_EXISTS
    case ENOENT: return 3;    // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    // ELOOP is what an open with O_NOFOLLOW gives for a symbolic link, so a link in a file's place
    // is reported as access denied.
    case ELOOP:
    case EISDIR: return 5;    // ERROR_ACCESS_DENIED
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    case EMFILE:
    case ENFILE: return 4;    // ERROR_TOO_MANY_OPEN_FILES
    default: return 31;       // ERROR_GEN_FAILURE
  }
}

std::int64_t parse_size_setting(const std::string& text, const char* setting) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be one number: "4096" gives 4096, while "4k" stops at the k and is
  // refused, as are "0", "-1", an empty text and a number too large for long long.
  if (text.empty() || *end != '\0' || errno != 0 || value <= 0)
    throw ox::exception_t("The setting \"%s\" must be a positive number of bytes.", setting);
  return value;
}

// The action monitor lives in the class for the class's life, and its code in this library, so
// the library stays loaded from then on.
void pin_library() {
  // The module is found by the address of a function inside it, so its file name does not matter
  // here, and the pin holds it until the process ends.
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(&pin_library), &module);
}

// The class that already carries this library's action monitor (one per class, however often
// the monitor starts).
odb3::class_t* monitored_class = nullptr;

std::string text_member(odb3::instance_t* instance, const char* member) { return instance->get(member).get_string(); }

// The key of files_, read from the instance's members at each call. Two instances with the same
// device_id and ruid share one entry and so one file.
control_identifier_t identifier_of(odb3::instance_t* instance) {
  return control_identifier_t(instance->get("device_id").get_int(), text_member(instance, "ruid"));
}

// The event's control, or null for an instance that is not one; no instance at all throws.
odb3::instance_t* control_of(kiv::event_if* event, const char* function) {
  odb3::instance_t* instance = event->get_odb3_instance();
  if (!instance) throw exception_t(function, "Varnu event is not associated with an odb3 instance.");
  // The class pointer is tested first because an instance may come without one; such an instance
  // counts as no control.
  if (!instance->instance_class || !instance->is_kind_of("ctl_oxcman_control")) return nullptr;
  return instance;
}

void log(const std::string& line) { ox::console << line << std::endl; }

}  // namespace

// Leaves the stamp untouched when it returns false. Callers that ignore the result therefore keep
// the earlier stamp.
bool file_stamp(const std::string& path, file_stamp_t& stamp) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) {
    if (errno == ENOENT) return false;
    throw ox::exception_t("Could not read the last write time of " + path + ": " + std::strerror(errno));
  }
  // Seconds and nanoseconds become one number: 2 s and 500000000 ns give 2500000000.
  stamp.ns = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  stamp.size = static_cast<std::int64_t>(s.st_size);
  return true;
}

// Falls back to C:\Temp when the shell names no folder. The subfolders are only appended here; the
// constructor creates them.
std::string product_app_data_folder() {
  char path[MAX_PATH] = {};
  std::string folder = "C:\\Temp";
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) folder = path;
  return folder + "/Corvale/Varnu";
}

brevik_t::brevik_t(kiv::event_if* event) {
  generator_.seed(5489);
  // This seed replaces the one before it, so file names depend on the second of the start. Two
  // monitors started in the same second draw the same numbers, and CreateNewTemporaryFile then
  // moves on past the names already taken.
  generator_.seed(static_cast<std::uint32_t>(std::time(nullptr)));
  odb3::context_t* context = event->get_odb3_context();
  if (!context) throw exception_t(QUORIN_FUNCTION, "Varnu event is not associated with an odb3 context");
  kiv::ref_t<kiv::application_if> application = event->get_application();

  kiv::ref_t<kiv::pref_manager_if> personality = application->get_personality();
  settings_.key = script_cipher_key_t::from_settings(personality->get("script_cipher_key", ""),
                                                     personality->get("script_cipher_vector", ""));
  // The default goes through the same parser as a configured value: without a setting, "1048576"
  // is parsed back to 1048576.
  settings_.max_file_bytes = parse_size_setting(
      personality->get("external_string_editor_max_bytes", std::to_string(settings_.max_file_bytes)),
      "external_string_editor_max_bytes");

  odb3::class_t* controls = context->get_class("ctl_oxcman_control");
  // A later start with the same class skips this block, since a second action monitor would run
  // the handlers twice for each change.
  if (monitored_class != controls) {
    auto monitor = std::make_unique<odb3::action_monitor_t>(context);
    monitor->add_script_on_destroy(reference("on_control_instance_destroyed"));
    monitor->add_script_on_change("ctl_str", reference("on_control_instance_changed"));
    pin_library();
    controls->adopt_monitor(std::move(monitor));
    // Recorded only after the class has taken the monitor, so a failure above lets the next start
    // try again.
    monitored_class = controls;
  }

  // The window and the command id must be in place before the thread starts, because
  // on_directory_changed uses both from that thread.
  main_frame_window_ = application->get_window("main_frame");
  command_id_ = main_frame_window_->add_command("Control Updated From External Editor", "app_script",
                                                "execute:" + reference("on_file_updated") + ";");

  folder_ = product_app_data_folder() + "/ExternalStringEditor";
  std::filesystem::create_directories(folder_);

  thread_ = std::make_shared<directory_monitor_thread_t>(folder_);
  // The handler holds a bare this pointer, so the thread has to be stopped before the object goes
  // away; close sees to that.
  thread_->add_directory_changed_handler(
      [this](directory_monitor_thread_t& thread, directory_changed_event_args_t& args) {
        on_directory_changed(thread, args);
      });
  thread_->start_thread();
}

brevik_t::~brevik_t() {
  if (closed_) return;
  try {
    close();
  } catch (...) {
    // a destructor cannot report; close() did every step it could
  }
}

void brevik_t::close() {
  // Set before any step runs, so that the destructor does not repeat the work when close ends by
  // throwing.
  closed_ = true;
  std::exception_ptr first;
  // Runs one piece of the shutdown and keeps only the first exception, so a failed deletion still
  // lets the command be removed.
  auto step = [&](const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  // Comes before stop_thread because the watching thread may be in its wait for a GUI pass. That
  // pass cannot run while this thread is busy here, and the signal ends the wait.
  step([&] { stopping_.signal_event(); });
  step([&] {
    if (thread_) thread_->stop_thread();
  });
  for (const auto& file : files_) step([&] { remove_file(*file.second); });
  step([&] {
    if (main_frame_window_) main_frame_window_->remove_command(command_id_);
  });
  main_frame_window_ = {};
  files_.clear();
  thread_.reset();
  if (first) std::rethrow_exception(first);
}

void brevik_t::on_directory_changed(directory_monitor_thread_t&, directory_changed_event_args_t&) {
  if (stopping_.check_state() == windows::waitable_handle_state_t::signalled) return;
  // Must come before the post. Reset afterwards, the event could lose the signal of a pass that
  // had already finished, and the thread would wait out its full time.
  pass_done_.reset_event();
  if (!main_frame_window_->post_command(command_id_)) return;
  // The pass ends, or the monitor stops; a command the GUI thread never runs holds the watch no
  // longer than the wait.
  const HANDLE handles[2] = {pass_done_.handle(), stopping_.handle()};
  WaitForMultipleObjects(2, handles, FALSE, 10000);
}

// Reuses the control's file when it is still on disk and otherwise makes a new one. The entry
// stays in files_ even if the editor cannot be started, so the next attempt finds the same file.
void brevik_t::on_start_editor(kiv::event_if* event) {
  odb3::instance_t* instance = control_of(event, QUORIN_FUNCTION);
  if (!instance) throw exception_t(QUORIN_FUNCTION, "Odb3 instance is not a oxcman control.");
  const control_identifier_t id = identifier_of(instance);
  log("on_start_editor " + std::to_string(id.device_id));

  std::string path;
  auto found = files_.find(id);
  if (found != files_.end()) {
    path = path_of(*found->second);
    log("  file found in map : " + path);
  }
  file_stamp_t stamp;
  // An entry whose file has been deleted is treated like no entry: a new file is created and
  // replaces it in the map.
  if (path.empty() || !file_stamp(path, stamp)) {
    const std::string name = CreateNewTemporaryFile(id.device_id, folder_);
    path = folder_ + "/" + name;
    auto info = std::make_shared<file_info_t>();
    info->name = name;
    file_stamp(path, info->last_write_time);
    files_[id] = info;
    log("  file created : " + path);
  }
  // A reused file is overwritten as well, so the editor opens on the control's present text and
  // not on what an earlier session left.
  WriteToTemporaryFile(path, text_member(instance, "ctl_str"));
  file_stamp(path, files_[id]->last_write_time);  // the monitor's own write is no save

  // The editor the user set in the preferences wins; otherwise the environment's is looked up
  // at each start and never stored, so a later $VISUAL counts.
  kiv::ref_t<kiv::pref_manager_if> preferences = event->get_application()->get_preferences();
  const std::string editor = preferences->get("external_string_editor", "");
  if (!editor.empty()) {
    StartExternalEditor(editor, path);
    return;
  }
  const ox::proc::editor_command_t command = ox::proc::text_editor_command(path);
  if (!command.text_name.empty()) link_text_name(command.text_name, files_[id]->name);
  StartExternalEditor(command);
}

void brevik_t::link_text_name(const std::string& text_name, const std::string& name) {
  // The link is the editor's view of the file: a save through it lands in the watched file.
  if (::unlink(text_name.c_str()) != 0 && errno != ENOENT)
    throw ox::exception_t("Could not replace " + text_name + ": " + std::strerror(errno));
  // The link target is the bare file name, which is resolved from the link's own folder; the link
  // must therefore stand beside the file.
  if (::symlink(name.c_str(), text_name.c_str()) != 0)
    throw ox::exception_t("Could not link " + text_name + ": " + std::strerror(errno));
}

void brevik_t::remove_file(const file_info_t& info) {
  const std::string path = path_of(info);
  // Unlinking the ".txt" name removes only the link, so the file itself needs its own unlink.
  for (const std::string& name : {path + ".txt", path})
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
      throw ox::exception_t("Could not delete " + name + ": " + std::strerror(errno));
}

void brevik_t::on_control_instance_changed(kiv::event_if* event) {
  odb3::instance_t* instance = control_of(event, QUORIN_FUNCTION);
  if (!instance) return;
  auto found = files_.find(identifier_of(instance));
  // The change apply_text makes is the editor's own save coming back.
  if (found == files_.end() || applying_) return;
  const std::string path = path_of(*found->second);
  WriteToTemporaryFile(path, text_member(instance, "ctl_str"));
  // Records the write just made, so the notification it causes finds equal stamps and update_file
  // does not take it for a save.
  file_stamp(path, found->second->last_write_time);
}

void brevik_t::on_control_instance_destroyed(kiv::event_if* event) {
  odb3::instance_t* instance = control_of(event, QUORIN_FUNCTION);
  if (!instance) return;
  auto found = files_.find(identifier_of(instance));
  if (found == files_.end()) return;
  // The file goes before the entry: if the deletion throws, the entry remains and close tries
  // again.
  remove_file(*found->second);
  files_.erase(found);
}

void brevik_t::on_file_updated(kiv::event_if* event) {
  // Signals on every way out, including the throws below, so the watching thread is not left
  // waiting for its time-out.
  struct done_t {
    windows::manual_reset_event_t& event;
    ~done_t() {
      try {
        event.signal_event();
      } catch (...) {
        // the watch's wait ends by its time-out instead
      }
    }
  } done{pass_done_};
  odb3::context_t* context = event->get_odb3_context();
  if (!context) throw exception_t(QUORIN_FUNCTION, "Varnu event is not associated with an Odb3 context.");
  // The identifiers are copied because update_file may erase from files_, which would break a loop
  // running over the map itself.
  std::vector<control_identifier_t> ids;
  for (const auto& [id, info] : files_) ids.push_back(id);
  // A file that fails (unreadable, too large) does not hold back the others; the first failure
  // is reported once the pass is done.
  std::exception_ptr first;
  for (const control_identifier_t& id : ids) {
    try {
      update_file(event, context, id);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void brevik_t::update_file(kiv::event_if* event, odb3::context_t* context, const control_identifier_t& id) {
  // Looked up afresh because handling an earlier identifier in the same pass may have removed this
  // entry.
  auto found = files_.find(id);
  if (found == files_.end()) return;
  const std::shared_ptr<file_info_t> info = found->second;
  const std::string path = path_of(*info);
  file_stamp_t now;
  if (!file_stamp(path, now)) {
    log("  file gone, entry dropped : " + path);
    files_.erase(found);
    return;
  }
  // One notification covers the whole folder, so each pass visits all files and this test picks
  // out the changed ones. Either a new time or a new size counts, for example a size going from
  // 120 to 131 bytes.
  if (now == info->last_write_time) return;
  info->last_write_time = now;  // a failed read is not retried until the file changes again
  const std::string text = ReadInFile(path);
  apply_text(context, id, text);
  event->execute("@DLL:deployment.dll:query_connected");
  // apply_text has already run at this point; the result decides only whether the message appears.
  // While the box is open the pass has not ended, so the watching thread may use up its ten
  // seconds and go on.
  if (!event->result)
    MessageBoxA(main_frame_window_ ? main_frame_window_->hwnd : nullptr,
                "Because you were not connected or emulating, your changes were saved\nbut will not be applied "
                "until you save them again while connected or emulating.",
                " Live Python Editor", MB_OK);
}

// Expects text already in its encrypted form, as ReadInFile returns it. If no editable control has
// the identifier, nothing is changed.
void brevik_t::apply_text(odb3::context_t* context, const control_identifier_t& id, const std::string& stored_text) {
  odb3::table_t* table = context->get_table("ctl_oxcman_control");
  odb3::instance_list_t editable;
  table->find_equal_to("station", editable, odb3::value_t("text box - externally editable"));
  for (odb3::instance_t* instance : editable) {
    if (!(identifier_of(instance) == id)) continue;
    // Clears the flag on return and on a throw alike. Left set, it would make
    // on_control_instance_changed ignore every later change.
    struct applying_t {
      bool& flag;
      ~applying_t() { flag = false; }
    } guard{applying_};
    applying_ = true;
    instance->instance_class->set(instance, "ctl_str", odb3::value_t(stored_text));
    instance->instance_class->set(instance, "ctl_str_next", odb3::value_t(stored_text));
    // Dispatched while the flag is still set, so a change handler run from here does not write the
    // text back over the file the user is editing.
    context->dispatch_updates();
    return;
  }
}

std::string brevik_t::CreateNewTemporaryFile(std::int32_t device_id, const std::string& folder) {
  std::uniform_int_distribution<std::uint32_t> numbers(0, 2147483647);
  int error = 0;
  // O_EXCL makes the open fail on an existing name, so a file is never shared by accident. With 99
  // taken names in a row the error reported is 80; a missing folder ends the loop at the first try
  // with 3.
  for (int attempt = 0; attempt < 99; ++attempt) {
    const unsigned long n = numbers(generator_);
    const std::string name = ox::format("Varnu_%d_%lu.py", device_id, n);
    if (plat::unique_fd_t(::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)))
      return name;
    error = errno;
    if (error != EEXIST) break;  // only a taken name is worth another number
  }
  throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not open temporary file.", win32_error(error));
}

void brevik_t::WriteToTemporaryFile(const std::string& path, const std::string& stored_text) {
  // Without O_CREAT the file must already exist, so a deleted file is an error here and is not
  // quietly made again. O_TRUNC drops the old text, which may be longer than the new one.
  plat::unique_fd_t file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!file) throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not open temporary file.", win32_error(errno));
  const std::string plain = decrypt_script_text(stored_text, settings_.key);
  // A write may take only part of the data: of 5000 bytes the first call may store 4096, and the
  // next then starts at 4096 with 904 left. A call interrupted by a signal is repeated.
  for (std::size_t done = 0; done < plain.size();) {
    const ssize_t n = ::write(file.get(), plain.data() + done, plain.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not write to temporary file.",
                                         win32_error(n < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(n);
  }
  // Closed by hand because some file systems report a failed write only at close, and a destructor
  // could not pass that on.
  if (const int error = file.close())
    throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not write to temporary file.", win32_error(error));
  log("Updated script file at: " + path);
}

std::string brevik_t::ReadInFile(const std::string& path) {
  const plat::unique_fd_t file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not open temporary file.", win32_error(errno));
  const int fd = file.get();
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode))
    throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not get file size.", win32_error(errno ? errno : EISDIR));
  // Checked before the buffer is allocated. A file of exactly the limit passes: with the default,
  // 1048576 bytes are read and 1048577 are refused.
  if (s.st_size > settings_.max_file_bytes)
    throw exception_t(QUORIN_FUNCTION, "Temporary file is too large.",
                      ox::format("Size: %lld bytes, limit: %lld bytes", static_cast<long long>(s.st_size),
                                 static_cast<long long>(settings_.max_file_bytes)));
  std::string buffer(static_cast<std::size_t>(s.st_size), '\0');
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not read temporary file.", win32_error(errno));
    // The file became shorter after its size was taken, as when an editor truncates it during a
    // save. The pass fails for this file, and a further write changes the stamp and brings it
    // back.
    if (n == 0) throw exception_t(QUORIN_FUNCTION, "Unexpected end of temporary file.");
    done += static_cast<std::size_t>(n);
  }
  // Cuts the text at the first zero byte: ten bytes with a zero at index 3 leave three characters.
  buffer.resize(::strnlen(buffer.data(), buffer.size()));
  return encrypt_script_text(buffer, settings_.key);
}

namespace {

// Starts the program without waiting for it; on failure tells the user (the text names where the
// editor was configured) and throws.
void start_editor(const std::string& program, std::string command, const std::string& configured) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The command is a by-value copy because CreateProcessA takes a writable buffer for it.
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    // Fetched before the message box, whose own calls could replace the thread's last error.
    const DWORD error = GetLastError();
    MessageBoxA(nullptr, ("The External String Editor currently configured\n" + configured + "\n\ncould not be launched").c_str(),
                "Could not start External String Editor", MB_OK | MB_ICONWARNING);
    throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not start external string editor.\nCommand line was: " + command,
                                       static_cast<int>(error));
  }
  // Closing the handles does not end the editor; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

void brevik_t::StartExternalEditor(const std::string& editor, const std::string& path) {
  // The preference is used whole as the program and quoted as one argument, so it has to be a
  // plain path without options.
  start_editor(editor, ox::proc::quote_argument(editor) + ox::proc::quote_argument(path),
               "in the 'User Preferences' \n\n  " + editor);
}

void brevik_t::StartExternalEditor(const ox::proc::editor_command_t& command) {
  start_editor(command.program, ox::proc::command_line_of(command.arguments), "by " + command.description);
}

}  // namespace quorin::brevik
