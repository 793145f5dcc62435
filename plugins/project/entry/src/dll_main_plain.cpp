// The entry point of plug-ins without window classes of their own.
#include "plat/dll.h"
#include "plugin/registry.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason != DLL_PROCESS_ATTACH || plugin::load_allowed();
}
