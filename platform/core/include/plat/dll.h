// Dynamic libraries over dlopen. "name.dll" names the shared object "name.so". Libraries are
// opened with RTLD_LOCAL so that each keeps its own copies of what it links, as on Windows.
#pragma once

#include "plat/types.h"

using FARPROC = void (*)();

// A library's entry point, found by the exported name "DllMain" (extern "C"). LoadLibraryA calls
// it with DLL_PROCESS_ATTACH when it first loads the library, after the library's static
// initialisers have run; FreeLibrary calls it with DLL_PROCESS_DETACH before the last reference
// goes. An attach that answers FALSE fails the load with ERROR_DLL_INIT_FAILED.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
using dll_main_fn = BOOL (*)(HINSTANCE instance, DWORD reason, LPVOID reserved);

// A name with a folder is loaded from there (a relative one from the current folder). A bare name
// is looked for only in the program's folder, then in the folder set by SetDllDirectoryA: never
// along LD_LIBRARY_PATH or the current folder. ERROR_MOD_NOT_FOUND when there is no such file.
HMODULE LoadLibraryA(LPCSTR file_name);
// The one folder besides the program's own where bare names are looked for; null or "" removes
// it. An absolute path only (ERROR_INVALID_PARAMETER otherwise).
BOOL SetDllDirectoryA(LPCSTR path);
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);

// The library that holds an address (FROM_ADDRESS, the only form served). PIN keeps it mapped
// until the process ends: a later last FreeLibrary still runs its detach, but unmaps nothing.
// ERROR_MOD_NOT_FOUND when no loaded library holds the address (the program itself included).
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;
BOOL GetModuleHandleExA(DWORD flags, LPCSTR module_name, HMODULE* module);
BOOL FreeLibrary(HMODULE module);

// The file of a loaded library, or of the program itself for a null module. Returns the length
// copied (without the NUL); a buffer too small gets the cut path, NUL-terminated, the size as
// result and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
