// Dynamic libraries over dlopen. "name.dll" names the shared object "name.so". Libraries are
// opened with RTLD_LOCAL so that each keeps its own copies of what it links, as on Windows.
#pragma once

#include "plat/types.h"

using FARPROC = void (*)();

HMODULE LoadLibraryA(LPCSTR file_name);
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL FreeLibrary(HMODULE module);
