// A display that hands every connection on to a test's X server and counts the bytes its clients
// write: what a program sends its X server, measured outside the program. Header-only and
// POSIX-only like plat/xvfb.h; it listens, as xvfb_t's server does, on an abstract socket, which
// clients of a local display try first.
#pragma once

#include "plat/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::testkit {

class x11_meter_t {
public:
  // server: the name of a display with an abstract socket (":N", as xvfb_t gives).
  explicit x11_meter_t(const std::string& server) {
    if (server.size() < 2 || server[0] != ':') return;
    server_ = server.substr(1);
    if (!(wake_ = make_pipe())) return;
    // A number no server uses: its abstract name is free (a server starting later skips it).
    for (int number = 1000 + static_cast<int>(::getpid() % 1000), tries = 0; tries < 2000 && !name_.size();
         ++number, ++tries) {
      unique_fd_t s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!s) return;
      const auto [address, size] = abstract_address(std::to_string(number));
      if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0 && ::listen(s.get(), 16) == 0) {
        listening_ = std::move(s);
        name_ = ":" + std::to_string(number);
      }
    }
    if (listening_) accepting_ = std::thread([this] { accept_loop(); });
  }
  ~x11_meter_t() {
    if (accepting_.joinable()) {
      char byte = 0;
      [[maybe_unused]] auto n = ::write(wake_.write.get(), &byte, 1);
      accepting_.join();
    }
    {
      std::lock_guard lk(mutex_);
      for (const unique_fd_t& fd : sockets_) ::shutdown(fd.get(), SHUT_RDWR);  // the copying threads see the end
    }
    for (auto& t : copying_) t.join();
  }
  x11_meter_t(const x11_meter_t&) = delete;
  x11_meter_t& operator=(const x11_meter_t&) = delete;

  // ":M", for DISPLAY; empty when it could not listen.
  const std::string& name() const { return name_; }
  // Bytes its clients have written so far.
  std::uint64_t written() const { return written_.load(); }

private:
  static std::pair<sockaddr_un, socklen_t> abstract_address(const std::string& number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + number;
    std::memcpy(address.sun_path + 1, path.data(), path.size());  // sun_path[0] == 0: abstract
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())};
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {wake_.read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      unique_fd_t client_fd(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client_fd) continue;
      unique_fd_t upstream_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const auto [address, size] = abstract_address(server_);
      if (!upstream_fd || ::connect(upstream_fd.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) continue;
      const int client = client_fd.get(), upstream = upstream_fd.get();
      std::lock_guard lk(mutex_);
      // Closed only when the meter goes, after the copying threads that use them have ended.
      sockets_.push_back(std::move(client_fd));
      sockets_.push_back(std::move(upstream_fd));
      copying_.emplace_back([this, client, upstream] { copy(client, upstream, &written_); });
      copying_.emplace_back([upstream, client] { copy(upstream, client, nullptr); });
    }
  }

  // One direction of a connection, until either side ends it.
  static void copy(int from, int to, std::atomic<std::uint64_t>* counted) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(from, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (counted) *counted += static_cast<std::uint64_t>(n);
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::send(to, buffer.data() + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ::shutdown(from, SHUT_RD);
          return;
        }
        done += w;
      }
    }
    ::shutdown(to, SHUT_WR);
  }

  std::string server_;  // the server's display number
  std::string name_;
  unique_fd_t listening_;
  pipe_ends_t wake_;
  std::atomic<std::uint64_t> written_{0};
  std::mutex mutex_;
  std::vector<unique_fd_t> sockets_;
  std::vector<std::thread> copying_;
  std::thread accepting_;
};

}  // namespace plat::testkit
