// The real program's peers for the end-to-end scenarios: each a child process of the test with
// piped standard input and its output in a file (so a peer that talks a lot never blocks on a
// test that is not reading), sharing the test's private runtime folder (named objects,
// pipes, the desktop), stopped, continued and ended while it runs; and the hang probe that
// tells whether the program still takes its messages.
#pragma once

#include "plat/testkit_child.h"
#include "plat/unique_fd.h"
#include "plat/window.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {

// A program started with the arguments and the test's environment plus `environment`
// ("NAME=value" entries, which replace the test's own of that name), its standard output and
// error into the file `output`. Killed and reaped when the object goes, unless it ended before.
class peer_t {
public:
  // group: own for a peer the test stops (see plat::testkit::group_t).
  peer_t(const std::string& program, const std::vector<std::string>& arguments, const std::string& output,
         const std::vector<std::string>& environment = {},
         plat::testkit::group_t group = plat::testkit::group_t::shared) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const plat::unique_fd_t out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    from_.reset(::open(output.c_str(), O_RDONLY | O_CLOEXEC));
    plat::pipe_ends_t in;
    if (!out || !from_ || !(in = plat::make_pipe())) return;
    plat::testkit::spawn_t how{words, environment, in.read.get(), out.get(), out.get()};
    how.group = group;
    child_ = plat::testkit::child_t(std::move(how));
    started_ = child_.pid() > 0;
    pid_ = child_.pid();
    to_ = std::move(in.write);
    ::fcntl(to_.get(), F_SETFL, O_NONBLOCK);  // a peer that reads nothing never blocks the test
  }
  ~peer_t() { kill(); }
  peer_t(const peer_t&) = delete;
  peer_t& operator=(const peer_t&) = delete;

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }

  // One line to its standard input.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return to_ && ::write(to_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void close_input() { to_.reset(); }

  // The next line of its output, "<timeout>" after the time or "<end>" once it ended and said
  // everything.
  std::string line(int timeout_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (const std::size_t nl = pending_.find('\n'); nl != std::string::npos) {
        std::string l = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        seen_ += l + "\n";
        return l;
      }
      const bool alive = running();  // before the read: what it wrote before it ended is read
      char buffer[4096];
      const ssize_t n = from_ ? ::read(from_.get(), buffer, sizeof buffer) : 0;
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (!alive) return "<end>";
      if (std::chrono::steady_clock::now() >= until) return "<timeout>";
      ::usleep(5000);
    }
  }
  // Lines until one that starts with the prefix, which it gives; "<timeout>" or "<end>" when none came.
  std::string line_starting(const std::string& prefix, int timeout_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const std::string l = line(static_cast<int>(std::max<long long>(left.count(), 0)));
      if (l.rfind(prefix, 0) == 0 || l == "<timeout>" || l == "<end>") return l;
    }
  }
  // Every line read so far.
  const std::string& seen() const { return seen_; }

  // Only while it runs: once it ended (and was reaped) its pid may be another process's.
  bool signal(int number) { return child_.signal(number); }
  bool running() { return child_.running(); }
  // Its exit status once it ended within the time (128 + signal for a killed one), else -1.
  int wait(int milliseconds) {
    const std::optional<int> status = child_.wait_for(std::chrono::milliseconds(milliseconds));
    return status ? plat::testkit::child_t::exit_code(*status) : -1;
  }
  // SIGKILL and reaped.
  void kill() { child_.stop(); }

private:
  plat::testkit::child_t child_;
  pid_t pid_ = -1;  // which process it was, for finding its windows; never signalled
  bool started_ = false;
  plat::unique_fd_t to_, from_;
  std::string pending_, seen_;
};

// A top-level window of another process, with the class and title (either empty for any),
// shown by the process with the id; null when there is none.
inline HWND window_of(pid_t pid, const char* class_name, const char* title) {
  struct search_t {
    pid_t pid;
    const char *class_name, *title;
    HWND found = nullptr;
  } search{pid, class_name, title};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<search_t*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        char text[256] = {};
        if (owner != static_cast<DWORD>(s->pid)) return TRUE;
        if (s->class_name && *s->class_name && (!GetClassNameA(hwnd, text, sizeof text) || std::strcmp(text, s->class_name)))
          return TRUE;
        if (s->title && *s->title && (GetWindowTextA(hwnd, text, sizeof text) < 0 || std::strcmp(text, s->title)))
          return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The hang probe: a WM_NULL sent to the window of another program comes back within the time
// only while that program's GUI thread takes its messages.
inline bool responsive(HWND window, UINT milliseconds = 2000) {
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, milliseconds, nullptr) != 0;
}

}  // namespace e2e
