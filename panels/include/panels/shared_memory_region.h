// A named, memory-backed region shared with other processes of the user: created by whichever
// process opens the name first (zero-filled), opened as it stands by the others.
#pragma once

#include "plat/types.h"

#include <cstdint>
#include <string>

class SharedMemoryRegion_t {
public:
  // Stores name and size; maps nothing.
  SharedMemoryRegion_t(std::string name, std::int32_t size);
  virtual ~SharedMemoryRegion_t();
  SharedMemoryRegion_t(const SharedMemoryRegion_t&) = delete;
  SharedMemoryRegion_t& operator=(const SharedMemoryRegion_t&) = delete;

  // Creates or opens the mapping and maps `size` bytes of it. Throws std::runtime_error
  // "CreateFileMapping failed : <name>", or ox::exception_t
  // "MapViewOfFile failed : <name> <size> <system text>" (also for an existing, smaller region).
  void open();
  // Unmaps and closes; harmless when not open.
  void close();

  std::string name() const { return name_; }
  std::int32_t size() const { return size_; }
  // True when this process created the mapping; false for an existing one and after close.
  bool created() const { return created_; }
  void* base() const { return base_; }
  // base + offset, after checking that the `length` bytes from `offset` lie inside the mapped
  // region (a length of 0 may sit at the very end). Throws std::out_of_range
  // "Attempt to access memory past end of mapped region" otherwise, and when nothing is mapped.
  void* at(std::int32_t offset, std::int32_t length) const;

private:
  std::string name_;
  std::int32_t size_;
  void* base_ = nullptr;
  HANDLE mapping_ = INVALID_HANDLE_VALUE;
  bool created_ = false;
};

// A region that is open for its whole life: the constructor opens it (and closes what it got
// before an exception leaves).
class NewOrExistingSharedMemoryRegion_t : public SharedMemoryRegion_t {
public:
  NewOrExistingSharedMemoryRegion_t(std::string name, std::int32_t size);
};
