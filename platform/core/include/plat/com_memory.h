// Memory handed between the layer and its callers the COM way: blocks from the task allocator,
// freed by whoever receives them (item-id lists of the folder browser, for example).
#pragma once

#include "plat/com.h"

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);  // null is allowed

// The task allocator as an interface, for code that frees through SHGetMalloc.
struct IMalloc : IUnknown {
  static constexpr IID iid() { return {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
  virtual void* Alloc(SIZE_T bytes) = 0;
  virtual void* Realloc(void* block, SIZE_T bytes) = 0;
  virtual void Free(void* block) = 0;
  virtual SIZE_T GetSize(void* block) = 0;
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;

protected:
  ~IMalloc() = default;
};
inline constexpr IID IID_IMalloc = IMalloc::iid();

// Both hand out the one process-wide task allocator (reference counting it is harmless).
HRESULT CoGetMalloc(DWORD context, IMalloc** out);
HRESULT SHGetMalloc(IMalloc** out);
