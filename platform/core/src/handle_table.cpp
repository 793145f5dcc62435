/*
 * Maps handle values to shared kernel objects for the whole process. Inserting an object yields a
 * new value, and lookup returns a shared reference, so an object in use outlives the closing of
 * its handle. One mutex guards both the map and the value counter.
 */
#include "plat/handle_table.h"

#include "plat/base.h"

#include <mutex>
#include <unordered_map>

namespace plat {

BOOL kernel_object_t::read(void*, DWORD, DWORD* done) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL kernel_object_t::write(const void*, DWORD, DWORD* done) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

namespace {

struct table_t {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<kernel_object_t>> objects;
  std::uintptr_t next = 0x100;
};

table_t& table() {
  static table_t* t = new table_t;  // outlives static destructors that still close handles
  return *t;
}

}  // namespace

HANDLE handle_insert(std::shared_ptr<kernel_object_t> object) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  std::uintptr_t value = t.next;
  // The counter only goes up, giving 0x100, 0x104, 0x108, so a closed handle's value is not handed
  // out to a later object.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<kernel_object_t> handle_lookup(HANDLE handle) {
  auto& t = table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it != t.objects.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool handle_remove(HANDLE handle) {
  // Must stay declared before the guard: locals are destroyed in reverse order, so the mutex is
  // already free when the object's destructor runs.
  std::shared_ptr<kernel_object_t> doomed;  // destroyed outside the lock
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace plat

BOOL CloseHandle(HANDLE handle) {
  if (!plat::handle_remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD options) {
  auto object = plat::handle_lookup(source);
  if (!object || !target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = plat::handle_insert(object);
  if (options & DUPLICATE_CLOSE_SOURCE) plat::handle_remove(source);
  return TRUE;
}
