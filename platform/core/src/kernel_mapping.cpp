// File mappings backed by memory. A named mapping lives in the user's runtime folder like the
// other named objects; a view keeps its mapping alive after the handle is closed, as on Win32.
#include "kernel_named.h"

#include "plat/base.h"
#include "plat/kernel.h"

#include <sys/mman.h>

#include <map>
#include <mutex>

namespace plat {

namespace {

// Memory behind a mapping handle and its views. A named mapping borrows its address from the
// region it keeps alive, which does the unmapping; an anonymous one sets own_ and unmaps itself.
class mapping_object_t : public kernel_object_t {
public:
  explicit mapping_object_t(std::shared_ptr<named::region_t> region)
      : region_(std::move(region)), base_(region_->payload()), size_(region_->payload_size()) {}
  mapping_object_t(void* base, std::size_t size) : base_(base), size_(size), own_(true) {}
  ~mapping_object_t() override {
    if (own_) munmap(base_, size_);
  }

  void* base() const { return base_; }
  std::size_t size() const { return size_; }

private:
  // Must stay the first member: base_ and size_ are initialised from it.
  std::shared_ptr<named::region_t> region_;
  void* base_;
  std::size_t size_;
  bool own_ = false;
};

constexpr std::uint64_t max_mapping_size = std::uint64_t{1} << 40;

struct views_t {
  std::mutex lock;
  // A multimap, because views of one mapping at the same offset share an address. Each map call
  // adds an entry and each unmap removes one, so the memory stays until the last is gone.
  std::multimap<const void*, std::shared_ptr<mapping_object_t>> views;
};

views_t& views() {
  static views_t* v = new views_t;
  return *v;
}

}  // namespace

}  // namespace plat

using namespace plat;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD, DWORD size_high, DWORD size_low, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) {  // only memory-backed mappings are used
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (size > max_mapping_size) {  // also keeps the header and size arithmetic from overflowing
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!name || !*name) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    HANDLE h = handle_insert(std::make_shared<mapping_object_t>(base, size));
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  auto r = named::create(name, named::kind_t::mapping, size, nullptr, nullptr);
  // The last error was already set by named::create.
  if (!r.region) return nullptr;
  HANDLE h = handle_insert(std::make_shared<mapping_object_t>(std::move(r.region)));
  // Set after the insert so that the caller can tell a new object from an existing one. An
  // existing one keeps its own size, whatever size was asked for here.
  SetLastError(r.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  auto m = handle_get<mapping_object_t>(mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
  // The offset is tested first, so the subtraction cannot wrap. With size 8192 and offset 4096,
  // 4096 bytes pass and 4097 fail.
  if (offset > m->size() || bytes > m->size() - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The whole object is already mapped read-write, so a view is just a pointer into it; the access
  // argument is ignored.
  void* view = static_cast<char*>(m->base()) + offset;
  auto& v = views();
  std::lock_guard<std::mutex> guard(v.lock);
  v.views.emplace(view, std::move(m));
  return view;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  // Dropping the last reference may unmap memory and wait for the folder lock, so this is declared
  // before the guard and destroyed after it.
  std::shared_ptr<mapping_object_t> doomed;  // released outside the lock
  auto& v = views();
  std::lock_guard<std::mutex> guard(v.lock);
  auto it = v.views.find(address);
  if (it == v.views.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  doomed = std::move(it->second);
  v.views.erase(it);
  return TRUE;
}
