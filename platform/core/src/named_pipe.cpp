// Named pipes over AF_UNIX SOCK_SEQPACKET sockets, with one completion thread for the overlapped
// operations. Every pipe's state and every pending operation are guarded by the completion
// thread's one mutex, so a completion never races with a cancel, a disconnect or a close.
#include "plat/named_pipe.h"

#include "plat/base.h"
#include "plat/kernel.h"
#include "plat/unique_fd.h"

#include "named_pipe_slots.h"
#include "overlapped_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace plat {
namespace {

constexpr char pipe_prefix[] = "\\\\.\\pipe\\";

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// What one attempt at an operation gave: nothing yet (would block), or an outcome.
struct outcome_t {
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
};
using attempt_t = std::function<std::optional<outcome_t>()>;

// The descriptor is read through a pointer: a listening instance replaces its socket.
struct pending_t {
  const void* owner;
  const unique_fd_t* fd;
  OVERLAPPED* overlapped;
  attempt_t attempt;
};

void complete(OVERLAPPED* overlapped, const outcome_t& outcome) {
  overlapped->Internal = outcome.error;
  overlapped->InternalHigh = outcome.bytes;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
}

// The layer's completion thread: polls the descriptors of pending operations and retries each one
// whose descriptor is ready. Made on first use and kept for the life of the process.
class completion_thread_t {
public:
  std::mutex lock;

  completion_thread_t() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    std::thread([this] { run(); }).detach();
  }

  // Under lock.
  void add(const void* owner, const unique_fd_t* fd, OVERLAPPED* overlapped, attempt_t attempt) {
    pending_.push_back({owner, fd, overlapped, std::move(attempt)});
    wake();
  }
  // Under lock: completes the owner's pending operations (all, or those on one descriptor).
  void cancel(const void* owner, DWORD error, const unique_fd_t* fd = nullptr) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->owner == owner && (!fd || it->fd == fd)) {
        complete(it->overlapped, {error, 0});
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    wake();  // the poll holds the descriptors it watches open; let it drop them
  }

  // Lets the poll drop descriptors it watches that were replaced.
  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

