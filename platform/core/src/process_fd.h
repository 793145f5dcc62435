// A handle over a file descriptor: pipe ends and the standard streams.
#pragma once

#include "plat/kernel.h"

namespace plat {

class fd_object_t : public waitable_t, public fd_object_if {
public:
  fd_object_t(int fd, bool reader, bool owns) : fd_(fd), reader_(reader), owns_(owns) {}
  ~fd_object_t() override;

  BOOL read(void* buffer, DWORD size, DWORD* done) override;
  BOOL write(const void* buffer, DWORD size, DWORD* done) override;
  // A read end is signalled while there is data or the end of the stream to read.
  acquire_t try_acquire() override;
  bool polled() const override { return true; }
  int native_fd() const override { return fd_; }

  bool set_nonblocking(bool on);

private:
  int fd_;
  bool reader_;
  bool owns_;
};

}  // namespace plat
