// panel_peer, the stand-in panel server, as a child process with piped standard input and output.
#pragma once

#include "plat/testkit_child.h"
#include "plat/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace panels_test {

// panel_peer with piped standard input and output.
class peer_process_t {
public:
  peer_process_t(const std::string& kind, int device, const std::string& uid) {
    plat::pipe_ends_t in = plat::make_pipe(), out = plat::make_pipe();
    if (!in || !out) throw std::runtime_error("pipe");
    child_ = plat::testkit::child_t(
        plat::testkit::spawn_t{{PANEL_PEER, kind, std::to_string(device), uid}, {}, in.read.get(), out.write.get()});
    if (child_.pid() < 0) throw std::runtime_error("spawn");
    to_ = std::move(in.write);
    from_ = std::move(out.read);
  }
  ~peer_process_t() {
    to_.reset();  // its input ends before it is stopped
    child_.stop();
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line, or "<timeout>" / "<end>".
  std::string line(int timeout_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string l = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "<timeout>";
      pollfd p{from_.get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(from_.get(), buffer, sizeof buffer);
      if (n <= 0) return "<end>";
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Lines up to (not including) "ok" after a sync.
  std::vector<std::string> sync() {
    send("sync");
    std::vector<std::string> lines;
    for (std::string l = line(); l != "ok"; l = line()) {
      lines.push_back(l);
      if (l == "<timeout>" || l == "<end>") break;
    }
    return lines;
  }
  // Waits for the process to end; its exit status as waitpid gives it (-1 when it was reaped before).
  int wait() {
    to_.reset();
    return child_.wait();
  }

private:
  plat::testkit::child_t child_;
  plat::unique_fd_t to_, from_;
  std::string pending_;
};

}  // namespace panels_test
