// The library's entry point: registers the window classes of the toolkit compiled into it.
#include "lwin/window.h"
#include "plat/dll.h"
#include "plugin/registry.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!plugin::load_allowed()) return FALSE;
    try {
      lwin::register_classes(instance);
    } catch (...) {  // a class that cannot be registered fails its windows, not the load
    }
  }
  return TRUE;
}
