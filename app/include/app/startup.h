// Start-up and shutdown of the application: the fixed order in which WinMain brings the program
// up, runs the message loop and takes it down again, and the process-wide state it sets.
#pragma once

#include "ox/args_map.h"
#include "plat/types.h"

#include "plat/msxml.h"

#include <functional>
#include <string>

namespace app {

// This instance's identifier in the names of the panel transfer's shared objects.
extern std::string shared_memory_uid;
// Set by a kiosk personality; a kiosk never offers the settings migration.
extern bool kiosk_mode;

// The options of this run's command line ("/name=value", names with their slash).
const ox::args_map_t& command_line_options();

// Steps that later parts of the application fill; each stays empty until its owner installs it.
struct startup_hooks_t {
  std::function<void()> install_device_handlers;  // once "shared_memory_uid" is known
  std::function<void()> migrate_settings;      // offered when allowed, before the preferences
  std::function<void()> load_idle_tools;
  std::function<void()> load_script_tools;
  std::function<void()> load_composite_tools;
  std::function<void()> install_page_linking;  // once the windows are built
};
startup_hooks_t& startup_hooks();

using msxml_creator_t = void (*)(MSXML2::IXMLDOMDocument2Ptr& document);
// Creates one MSXML 3.0 document and sets XPath selection; throws "Failed to initialise MSXML3 :
// <reason>\r\nPerforming a Windows Update may solve the problem." when that fails.
void check_msxml(msxml_creator_t create);
void check_obsolete_personality_setting(const std::string& name);
void check_obsolete_personality_settings();

// The preferences file of this user (config folder + the personality's relative "prefs_xml" name), seeded
// from the shipped file of that name in the program folder when the user has none yet.
std::string preferences_path();

struct run_options_t {
  ox::args_map_t options{std::string()};  // the command line's options
  std::function<void()> message_loop;  // the program's loop; tests pump instead
  msxml_creator_t create_msxml = nullptr;  // null: the platform's document class
};

// Start-up, the loop and shutdown. Returns 0 when the loop ended normally; a start-up failure
// ("FATAL ERROR" for the personality, "Unhandled exception" for anything else) shows its box and
// returns 1 without running the shutdown functions or saving the preferences.
int run(HINSTANCE instance, int show_command, const run_options_t& options);

}  // namespace app

// The program's entry, called by main with the process's command line.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show_command);
