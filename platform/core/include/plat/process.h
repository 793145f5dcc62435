// Child processes, anonymous pipes and the standard handles.
#pragma once

#include "plat/kernel.h"
#include "plat/show_commands.h"
#include "plat/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Splits a command line into arguments with the Windows run-time rules: blanks and tabs separate
// arguments outside double quotes; 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n backslashes and a literal quote; other backslashes
// are literal; "" inside a quoted part is a literal quote. The program name (the first argument)
// ends at the next blank, or at the closing quote, and knows no escapes.
std::vector<std::string> split_command_line(std::string_view command_line);

}  // namespace plat

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;
using STARTUPINFO = STARTUPINFOA;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// Starts the program (application name, else the command line's first argument; a name ending in
// ".exe" that does not exist is tried without it; a bare name is searched on PATH). The child gets
// the parent's standard streams unless STARTF_USESTDHANDLES names others, or, with
// CREATE_NEW_CONSOLE, the null device (a console of its own is none of the parent's). Window and
// inheritance flags have no effect. The thread handle is signalled when the process ends. The
// child starts in the folder current_directory names when the call is made, as this process sees
// it: the folder is opened here and the child changes to it by descriptor, so "/proc/self/fd/<n>"
// starts it in the folder this process holds open as n, wherever that folder has gone.
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                    LPPROCESS_INFORMATION process_information);
// The exit code, or STILL_ACTIVE while the process runs. A child ended by a signal has 128 plus the
// signal number; one ended by TerminateProcess has the code given there.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);
// Kills the process (SIGKILL); its exit code becomes the given one.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
// Starts a command line; more than 31 on success.
UINT WinExec(LPCSTR command_line, UINT show);

// Anonymous pipes. Reading a pipe whose writers have all closed fails with ERROR_BROKEN_PIPE; a
// read end in PIPE_NOWAIT mode fails with ERROR_NO_DATA when nothing is there. A read end is
// signalled while data or the end of the stream is there to read.
BOOL CreatePipe(HANDLE* read_pipe, HANDLE* write_pipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
inline constexpr DWORD PIPE_WAIT = 0x00000000;
inline constexpr DWORD PIPE_NOWAIT = 0x00000001;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_READMODE_MESSAGE = 0x00000002;
BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection_count, DWORD* collect_data_timeout);

inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
// Null when the stream is not open (no console).
HANDLE GetStdHandle(DWORD which);
BOOL SetStdHandle(DWORD which, HANDLE handle);

// The shell's "open" (also "edit" and "explore"): an executable file is started with the
// parameters, any other file or a URL is handed to the opener program ($OX_SHELL_OPEN, else
// xdg-open). Returns more than 32 on success, else 2 (no such file), 31 (no program for it or
// the operation), 5 or 8.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

// Process status. The id list starts with 0 (the idle process, as on Windows), then the ids of
// the running processes; a process opens only when its program can be read (else
// ERROR_ACCESS_DENIED); its one module is its program.
inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;
BOOL EnumProcesses(DWORD* process_ids, DWORD bytes, DWORD* bytes_returned);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytes_needed);
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR base_name, DWORD size);
