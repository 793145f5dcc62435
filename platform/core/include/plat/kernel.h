// Kernel objects and waits: events, mutexes, semaphores and threads, named objects shared by the
// processes of one user, file mappings, and the waitable base that other kinds (processes, pipe
// ends, change notifications) build on.
#pragma once

#include "plat/handle_table.h"
#include "plat/types.h"

#include <chrono>
#include <string>

namespace plat {

// What one attempt to take a waitable object gave.
enum class acquire_t { no, yes, abandoned };

// Base of every object a wait can name. A wait takes the first object of its list whose
// try_acquire answers yes (or abandoned); taking consumes what the kind says (an auto-reset event
// resets, a semaphore count drops, a mutex becomes owned by the calling thread).
//
// Objects whose state changes inside this process call kernel_signal() after the change, which
// wakes every waiting thread to look again. Objects changed from outside (another process, a file
// descriptor) answer true from polled(); a wait that names one looks again at short intervals.
class waitable_t : public kernel_object_t {
public:
  virtual acquire_t try_acquire() = 0;
  virtual bool polled() const { return false; }
  // A wait on this object alone, for kinds that can block more cheaply than a generic wait; true
  // when it ran and stored its result, false (the default) to use the generic wait.
  virtual bool wait_alone(DWORD milliseconds, DWORD& result);
};

// Wakes every thread waiting on objects of this process so that they look at their objects again.
void kernel_signal();

// Waits for the first of the objects to become available, under Win32's rules: lowest index wins,
// abandoned mutexes report WAIT_ABANDONED_0 + index. Returns WAIT_TIMEOUT or WAIT_FAILED.
DWORD wait_any(const std::shared_ptr<waitable_t>* objects, DWORD count, DWORD milliseconds);

// Objects that wrap a file descriptor (pipe ends, standard streams) expose it so that a child
// process can be given it as a standard handle.
class fd_object_if {
public:
  virtual int native_fd() const = 0;

protected:
  ~fd_object_if() = default;
};

// The user's private runtime folder (named objects, the clipboard, the desktop of windows):
// $XDG_RUNTIME_DIR when it is a real folder (no link) of the effective user that no group or other
// may enter; else <temp folder>/ox-runtime-<euid>, made 0700, when it passes the same checks; else,
// when someone else holds that name, a private folder made for this process (mkdtemp), kept while
// it lives and removed at its exit; a warning on stderr says that the features shared between
// instances are off meanwhile. Throws std::runtime_error only when none can be made.
std::string runtime_folder();
// Removes now the folder runtime_folder made for this process alone, as the process's exit would:
// for a process that must end through _exit (a daemon stopped by a signal). The environment's or
// the shared fallback folder is never removed.
void runtime_folder_remove_own();

}  // namespace plat

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Events. A named event that already exists is returned as it is (its reset mode and state kept)
// with the last error ERROR_ALREADY_EXISTS; a name held by another kind fails with
// ERROR_INVALID_HANDLE.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes are recursive and owned by a thread. A mutex whose owner thread or process ends while
// owning it is abandoned: the next wait gets it with WAIT_ABANDONED_0 + index.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCSTR name);
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count);

// File mappings backed by memory (the paging file): the file handle must be INVALID_HANDLE_VALUE.
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD size_high,
                          DWORD size_low, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID address);

// Threads.
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* thread_id);
// The run-time library's thread start: returns the thread handle as an integer, 0 on failure.
UINT_PTR _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*), void* argument,
                        unsigned flags, unsigned* thread_id);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Critical sections: recursive locks inside one process, in storage the caller provides.
struct CRITICAL_SECTION {
  alignas(8) unsigned char opaque[48];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations, full barriers; they work on shared memory across processes too.
LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
