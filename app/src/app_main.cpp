// Start-up and shutdown.
#include "app/startup.h"

#include "app/commands.h"
#include "app/document.h"
#include "app/frame.h"
#include "app/settings.h"
#include "doc/database.h"
#include "fun/manager.h"
#include "kiv/application.h"
#include "tmr/timer.h"
#include "win/factory.h"
#include "win/idle.h"

#include "doc/connection_domain.h"
#include "doc/tool.h"
#include "gdi/hdc.h"

#include "lwin/window.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/corba_config.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/msxml.h"
#include "plat/com.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/kernel.h"
#include "plat/cursor.h"
#include "plat/window.h"

#include <ctime>
#include <filesystem>
#include <memory>

namespace app {

std::string shared_memory_uid;
// Set by the personality name "varnu_kiosk" or by "Kiosk" in the personality's version string.
// While it is on, start() skips the settings migration.
bool kiosk_mode = false;

namespace {

// A local static is built on first use, so command_line_options() also works before start() has
// filled it.
ox::args_map_t& options_store() {
  static ox::args_map_t options{std::string()};
  return options;
}

// Whether this run has opened its "/open" document.
bool command_line_opened = false;

// A personality failure: the program cannot go on at all.
struct fatal_t {
  // Shown as it is in the message box of run(). The type does not derive from std::exception, so
  // handlers for that class let it pass.
  std::string text;
};

// Keeps the default identifier unique among this user's running instances: a named event per
// identifier, held for the rest of the run; a taken one moves on to the next number.
std::string unique_uid() {
  static HANDLE held = nullptr;
  // The count starts at the current second. If 1000 is taken by an instance started in the same
  // second, 1001 is tried next.
  auto uid = static_cast<unsigned long long>(std::time(nullptr));
  for (int attempt = 0; attempt < 4096; ++attempt, ++uid) {
    const std::string text = std::to_string(uid);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ("varnu_shared_memory_uid_" + text).c_str());
    if (!event) continue;
    // CreateEventA() also succeeds for a name that exists, so only the last error tells the two
    // cases apart, and it must be read before any other system call. The handle is closed so that
    // this process does not keep the other's name in use.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(event);
      continue;
    }
    // On a repeated call the earlier event is released only after the new one is held, so the same
    // number cannot be handed out twice in a row.
    if (held) CloseHandle(held);
    held = event;
    return text;
  }
  // After 4096 failed attempts the next number is returned with no event behind it, so here
  // uniqueness is not assured.
  return std::to_string(uid);
}

// Turns a standard exception from the load into fatal_t, which ends the run. The version string
// can only switch kiosk mode on, so start() must set the value from the name first.
void load_personality(const std::string& path) {
  try {
    personality.load(path);
    const std::string version = personality.items().get("version_string", "");
    if (version.find("Kiosk") != std::string::npos) kiosk_mode = true;
  } catch (const std::exception& e) {
    throw fatal_t{"Error loading personality " + path + " : " + e.what()};
  }
}

// Unlike a bad personality, bad preferences are only logged and start-up goes on. The personality
// must be loaded already, because preferences_path() reads "prefs_xml" from it.
void load_preferences() {
  try {
    preferences.load(preferences_path());
  } catch (const std::exception& e) {
    ox::console << "preferences not loaded: " << e.what() << std::endl;
  } catch (...) {
    ox::console << "preferences not loaded" << std::endl;
  }
}

// A hook that was not set is an empty std::function, and calling that would throw.
void call(const std::function<void()>& step) {
  if (step) step();
}

// Unlike the frame's wait_cursor_t this has no restoring destructor; run() puts the cursor back
// itself through previous().
class cursor_scope_t {
public:
  cursor_scope_t() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  HCURSOR previous() const { return previous_; }

private:
  HCURSOR previous_;
};

