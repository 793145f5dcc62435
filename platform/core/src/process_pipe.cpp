// Anonymous pipe ends and the standard streams: handles over file descriptors.
#include "process_fd.h"

#include "plat/base.h"
#include "plat/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace plat {

// Zero bytes for a nonzero request means the stream has ended, and the caller sees that as
// ERROR_BROKEN_PIPE. A request of size zero succeeds instead.
BOOL fd_object_t::read(void* buffer, DWORD size, DWORD* done) {
  if (done) *done = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0 || (n == 0 && size == 0)) {
      if (done) *done = static_cast<DWORD>(n);
      return TRUE;
    }
    if (n == 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    if (errno == EINTR) continue;
    SetLastError(errno == EAGAIN ? ERROR_NO_DATA : ERROR_INVALID_HANDLE);
    return FALSE;
  }
}

// Loops because the system may take just part of the data in one call. On failure done still tells
// how many bytes went out before the error.
BOOL fd_object_t::write(const void* buffer, DWORD size, DWORD* done) {
  if (done) *done = 0;
  const char* p = static_cast<const char*>(buffer);
  DWORD written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, p + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = written;
      SetLastError(errno == EPIPE ? ERROR_NO_DATA : errno == EAGAIN ? ERROR_NO_DATA : ERROR_INVALID_HANDLE);
      return FALSE;
    }
    written += static_cast<DWORD>(n);
  }
  if (done) *done = written;
  return TRUE;
}

// The zero time-out makes this a look, never a wait. POLLHUP and POLLERR count as ready, so a
// waiter wakes when the other end closes and learns the outcome from its next read or write.
acquire_t fd_object_t::try_acquire() {
  pollfd p{fd_, static_cast<short>(reader_ ? POLLIN : POLLOUT), 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) return acquire_t::yes;
  return acquire_t::no;
}

// Reads the flags first so that the other ones survive. The mode belongs to the open file
// description, so duplicates of the descriptor share it.
bool fd_object_t::set_nonblocking(bool on) {
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd_, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

namespace {

struct std_handles_t {
  std::mutex lock;
  HANDLE handles[3] = {nullptr, nullptr, nullptr};
  // Kept apart from handles, because null is also a settled answer: the stream was closed, or
  // SetStdHandle stored null.
  bool made[3] = {false, false, false};
};

std_handles_t& std_handles() {
  static std_handles_t* s = new std_handles_t;
  return *s;
}

int std_index(DWORD which) {
  if (which == STD_INPUT_HANDLE) return 0;
  if (which == STD_OUTPUT_HANDLE) return 1;
  if (which == STD_ERROR_HANDLE) return 2;
  return -1;
}

}  // namespace

}  // namespace plat

using namespace plat;

BOOL CreatePipe(HANDLE* read_pipe, HANDLE* write_pipe, LPSECURITY_ATTRIBUTES, DWORD) {
  if (!read_pipe || !write_pipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Windows has no SIGPIPE: writing to a pipe nobody reads is an error, never a signal.
  static std::once_flag ignore_sigpipe;
  // The setting holds for the whole process and lets fd_object_t::write see EPIPE. Doing it once
  // leaves a handler the program installs later in place.
  std::call_once(ignore_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });
  pipe_ends_t ends = make_pipe();
  if (!ends) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *read_pipe = handle_insert(std::make_shared<fd_object_t>(std::move(ends.read), true));
  *write_pipe = handle_insert(std::make_shared<fd_object_t>(std::move(ends.write), false));
  return TRUE;
}

BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD*, DWORD*) {
  auto p = handle_get<fd_object_t>(pipe);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Anonymous pipes carry bytes; the read mode has nothing to change.
  if (mode && !p->set_nonblocking((*mode & PIPE_NOWAIT) != 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  const int i = std_index(which);
  if (i < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  auto& s = std_handles();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.made[i]) {
    s.made[i] = true;
    // A closed descriptor leaves the handle null, and made keeps later calls from trying again.
    // The int constructor is used, so dropping the object does not close the stream.
    if (fcntl(i, F_GETFD) != -1) s.handles[i] = handle_insert(std::make_shared<fd_object_t>(i, i == 0));
  }
  return s.handles[i];
}

BOOL SetStdHandle(DWORD which, HANDLE handle) {
  const int i = std_index(which);
  if (i < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto& s = std_handles();
  std::lock_guard<std::mutex> guard(s.lock);
  // Marked as made so that GetStdHandle returns this handle and does not build its own over it.
  s.made[i] = true;
  s.handles[i] = handle;
  return TRUE;
}
