// The fake host: settings, folders, windows, commands and timers.
#include "fake_host/host.h"

#include "objects.h"

#include "app/settings.h"
#include "cmd/item.h"
#include "cmd/manager.h"
#include "fun/manager.h"
#include "win/window.h"

#include "odb3/restore.h"
#include "odb3/store.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "plat/process.h"
#include "plat/window.h"

#include <filesystem>

namespace fake_host {

namespace {

// The one live host, through which the window procedure, a plain function, finds its object. It is
// set as the constructor's last step and cleared as the destructor's first, so messages sent while
// the windows are made or destroyed get the default handling.
host_t* current_host = nullptr;

constexpr const char* frame_class = "fake_host_main_frame";
constexpr const char* status_class = "fake_host_status_bar";

// Serves both window classes. Messages for the status bar, or for any window while no host is set,
// fail the main_frame test and go to the default procedure.
LRESULT frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  host_t* host = current_host;
  if (host && hwnd == host->main_frame()) {
    switch (message) {
      case WM_COMMAND:
        // The low word of wparam is the command's id. An id the manager does not know is
        // swallowed: nothing is recorded and the result is still 0.
        if (cmd::item_t* item = cmd::get_manager().get_item(static_cast<int>(LOWORD(wparam)))) {
          // A copy: the command may remove its own item.
          const cmd::item_t copy(item->text, item->function, item->args);
          host->on_command(copy.function, copy.text, copy.args);
        }
        return 0;
      case WM_CLOSE:
        // Without an on_close handler, or when it returns false, the window stays open, because
        // returning 0 keeps the default procedure from destroying it.
        if (host->on_close && host->on_close()) {
          DestroyWindow(hwnd);
          PostQuitMessage(0);
        }
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void register_class(const char* name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &frame_proc;
  wc.lpszClassName = name;
  RegisterClassA(&wc);  // fails harmlessly when a host before this one registered it
}

// Empties the document in an operation of its own, then drops the history, so the removal cannot
// be undone and leaves no step for a test to count.
void reset_document(odb3::context_t& context) {
  context.begin_operation("reset");
  context.remove_all();
  context.commit_operation();
  context.flush_undo();
}

// Makes a folder ready for names to be appended: "a" becomes "a/", "a/" stays as it is and an
// empty name becomes "/".
std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

host_t::host_t(const std::string& folder, const std::vector<std::string>& plugin_folders)
    : folder_(with_slash(folder)), context_(odb3::get_context()) {
  // The settings, the interface source and the context are shared by the whole process, so two
  // hosts would overwrite each other. The check comes before any of them is touched, which leaves
  // the first host as it was.
  if (current_host) throw ox::exception_t("fake_host: a host is already alive");
  win::register_messages();  // the session's numbers, as other processes of the test see them
  program_folder_ = folder_ + "program/";
  data_folder_ = folder_ + "data/";
  ox::create_directories(program_folder_);
  ox::create_directories(data_folder_);

  // These are globals that outlive a host; values set under an earlier one would otherwise still
  // be there.
  app::environment.clear();
  app::personality.clear();
  app::preferences.clear();
  if (!plugin_folders.empty()) {
    kiv::string_list_t& dll_path = app::personality.list("dll_path");
    // The plug-in folders are stored relative to this folder: with /b/bin here, /b/plugins becomes
    // "../plugins".
    const std::filesystem::path own = ox::module_folder();
    for (const std::string& plugins : plugin_folders)
      dll_path.push_back(std::filesystem::relative(plugins, own).generic_string());
  }

  build_test_schema(*context_);
  reset_document(*context_);
  // Its constructor installs it as the interface source; from here on plug-ins can be given
  // objects of this host.
  source_ = std::make_unique<source_t>(*this);

  register_class(frame_class);
  register_class(status_class);
  main_frame_ = CreateWindowExA(0, frame_class, "Varnu", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  status_bar_ = CreateWindowExA(0, status_class, "", WS_CHILD | WS_VISIBLE, 0, 460, 640, 20, main_frame_, nullptr,
                                nullptr, nullptr);
  if (!main_frame_ || !status_bar_) throw ox::exception_t("fake_host: cannot make the main frame");
  windows_["main_frame"] = main_frame_;
  windows_["status_bar"] = status_bar_;
  app::main_frame_window = main_frame_;
  // Last, so that a constructor that throws leaves no pointer to a half-made host and another can
  // be tried.
  current_host = this;
}

host_t::~host_t() {
  current_host = nullptr;
  app::main_frame_window = nullptr;
  // A WM_CLOSE may have destroyed the frame already. The status bar is its child and goes with it.
  if (IsWindow(main_frame_)) DestroyWindow(main_frame_);
  // Must come before the document is reset: it tells the host's instances from the context's by
  // their inserted flag, and the reset removes or frees the inserted ones.
  source_->free_unused();
  reset_document(*context_);
  source_.reset();
}

host_t* host_t::current() { return current_host; }

// Fills only the fields that are still empty, so a caller can choose another context, page or
// window beforehand.
void host_t::prepare(fun::event_t& event) const {
  if (!event.context) event.context = context_;
  if (!event.page) event.page = context_->root;
  if (!event.window) event.window = main_frame_;
}

void host_t::execute(const std::string& reference, fun::event_t& event) {
  prepare(event);
  fun::execute(reference, event);
}

// The environment goes in and comes back with the plug-in's changes; results do the same unless
// the pointer is null. If execute throws, the caller's maps keep their old values, since the event
// works on copies.
bool host_t::run(const std::string& reference, string_map_t& environment, string_map_t* results) {
  fun::event_t event;
  event.environment = environment;
  if (results) event.results = *results;
  execute(reference, event);
  environment = event.environment;
  if (results) *results = event.results;
  return event.result;
}

bool host_t::run_list(const std::string& list_name, const string_map_t& environment, bool run_all) {
  return fun::run_function_list(list_name, environment, run_all);
}

std::int32_t host_t::add_timer(const std::string& reference, std::int32_t period_ms) {
  // The id is the index in timers_. kill_timer marks an entry dead and leaves it in place, so
  // later ids do not shift.
  const auto id = static_cast<std::int32_t>(timers_.size());
  timers_.push_back(timer_t{id, reference, period_ms, true});
  return id;
}

void host_t::kill_timer(std::int32_t id) {
  if (id >= 0 && static_cast<std::size_t>(id) < timers_.size()) timers_[static_cast<std::size_t>(id)].alive = false;
}

// Runs a timer at the caller's word; no clock is involved. False means an unknown or killed timer,
// while true does not tell whether the reference succeeded.
bool host_t::fire_timer(std::int32_t id) {
  if (id < 0 || static_cast<std::size_t>(id) >= timers_.size() || !timers_[static_cast<std::size_t>(id)].alive)
    return false;
  // A copy, because the function may add a timer and so move the vector's elements.
  const std::string reference = timers_[static_cast<std::size_t>(id)].reference;
  fun::event_t event;
  execute(reference, event);
  return true;
}

HWND host_t::find_window(const std::string& name) const {
  auto found = windows_.find(name);
  return found == windows_.end() ? nullptr : found->second;
}

std::string host_t::title() const {
  char text[1024] = {};
  GetWindowTextA(main_frame_, text, sizeof text);
  return text;
}

// Status bar text has a list of its own. Text for another window, or for the null handle an
// unknown window name yields, is kept as a recorded call.
void host_t::configure(HWND hwnd, const std::string& text) {
  if (hwnd && hwnd == status_bar_)
    status_texts_.push_back(text);
  else
    record_call("configure " + text);
}

void host_t::on_command(const std::string& name, const std::string& label, const string_map_t& args) {
  // Recorded before the name is looked at, so commands with no branch below, such as repaint, can
  // be checked too. Failures inside the try end as a line on the console and do not reach the
  // sender.
  commands_.push_back(command_t{name, args});
  if (before_command) before_command(name);
  auto arg = [&](const char* key) {
    auto found = args.find(key);
    return found == args.end() ? std::string() : found->second;
  };
  try {
    if (name == "file_open_raw") {
      reset_document(*context_);
      odb3::instance_set_t restored;
      context_->set_flags(odb3::context_flag_loading);
      try {
        odb3::restore_file(restored, context_->root, context_, arg("file_name"), odb3::format_binary);
      } catch (...) {
        // A failed restore must not leave the context in its loading state. The old document is
        // already gone by then.
        context_->clear_flags(odb3::context_flag_loading);
        app::environment.items().set("unread_document", arg("file_name"));  // as the host names a file it could not read
        throw;
      }
      app::environment.items().set("unread_document", "");
      // Restored instances join the document only here. Flushing afterwards keeps the load out of
      // the undo history, and the saved count is read after the flush so that it matches the fresh
      // document.
      for (odb3::instance_t* instance : restored) instance->insert();
      context_->clear_flags(odb3::context_flag_loading);
      context_->flush_undo();
      saved_undo_count_ = context_->get_undo_count();
    } else if (name == "file_save_raw") {
      // A copy of the set, so taking out the root does not touch the context. The root is passed
      // by itself, and a load links to the root already present.
      odb3::instance_set_t document = context_->instance_manager->inserted;
      document.erase(context_->root);
      odb3::store_file(arg("file_name"), document, context_, context_->root, odb3::format_binary);
      saved_undo_count_ = context_->get_undo_count();
    } else if (name == "app_insert_page") {
      context_->begin_operation("insert page");
      odb3::instance_t* page = nullptr;
      try {
        page = context_->create_instance(arg("page_class"));
        if (page->has_member("parent")) page->set("parent", odb3::value_t(context_->root));
        page->insert();
      } catch (...) {
        // A page inserted, even for a moment, is the context's: the rollback frees it.
        const bool ours = page && page->insert_count == 0;
        context_->abort_operation();
        if (ours) context_->free_instance(page);
        throw;
      }
      context_->commit_operation();
    } else if (name == "launch_instance") {
      std::string line = arg("args");
      const std::string personality = app::environment.items().get("/personality", "");
      // With args "/open=a.zip" and personality "demo" the line is "/open=a.zip
      // /personality=demo". It is recorded even when no program is set to start.
      if (!personality.empty()) line += " /personality=" + personality;
      launches_.push_back(line);
      if (!launch_program_.empty()) {
        // The program is quoted because its path may hold blanks. CreateProcessA wants a writable
        // buffer, hence a string of its own.
        std::string command = "\"" + launch_program_ + "\" " + line;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
          throw ox::exception_t("launch_instance: cannot start " + launch_program_);
        // Closing the handles does not end the new process; the host neither waits for it nor
        // stops it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    } else if (name == "app_script") {
      const std::string reference = arg("execute");
      // One operation round the whole script, so whatever it changes, nested commands included,
      // becomes a single undo step named after the label.
      context_->begin_operation(label);
      try {
        fun::event_t event;
        event.argument = arg("argument");
        // The command's own arguments serve as the environment, so a value such as page_class
        // reaches the command that "execute" names.
        event.environment = args;
        execute(reference, event);
      } catch (const std::exception& e) {
        context_->abort_operation();
        print("exception in plugin : " + reference + " : " + e.what() + "\n");
        return;
      } catch (...) {
        context_->abort_operation();
        print("exception in plugin : " + reference + " : UNKNOWN\n");
        return;
      }
      context_->commit_operation();
    }
  } catch (const std::exception& e) {
    print("command " + name + " failed : " + e.what() + "\n");
  } catch (...) {
    print("command " + name + " failed : UNKNOWN\n");
  }
}

}  // namespace fake_host
