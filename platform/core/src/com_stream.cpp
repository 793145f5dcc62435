// Streams over global memory blocks. The bytes live in one shared store; each stream (the first
// and its clones) keeps only a position into it.
#include "plat/base.h"
#include "plat/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// Streams address bytes with 64-bit positions, but a block's size is a SIZE_T and callers read
// and write in ULONG chunks; this cap keeps every sum below in range.
constexpr ULONGLONG max_stream_size = ULONGLONG{1} << 40;

class store_t {
public:
  // `owned`: freed with the store. `replaceable`: no one else holds the block, so growth may move
  // the bytes to a larger one.
  store_t(HGLOBAL block, bool owned, bool replaceable)
      : block_(block), owned_(owned), replaceable_(owned || replaceable), capacity_(GlobalSize(block)),
        size_(capacity_) {}
  ~store_t() {
    if (owned_) GlobalFree(block_);
  }
  store_t(const store_t&) = delete;
  store_t& operator=(const store_t&) = delete;

  std::mutex mutex;

  HGLOBAL block() const { return block_; }
  ULONGLONG size() const { return size_; }
  char* bytes() const { return static_cast<char*>(block_); }

  // Makes room for `size` bytes, zero-filling what is new, and makes it the stream's size.
  HRESULT resize(ULONGLONG size) {
    if (size > max_stream_size) return STG_E_MEDIUMFULL;
    if (size > capacity_) {
      if (!replaceable_) return STG_E_MEDIUMFULL;
      const ULONGLONG wanted = std::max<ULONGLONG>(size, capacity_ * 2);
      HGLOBAL grown = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(wanted));
      if (!grown) return STG_E_INSUFFICIENTMEMORY;
      std::memcpy(grown, block_, static_cast<std::size_t>(size_));
      GlobalFree(block_);
      block_ = grown;
      capacity_ = wanted;
    }
    if (size > size_) std::memset(bytes() + size_, 0, static_cast<std::size_t>(size - size_));
    size_ = size;
    return S_OK;
  }

private:
  HGLOBAL block_;
  bool owned_;
  bool replaceable_;
  ULONGLONG capacity_;
  ULONGLONG size_;
};

class hglobal_stream_t final : public IStream {
public:
  explicit hglobal_stream_t(std::shared_ptr<store_t> store, ULONGLONG position = 0)
      : store_(std::move(store)), position_(position) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(store_->mutex);
    const ULONGLONG available = position_ < store_->size() ? store_->size() - position_ : 0;
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(size, available));
    if (count) std::memcpy(data, store_->bytes() + position_, count);
    position_ += count;
    if (read) *read = count;
    return count == size ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(store_->mutex);
    const ULONGLONG end = position_ + size;
    if (end > store_->size()) {
      if (HRESULT hr = store_->resize(end); FAILED(hr)) return hr;
    }
    if (size) std::memcpy(store_->bytes() + position_, data, size);
    position_ = end;
    if (written) *written = size;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    std::lock_guard lock(store_->mutex);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(store_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Both terms are at most 2^40 in size or a caller's value; compare before adding.
    const LONGLONG offset = move.QuadPart;
    if (offset < -base || offset > static_cast<LONGLONG>(max_stream_size) - base) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(base + offset);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(store_->mutex);
    return store_->resize(size.QuadPart);
  }

  HRESULT Commit(DWORD) override { return S_OK; }  // memory has nothing to flush

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(store_->mutex);
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = store_->size();
    return S_OK;
  }

  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(store_->mutex);
    *out = new hglobal_stream_t(store_, position_);
    return S_OK;
  }

  HGLOBAL block() const {
    std::lock_guard lock(store_->mutex);
    return store_->block();
  }

private:
  ~hglobal_stream_t() = default;

  std::shared_ptr<store_t> store_;
  ULONGLONG position_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const bool made_here = block == nullptr;
  if (made_here) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  } else if (GlobalLock(block) == nullptr) {
    return E_INVALIDARG;  // not a block of ours
  }
  try {
    // A block made here and not deleted on release is the caller's to free, found through
    // GetHGlobalFromStream.
    auto store = std::make_shared<store_t>(block, delete_on_release != FALSE, made_here);
    *out = new hglobal_stream_t(std::move(store));
  } catch (const std::bad_alloc&) {
    if (made_here) GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* ours = dynamic_cast<hglobal_stream_t*>(stream);
  if (!ours) return E_INVALIDARG;
  *out = ours->block();
  return S_OK;
}