// The order follows what each step reads. The personality comes before the preferences, image
// folders and connection files it names, and the frame class and preferences must be ready before
// load_windows(), since a new frame looks up its position. The folder must end with a separator,
// as names are appended directly.
void start(HINSTANCE instance, const run_options_t& options, const std::string& folder) {
  module_instance = instance;
  // Tested before the first XML file is loaded, so a missing parser is reported as such.
  check_msxml(options.create_msxml ? options.create_msxml : &ox::msxml::create_dom_document);
  register_app_frame();
  lwin::register_classes(instance);

  // The options are copied, so the reference taken below does not depend on the caller's object.
  // Clearing the flag lets another run in the same process open its own document.
  options_store() = options.options;
  command_line_opened = false;
  const ox::args_map_t& args = options_store();
  shared_memory_uid = args.value("/shared_memory_uid");
  if (shared_memory_uid.empty()) shared_memory_uid = unique_uid();
  environment.items().set("shared_memory_uid", shared_memory_uid);
  call(startup_hooks().install_device_handlers);

  std::string name = args.value("/personality");
  if (name.empty()) name = "default";
  kiosk_mode = name == "varnu_kiosk";
  environment.items().set("personality", name);
  load_personality(folder + "personality/" + name + ".xml");
  // Tool-bar and control bitmaps are looked up in the personality's image folders.
  gdi::set_program_folder(folder);
  // The list is read each time the source is called, not once here.
  gdi::set_image_path_source([] {
    const ox::pref::string_list_t& folders = personality.list("image_path");
    return std::vector<std::string>(folders.begin(), folders.end());
  });

  // Has to precede load_preferences(): that step copies the shipped file when the user has none,
  // and would load it before a migrated one could arrive.
  if (!ox::file_exists(ox::corba_config_path()) && !kiosk_mode) call(startup_hooks().migrate_settings);
  load_preferences();

  call(startup_hooks().load_idle_tools);
  call(startup_hooks().load_script_tools);
  call(startup_hooks().load_composite_tools);
  doc::load_toolbox();
  doc::setup_database();
  check_obsolete_personality_settings();
  for (const std::string& entry : personality.list("connection_xml")) doc::load_connection_domains(folder + entry);

  // These functions run before any window of the layout exists; the "startup_functions" run after
  // the windows are built. A layout that yields no window is only logged.
  fun::run_function_list("init_functions", args, true);
  const std::string layout = personality.items().get("window_xml", "windows.xml");
  if (!win::load_windows(folder + layout)) ox::console << "no window was built from " << folder + layout << std::endl;
  fun::run_function_list("startup_functions", args, true);
  // Nothing done so far can be undone, and the document (the "/open" one too) starts unmodified.
  odb3::get_context()->flush_undo();
  odb3::get_context()->set_undo_count(0);
  mark_document_saved();
}

// The shutdown functions come first, so preferences they change are still saved. A standard
// exception from saving is logged, and the timers are stopped regardless.
void stop() {
  fun::run_function_list("shutdown_functions", {}, true);
  try {
    preferences.save();
  } catch (const std::exception& e) {
    ox::console << "preferences not saved: " << e.what() << std::endl;
  }
  kiv::kill_script_timers();
  tmr::kill_all();
  forget_started_instances();
}

}  // namespace

const ox::args_map_t& command_line_options() { return options_store(); }

namespace {

// An empty string counts as blank too, because the search then finds nothing.
bool blank(const std::string& value) { return value.find_first_not_of(" \t") == std::string::npos; }

// With projects (the personality names their "archive_extension"), "/open" names a design only
// when it has the design's extension ("browser_extension"): anything else is an archive for the
// project plug-in, which opened it or said why not.
bool names_a_design(const std::string& name) {
  const auto& items = personality.items();
  if (items.get("archive_extension", "").empty()) return true;
  const std::string extension = "." + items.get("browser_extension", "kiv");
  const std::size_t slash = name.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  // With the default extension, "C:\work\board.kiv" is cut to "board.kiv", whose last four
  // characters match. A file called just ".kiv" is refused, since a name must stand before the
  // extension.
  return file.size() > extension.size() &&
         file.compare(file.size() - extension.size(), extension.size(), extension) == 0;
}

}  // namespace

void process_command_line() {
  const std::string name = command_line_options().value("/open");
  if (command_line_opened || blank(name)) return;
  // A current project's document is the project plug-in's: "/open" named its archive.
  if (!environment.items().get("path_project", "").empty() || !names_a_design(name)) return;
  // Set before the document is opened, so a repeated message during or after a failed open does
  // not start it again.
  command_line_opened = true;
  open_document(main_frame_window, name);
}

// False only while the command line names a document, by "/open" or as "anon_0", and neither a
// project nor a current file is there yet. Starting with no document named counts as true.
bool holds_document() {
  if (!environment.items().get("path_project", "").empty() || !get_current_file().empty()) return true;
  return blank(command_line_options().value("/open")) && blank(command_line_options().value("anon_0"));
}

