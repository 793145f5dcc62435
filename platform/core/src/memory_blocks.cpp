// Local and global memory blocks: malloc'ed with a small header that records the size, so that
// GlobalSize works. Live blocks are registered, so a foreign or freed pointer is told apart from a
// block without reading the memory in front of it.
#include "plat/base.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

constexpr std::uint32_t block_magic = 0x6F78626Cu;

struct alignas(std::max_align_t) block_header_t {
  std::uint32_t magic;
  SIZE_T size;
};

struct registry_t {
  std::mutex lock;
  std::unordered_set<const void*> live;
};

registry_t& registry() {
  static auto* r = new registry_t;  // outlives every static that frees a block at exit
  return *r;
}

bool is_live(HANDLE block) {
  registry_t& r = registry();
  std::lock_guard guard(r.lock);
  return r.live.count(block) != 0;
}

block_header_t* header_of(HANDLE block) {
  if (!block || !is_live(block)) return nullptr;
  auto* header = reinterpret_cast<block_header_t*>(static_cast<char*>(block) - sizeof(block_header_t));
  return header->magic == block_magic ? header : nullptr;
}

HANDLE allocate(UINT flags, SIZE_T bytes) {
  auto* header = static_cast<block_header_t*>(std::malloc(sizeof(block_header_t) + (bytes ? bytes : 1)));
  if (!header) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->magic = block_magic;
  header->size = bytes;
  char* data = reinterpret_cast<char*>(header + 1);
  if (flags & LMEM_ZEROINIT) std::memset(data, 0, bytes);
  try {
    registry_t& r = registry();
    std::lock_guard guard(r.lock);
    r.live.insert(data);
  } catch (const std::bad_alloc&) {
    std::free(header);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return data;
}

HANDLE release(HANDLE block) {
  if (!block) return nullptr;
  block_header_t* header = nullptr;
  {
    registry_t& r = registry();
    std::lock_guard guard(r.lock);
    // Taken out under the lock, so two threads freeing one block free it once.
    if (r.live.erase(block))
      header = reinterpret_cast<block_header_t*>(static_cast<char*>(block) - sizeof(block_header_t));
  }
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  header->magic = 0;
  std::free(header);
  return nullptr;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes); }
HLOCAL LocalFree(HLOCAL block) { return release(block); }
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes); }
HGLOBAL GlobalFree(HGLOBAL block) { return release(block); }

LPVOID GlobalLock(HGLOBAL block) {
  if (!header_of(block)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  // Blocks are never locked in count; report "no longer locked" as the system does.
  if (!header_of(block)) SetLastError(ERROR_INVALID_HANDLE);
  else SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL block) {
  block_header_t* header = header_of(block);
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return header->size;
}
