// Kinds whose ReadFile/WriteFile take an OVERLAPPED record (named pipes); others ignore it.
#pragma once

#include "plat/files.h"

namespace plat {

class overlapped_io_if {
public:
  virtual BOOL read_overlapped(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL write_overlapped(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;

protected:
  ~overlapped_io_if() = default;
};

}  // namespace plat
