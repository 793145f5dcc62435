// The task allocator: plain malloc blocks, so CoTaskMemFree and IMalloc::Free are interchangeable.
#include "plat/com_memory.h"

#include <cstdlib>
#include <malloc.h>

// Serves COM task memory from the C heap, both through free functions and through a single
// process-wide IMalloc object that forwards to them. A request for zero bytes asks for one, so
// null means only failure.
LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

// Asking for at least one byte keeps realloc from treating size 0 as a free. A null block
// allocates a new one.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) { return std::realloc(block, bytes ? bytes : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

namespace {

class task_allocator_t final : public IMalloc {
public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // lives for the process
  ULONG Release() override { return 1; }
  void* Alloc(SIZE_T bytes) override { return CoTaskMemAlloc(bytes); }
  void* Realloc(void* block, SIZE_T bytes) override { return CoTaskMemRealloc(block, bytes); }
  void Free(void* block) override { CoTaskMemFree(block); }
  // This is the usable size, which can exceed the size requested.
  SIZE_T GetSize(void* block) override { return block ? malloc_usable_size(block) : static_cast<SIZE_T>(-1); }
  int DidAlloc(void* block) override { return block ? -1 : 0; }  // -1: cannot tell
  void HeapMinimize() override {}
};

// The object is static, so releasing it frees nothing.
task_allocator_t& allocator() {
  static task_allocator_t a;
  return a;
}

}  // namespace

HRESULT CoGetMalloc(DWORD, IMalloc** out) {
  if (!out) return E_POINTER;
  *out = &allocator();
  return S_OK;
}

HRESULT SHGetMalloc(IMalloc** out) { return CoGetMalloc(1, out); }
