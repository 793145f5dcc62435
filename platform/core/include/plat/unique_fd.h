// The one owner of a file descriptor: it closes the descriptor when it goes or takes another, and
// moves but never copies. Header only, so that a program that links no library of the layer (the
// tool-chain stand-in) uses the same class.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plat {

class unique_fd_t {
public:
  unique_fd_t() noexcept = default;
  // Takes the descriptor; any negative value holds none (the -1 a failed open returns).
  explicit unique_fd_t(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  ~unique_fd_t() { reset(); }
  unique_fd_t(unique_fd_t&& other) noexcept : fd_(other.release()) {}
  unique_fd_t& operator=(unique_fd_t&& other) noexcept {
    reset(other.release());
    return *this;
  }
  unique_fd_t(const unique_fd_t&) = delete;
  unique_fd_t& operator=(const unique_fd_t&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up unclosed; the owner then holds none.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Takes `fd` and closes the descriptor held before (unless it is the same one).
  void reset(int fd = -1) noexcept {
    const int previous = std::exchange(fd_, fd < 0 ? -1 : fd);
    if (previous >= 0 && previous != fd_) close_once(previous);
  }
  // Closes now, for a caller that must know whether the data reached the file: 0, or the error
  // that close reported. The descriptor is gone either way.
  int close() noexcept { return fd_ < 0 ? 0 : close_once(release()); }

private:
  // One close, never retried: Linux frees the descriptor before close can be interrupted, so a
  // second call could close one that another thread has just been given; EINTR is no failure.
  // errno is kept, so an owner going out of scope never changes the error a caller reads.
  static int close_once(int fd) noexcept {
    const int kept = errno;
    const int error = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    errno = kept;
    return error;
  }

  int fd_ = -1;
};

// The two ends of a pipe, each with its own owner.
struct pipe_ends_t {
  unique_fd_t read;
  unique_fd_t write;
  explicit operator bool() const noexcept { return read && write; }
};

// A new pipe, its ends closed on exec; none when it cannot be made (errno says why).
inline pipe_ends_t make_pipe(int flags = O_CLOEXEC) noexcept {
  int ends[2];
  if (::pipe2(ends, flags) != 0) return {};
  return {unique_fd_t(ends[0]), unique_fd_t(ends[1])};
}

}  // namespace plat
