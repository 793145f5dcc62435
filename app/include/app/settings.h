// The process-wide start-up state that the rest of the application reads: the module instance,
// the three settings stores and the main window. Start-up fills them; they live for the whole run.
#pragma once

#include "ox/pref/manager.h"
#include "plat/types.h"
#include "pref/preferences.h"

namespace app {

// The instance every window class is registered for and cursors and icons are loaded from.
extern HINSTANCE module_instance;

// Values of this run only (command-line options and what code adds); never read or written.
extern ox::pref::manager_t environment;
// The personality file, read once at start-up, never saved.
extern ox::pref::manager_t personality;
// The user preferences, shared with the other running instances.
extern pref::preferences_t preferences;

// The main frame's window, set when it is created: the default owner and command target.
extern HWND main_frame_window;

}  // namespace app
