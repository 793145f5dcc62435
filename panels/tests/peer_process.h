// panel_peer, the stand-in panel server, as a child process with piped standard input and output.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace panels_test {

// panel_peer with piped standard input and output.
class peer_process_t {
public:
  peer_process_t(const std::string& kind, int device, const std::string& uid) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const std::string id = std::to_string(device);
    char* argv[] = {const_cast<char*>(PANEL_PEER), const_cast<char*>(kind.c_str()), const_cast<char*>(id.c_str()),
                    const_cast<char*>(uid.c_str()), nullptr};
    if (posix_spawn(&pid_, PANEL_PEER, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~peer_process_t() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(from_);
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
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
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(from_, buffer, sizeof buffer);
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
  // Waits for the process to end; its exit status as waitpid gives it.
  int wait() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_;
};

}  // namespace panels_test
