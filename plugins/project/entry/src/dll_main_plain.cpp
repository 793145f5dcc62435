// The entry point of plug-ins without window classes of their own.
#include "plat/dll.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
