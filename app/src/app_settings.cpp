/*
 * Defines the process-wide globals shared by the program, with handles starting null.
 */
#include "app/settings.h"

namespace app {

HINSTANCE module_instance = nullptr;
ox::pref::manager_t environment;
ox::pref::manager_t personality;
pref::preferences_t preferences;
HWND main_frame_window = nullptr;

}  // namespace app