// One shared object, handed out by reference. Hooks must be set before run(), since start() calls
// most of them once and in passing.
startup_hooks_t& startup_hooks() {
  static startup_hooks_t hooks;
  return hooks;
}

// Creates a document and selects XPath on it, which shows that the parser is present and usable.
// Whatever goes wrong is reduced to a reason text and thrown as one exception. _com_error needs
// its own handler because it does not derive from std::exception.
void check_msxml(msxml_creator_t create) {
  std::string reason;
  try {
    MSXML2::IXMLDOMDocument2Ptr document;
    create(document);
    if (!document) throw ox::exception_t("no document");
    document->setProperty("SelectionLanguage", _variant_t("XPath"));
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (const _com_error& e) {
    reason = e.description().empty() ? e.ErrorMessage() : e.description();
  } catch (...) {
    reason = "UNKNOWN ERROR";
  }
  throw ox::exception_t("Failed to initialise MSXML3 : " + reason +
                        "\r\nPerforming a Windows Update may solve the problem.");
}

// Only warns: the setting stays in place, and start-up continues once the box is closed.
void check_obsolete_personality_setting(const std::string& name) {
  const auto& items = personality.items();
  if (items.find(name) == items.end()) return;
  MessageBoxA(nullptr,
              ("The personality setting '" + name +
               "' is obselete.\r\nPlease use a text editor to remove this item from the personality file.\r\n")
                  .c_str(),
              " The Varnu personality file defines an item that is now deprecated", MB_OK | MB_ICONWARNING);
}

void check_obsolete_personality_settings() { check_obsolete_personality_setting("enforce_alias_uniqueness"); }

std::string preferences_path() {
  const std::string shipped = personality.items().get("prefs_xml", "preferences.xml");
  // The same relative name under the config folder, where the settings migration copies an
  // earlier installation's file; a name that would lead out of it keeps only its file name.
  std::filesystem::path name = std::filesystem::path(shipped).lexically_normal();
  // Normalizing moves any remaining ".." to the front, so testing the first part is enough.
  // "xml/prefs.xml" is kept, while "a/../../prefs.xml" becomes "../prefs.xml" and is cut to
  // "prefs.xml". A name ending in a slash leaves nothing, and the default is used below.
  if (name.is_absolute() || name.empty() || *name.begin() == ".." || !name.has_filename()) name = name.filename();
  const std::string folder = ox::user_config_folder();
  const std::string path = folder + (name.empty() ? "preferences.xml" : name.generic_string());
  std::error_code error;
  // The shipped file is copied only when the user has none, so the user's changes survive. The
  // error codes keep these calls from throwing on file errors, and the path is returned even if
  // the copy failed.
  if (!std::filesystem::exists(path, error)) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::filesystem::copy_file(ox::module_folder() + shipped, path, error);
  }
  return path;
}

int run(HINSTANCE instance, int, const run_options_t& options) {
  // COM must be ready before start(), whose parser check creates a COM object.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string folder = ox::module_folder();
  try {
    const cursor_scope_t first;
    start(instance, options, folder);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    call(startup_hooks().install_page_linking);
    // Blocks until the loop ends. Without a loop the run goes straight from start-up to shutdown.
    if (options.message_loop) options.message_loop();

    const cursor_scope_t second;
    stop();
    SetCursor(second.previous());
    SetCursor(first.previous());
  } catch (const fatal_t& fatal) {
    MessageBoxA(nullptr, fatal.text.c_str(), "FATAL ERROR", MB_OK | MB_ICONERROR);
    return 1;
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, e.what(), "Unhandled exception", MB_OK);
    CoUninitialize();
    return 1;
  } catch (...) {
    MessageBoxA(nullptr, "Unknown exception", "Unhandled exception", MB_OK);
    CoUninitialize();
    return 1;
  }
  CoUninitialize();
  return 0;
}

}  // namespace app

// The show command has no effect in run(); the frame shows itself in on_create(). With
// create_msxml left unset, start() uses the default creator.
int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  app::run_options_t options;
  options.options = ox::args_map_t();
  options.message_loop = &win::run_message_loop;
  return app::run(instance, show_command, options);
}
