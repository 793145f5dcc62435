// The process's one table of kernel handles: files, pipe ends, events, mutexes, semaphores,
// threads, processes, file mappings and change notifications all live here, so CloseHandle,
// ReadFile/WriteFile and the waits work on any of them.
#pragma once

#include "plat/types.h"

#include <memory>

namespace plat {

// Base of every object behind a HANDLE. Kinds that can be read or written (files, pipe ends)
// override read/write; the defaults fail with ERROR_INVALID_HANDLE. Waitable kinds derive from the
// waitable base of the kernel part.
class kernel_object_t {
public:
  virtual ~kernel_object_t() = default;
  // Both set the last error on failure and return FALSE.
  virtual BOOL read(void* buffer, DWORD size, DWORD* done);
  virtual BOOL write(const void* buffer, DWORD size, DWORD* done);
};

// Inserts an object and returns its new handle (never null, never INVALID_HANDLE_VALUE).
HANDLE handle_insert(std::shared_ptr<kernel_object_t> object);
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<kernel_object_t> handle_lookup(HANDLE handle);
// Removes the handle; the object lives on while other handles or users hold it.
bool handle_remove(HANDLE handle);

template <class T>
std::shared_ptr<T> handle_get(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(handle_lookup(handle));
}

}  // namespace plat

BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);
inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;
