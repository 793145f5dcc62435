// Local and global memory blocks: plain heap blocks, registered with their sizes while alive, so
// GlobalSize works and a foreign or freed pointer is refused without touching its memory.
#include "plat/base.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

namespace {

struct registry_t {
  std::mutex lock;
  std::unordered_map<const void*, SIZE_T> live;  // block -> size asked for
};

registry_t& registry() {
  static auto* r = new registry_t;  // outlives every static that frees a block at exit
  return *r;
}

std::optional<SIZE_T> size_of(HANDLE block) {
  if (!block) return std::nullopt;
  registry_t& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.live.find(block);
  if (it == r.live.end()) return std::nullopt;
  return it->second;
}

HANDLE allocate(UINT flags, SIZE_T bytes) {
  void* data = std::malloc(bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & LMEM_ZEROINIT) std::memset(data, 0, bytes);
  try {
    registry_t& r = registry();
    std::lock_guard guard(r.lock);
    r.live.emplace(data, bytes);
  } catch (const std::bad_alloc&) {
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return data;
}

HANDLE release(HANDLE block) {
  if (!block) return nullptr;
  bool was_live = false;
  {
    registry_t& r = registry();
    std::lock_guard guard(r.lock);
    // Taken out under the lock, so two threads freeing one block free it once.
    was_live = r.live.erase(block) != 0;
  }
  if (!was_live) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  std::free(block);
  return nullptr;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes); }
HLOCAL LocalFree(HLOCAL block) { return release(block); }
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes); }
HGLOBAL GlobalFree(HGLOBAL block) { return release(block); }

LPVOID GlobalLock(HGLOBAL block) {
  if (!size_of(block)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  // Blocks are never locked in count; report "no longer locked" as the system does.
  if (!size_of(block)) SetLastError(ERROR_INVALID_HANDLE);
  else SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL block) {
  auto size = size_of(block);
  if (!size) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return *size;
}
