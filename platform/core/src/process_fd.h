// A handle over a file descriptor: pipe ends and the standard streams.
#pragma once

#include "plat/kernel.h"
#include "plat/unique_fd.h"

namespace plat {

class fd_object_t : public waitable_t, public fd_object_if {
public:
  // A pipe end it owns, or a descriptor it only uses (the standard streams).
  fd_object_t(unique_fd_t fd, bool reader) : owned_(std::move(fd)), fd_(owned_.get()), reader_(reader) {}
  fd_object_t(int fd, bool reader) : fd_(fd), reader_(reader) {}

  BOOL read(void* buffer, DWORD size, DWORD* done) override;
  BOOL write(const void* buffer, DWORD size, DWORD* done) override;
  // A read end is signalled while there is data or the end of the stream to read.
  acquire_t try_acquire() override;
  bool polled() const override { return true; }
  int native_fd() const override { return fd_; }

  bool set_nonblocking(bool on);

private:
  unique_fd_t owned_;
  int fd_;
  bool reader_;
};

}  // namespace plat