private:
  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
      {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& p : pending_) fds.push_back({p.fd->get(), POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      std::uint64_t count;
      while (::read(wake_.get(), &count, sizeof count) > 0) {
      }
      std::lock_guard<std::mutex> guard(lock);
      for (auto it = pending_.begin(); it != pending_.end();) {
        const bool ready = std::any_of(fds.begin() + 1, fds.end(),
                                       [&](const pollfd& f) { return f.fd == it->fd->get() && f.revents != 0; });
        std::optional<outcome_t> outcome;
        if (ready) outcome = it->attempt();
        if (outcome) {
          complete(it->overlapped, *outcome);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  unique_fd_t wake_;
  std::list<pending_t> pending_;
};

completion_thread_t& completion() {
  static completion_thread_t* thread = new completion_thread_t;
  return *thread;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Waits until the descriptor is readable (or closed).
void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

class pipe_t : public kernel_object_t, public overlapped_io_if {
public:
  // A server instance in its claimed slot; not listening yet.
  pipe_t(pipe_slots::name_t name, int slot, unique_fd_t lock_fd)
      : name_(std::move(name)), lock_fd_(std::move(lock_fd)), path_(name_.socket(slot)) {}
  explicit pipe_t(unique_fd_t connected_fd) : connected_fd_(std::move(connected_fd)) {}

  ~pipe_t() override {
    std::lock_guard<std::mutex> guard(completion().lock);
    completion().cancel(this, ERROR_OPERATION_ABORTED);
    drop_client();
    stop_listening();  // still under the slot's lock (lock_fd_ goes after), so no newer server's socket goes
  }

  bool server() const { return bool(lock_fd_); }

  // Under lock (or before the handle is published). A listening instance has its socket in the
  // folder, with room for one client in its queue; connected, it has none, so clients go to the
  // other instances.
  bool start_listening() {
    if (listen_fd_) return true;
    pipe_slots::address_t address(name_.folder, path_);
    if (!address.ok()) return false;
    ::unlink(path_.c_str());  // a socket left by a server that died
    unique_fd_t fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::bind(fd.get(), address.get(), address.size()) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
        ::listen(fd.get(), 0) != 0) {
      ::unlink(path_.c_str());
      return false;
    }
    listen_fd_ = std::move(fd);
    completion().wake();
    return true;
  }

  BOOL connect(OVERLAPPED* overlapped) {
    if (!server()) return fail(ERROR_INVALID_FUNCTION);
    std::unique_lock<std::mutex> guard(completion().lock);
    if (connected_fd_) return fail(ERROR_PIPE_CONNECTED);
    if (!start_listening()) return fail(ERROR_BAD_PIPE);
    if (auto outcome = try_accept()) {
      return outcome->error == ERROR_SUCCESS ? fail(ERROR_PIPE_CONNECTED) : fail(outcome->error);
    }
    if (overlapped) {
      start(overlapped);
      completion().add(this, &listen_fd_, overlapped, [this] { return try_accept(); });
      return fail(ERROR_IO_PENDING);
    }
    for (;;) {
      const int fd = listen_fd_.get();
      guard.unlock();
      wait_readable(fd);
      guard.lock();
      if (auto outcome = try_accept()) return outcome->error == ERROR_SUCCESS ? TRUE : fail(outcome->error);
    }
  }

  // The client goes and the instance listens again.
  BOOL disconnect() {
    if (!server()) return fail(ERROR_INVALID_FUNCTION);
    std::lock_guard<std::mutex> guard(completion().lock);
    if (connected_fd_) completion().cancel(this, ERROR_PIPE_NOT_CONNECTED, &connected_fd_);
    drop_client();
    start_listening();
    return TRUE;
  }

  BOOL cancel() {
    std::lock_guard<std::mutex> guard(completion().lock);
    completion().cancel(this, ERROR_OPERATION_ABORTED);
    return TRUE;
  }

  BOOL read(void* buffer, DWORD size, DWORD* done) override { return read_overlapped(buffer, size, done, nullptr); }


  BOOL read_overlapped(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
    if (done) *done = 0;
    std::unique_lock<std::mutex> guard(completion().lock);
    if (!connected_fd_) return fail(server() ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED);
    char* target = static_cast<char*>(buffer);
    auto finish = [&](const outcome_t& outcome) {
      if (done) *done = outcome.bytes;
      if (overlapped) complete(overlapped, outcome);
      return outcome.error == ERROR_SUCCESS ? TRUE : fail(outcome.error);
    };
    if (auto outcome = try_receive(target, size)) return finish(*outcome);
    if (overlapped) {
      start(overlapped);
      completion().add(this, &connected_fd_, overlapped, [this, target, size] { return try_receive(target, size); });
      return fail(ERROR_IO_PENDING);
    }
    for (;;) {
      const int fd = connected_fd_.get();
      guard.unlock();
      wait_readable(fd);
      guard.lock();
      if (connected_fd_.get() != fd) return fail(ERROR_PIPE_NOT_CONNECTED);
      if (auto outcome = try_receive(target, size)) return finish(*outcome);
    }
  }

  BOOL write(const void* buffer, DWORD size, DWORD* done) override {
    if (done) *done = 0;
    int fd;
    {
      std::lock_guard<std::mutex> guard(completion().lock);
      fd = connected_fd_.get();
    }
    if (fd < 0) return fail(server() ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED);
    if (size == 0) return TRUE;
    for (;;) {
      const ssize_t n = ::send(fd, buffer, size, MSG_NOSIGNAL);
      if (n >= 0) {
        if (done) *done = static_cast<DWORD>(n);
        return TRUE;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return fail(errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : ERROR_NO_DATA);
    }
  }

  BOOL write_overlapped(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
    DWORD written = 0;
    const BOOL ok = write(buffer, size, &written);
    if (done) *done = written;
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    complete(overlapped, {error, written});
    return ok ? TRUE : fail(error);
  }

private:
  static void start(OVERLAPPED* overlapped) {
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  }

  // Under lock. A client waiting in the queue is taken and the instance stops listening: its
  // socket is shut first, so no second client can queue behind the one taken. Clients of another
  // user are closed and the instance goes on listening.
  std::optional<outcome_t> try_accept() {
    for (;;) {
      if (!listen_fd_ && !start_listening()) return outcome_t{ERROR_BAD_PIPE, 0};
      pollfd p{listen_fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return std::nullopt;
      ::shutdown(listen_fd_.get(), SHUT_RDWR);
      unique_fd_t fd(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      stop_listening();
      if (!fd) continue;                  // the client went meanwhile
      if (!same_user(fd.get())) continue;  // closed as it goes
      connected_fd_ = std::move(fd);
      return outcome_t{};
    }
  }

  // Under lock.
  void stop_listening() {
    if (!listen_fd_) return;
    ::unlink(path_.c_str());
    listen_fd_.reset();
    completion().wake();
  }

  // Under lock. A message longer than the buffer fills it and fails with ERROR_MORE_DATA; the rest
  // is read next, as in message read mode.
  std::optional<outcome_t> try_receive(char* buffer, DWORD size) {
    if (rest_offset_ < rest_.size()) return take_rest(buffer, size);
    const ssize_t length = ::recv(connected_fd_.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
      return outcome_t{ERROR_BROKEN_PIPE, 0};
    }
    if (length == 0) return outcome_t{ERROR_BROKEN_PIPE, 0};
    rest_.resize(static_cast<std::size_t>(length));
    rest_offset_ = 0;
    const ssize_t got = ::recv(connected_fd_.get(), rest_.data(), rest_.size(), MSG_DONTWAIT);
    if (got != length) {
      rest_.clear();
      return outcome_t{ERROR_BROKEN_PIPE, 0};
    }
    return take_rest(buffer, size);
  }

  outcome_t take_rest(char* buffer, DWORD size) {
    const std::size_t left = rest_.size() - rest_offset_;
    const std::size_t n = std::min<std::size_t>(left, size);
    if (n) std::memcpy(buffer, rest_.data() + rest_offset_, n);
    rest_offset_ += n;
    if (rest_offset_ == rest_.size()) {
      rest_.clear();
      rest_offset_ = 0;
    }
    return {n < left ? static_cast<DWORD>(ERROR_MORE_DATA) : ERROR_SUCCESS, static_cast<DWORD>(n)};
  }

  // Under lock.
  // Shut down first: a close alone leaves the socket open while the completion thread's poll
  // still refers to it, and the peer would not see the end.
  void drop_client() {
    if (connected_fd_) ::shutdown(connected_fd_.get(), SHUT_RDWR);
    connected_fd_.reset();
    rest_.clear();
    rest_offset_ = 0;
  }

  pipe_slots::name_t name_;
  unique_fd_t lock_fd_;  // holds the slot: a server
  std::string path_;     // the slot's socket
  unique_fd_t listen_fd_;
  unique_fd_t connected_fd_;
  std::vector<char> rest_;
  std::size_t rest_offset_ = 0;
};

// Connects to the first instance with room in its queue. Every instance busy (connected, or with
// a client queued) is ERROR_PIPE_BUSY; none at all ERROR_FILE_NOT_FOUND.
HANDLE open_client(const char* name, DWORD, DWORD, DWORD disposition, DWORD) {
  const auto slots = pipe_slots::parse(name);
  if (!slots) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool busy = false;
  for (int slot = 0; slot < pipe_slots::max_slots && pipe_slots::slot_exists(*slots, slot); ++slot) {
    pipe_slots::address_t address(slots->folder, slots->socket(slot));
    if (!address.ok()) break;
    unique_fd_t fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return INVALID_HANDLE_VALUE;
    }
    if (::connect(fd.get(), address.get(), address.size()) == 0 && same_user(fd.get())) {
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      SetLastError(ERROR_SUCCESS);
      return handle_insert(std::make_shared<pipe_t>(std::move(fd)));
    }
    busy = busy || pipe_slots::slot_live(*slots, slot);
  }
  SetLastError(busy ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

const bool opener_registered = (register_file_opener(pipe_prefix, open_client), true);

}  // namespace

std::string named_pipe_path(const char* name) {
  const auto slots = pipe_slots::parse(name);
  return slots ? slots->socket(0) : std::string();
}

}  // namespace plat

HANDLE CreateNamedPipeA(LPCSTR name, DWORD open_mode, DWORD, DWORD max_instances, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
  (void)plat::opener_registered;
  const auto slots = plat::pipe_slots::parse(name);
  if (!slots) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (max_instances < 1 || max_instances > PIPE_UNLIMITED_INSTANCES || (open_mode & PIPE_ACCESS_DUPLEX) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto claim = plat::pipe_slots::claim(*slots, max_instances);
  if (claim.slot < 0) {
    SetLastError(claim.error);
    return INVALID_HANDLE_VALUE;
  }
  auto pipe = std::make_shared<plat::pipe_t>(*slots, claim.slot, std::move(claim.lock_fd));
  if (!pipe->start_listening()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return plat::handle_insert(pipe);
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
  auto object = plat::handle_get<plat::pipe_t>(pipe);
  if (!object) return plat::fail(ERROR_INVALID_HANDLE);
  return object->connect(overlapped);
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
  auto object = plat::handle_get<plat::pipe_t>(pipe);
  if (!object) return plat::fail(ERROR_INVALID_HANDLE);
  return object->disconnect();
}

BOOL CancelIo(HANDLE handle) {
  auto object = plat::handle_lookup(handle);
  if (!object) return plat::fail(ERROR_INVALID_HANDLE);
  if (auto pipe = std::dynamic_pointer_cast<plat::pipe_t>(object)) return pipe->cancel();
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (!overlapped || !plat::handle_lookup(handle)) return plat::fail(ERROR_INVALID_HANDLE);
  auto status = [&] {
    std::lock_guard<std::mutex> guard(plat::completion().lock);
    return std::make_pair(overlapped->Internal, overlapped->InternalHigh);
  };
  auto [error, bytes] = status();
  if (error == STATUS_PENDING) {
    if (!wait || !overlapped->hEvent) return plat::fail(ERROR_IO_INCOMPLETE);
    while (error == STATUS_PENDING) {
      if (WaitForSingleObject(overlapped->hEvent, INFINITE) != WAIT_OBJECT_0) return FALSE;
      std::tie(error, bytes) = status();
    }
  }
  if (transferred) *transferred = static_cast<DWORD>(bytes);
  return error == ERROR_SUCCESS ? TRUE : plat::fail(static_cast<DWORD>(error));
}
