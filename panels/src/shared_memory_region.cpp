/*
 * Maps a named block of paging-file memory into the process and hands out range-checked pointers
 * into it. The base class maps nothing until open() is called, while the derived class maps in its
 * constructor and passes on a failure. Pointers from at() die with close(), which open() also
 * calls first.
 */
#include "panels/shared_memory_region.h"

#include "ox/exception.h"
#include "ox/wapi.h"
#include "plat/kernel.h"
#include "plat/base.h"
#include "plat/handle_table.h"

#include <stdexcept>

SharedMemoryRegion_t::SharedMemoryRegion_t(std::string name, std::int32_t size) : name_(std::move(name)), size_(size) {}

SharedMemoryRegion_t::~SharedMemoryRegion_t() { close(); }

void SharedMemoryRegion_t::open() {
  close();
  // CreateFileMapping succeeds for an existing name too and tells it only by the last error, so
  // the old value is cleared first.
  SetLastError(0);
  // A paging-file mapping of no bytes does not exist; a negative size is no size either.
  HANDLE h = size_ > 0 ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(size_), name_.c_str())
                       : nullptr;
  if (!h) throw std::runtime_error("CreateFileMapping failed : " + name_);
  mapping_ = h;
  created_ = GetLastError() != ERROR_ALREADY_EXISTS;
  void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(size_));
  // mapping_ already holds the handle, so close() frees it after this throw.
  if (!view)
    throw ox::exception_t("MapViewOfFile failed : " + name_ + " " + std::to_string(size_) + " " +
                          ox::wapi::last_error_text());
  base_ = view;
}

void SharedMemoryRegion_t::close() {
  if (base_) {
    UnmapViewOfFile(base_);
    base_ = nullptr;
  }
  if (mapping_ != INVALID_HANDLE_VALUE) {
    CloseHandle(mapping_);
    mapping_ = INVALID_HANDLE_VALUE;
  }
  created_ = false;
}

void* SharedMemoryRegion_t::at(std::int32_t offset, std::int32_t length) const {
  // Subtracting avoids overflow: with size_ 100, offset 90 and length 20, 20 > 10 throws; offset
  // 100 with length 0 passes.
  if (!base_ || offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
    throw std::out_of_range("Attempt to access memory past end of mapped region");
  return static_cast<char*>(base_) + offset;
}

NewOrExistingSharedMemoryRegion_t::NewOrExistingSharedMemoryRegion_t(std::string name, std::int32_t size)
    : SharedMemoryRegion_t(std::move(name), size) {
  try {
    open();
  } catch (...) {
    close();
    throw;
  }
}
