// A child process of a test or of a test tool, owned from its start until it is reaped: started
// (posix_spawn, or fork with the caller's own set-up before exec), signalled, waited for, reaped,
// and ended when the object goes. Header-only in the core, so that the tests of every module and
// the tools share it.
//
// A pid is signalled only while it names our child and that child is not reaped: until we reap
// it, even a child that ended keeps its pid, so the pid can name no other process. With nothing
// running pid() is -1, and signalling or waiting does nothing: no call is ever made with a pid of
// 0 or below, which would reach a process group or every process the caller may signal. Nothing
// else in the process may reap the child (no waitpid(-1), no ignored SIGCHLD); should something
// do it anyway, the child is dropped, never signalled again.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace plat::testkit {

// Which process group the child joins. A child that a test stops (SIGSTOP) needs one of its own:
// should the test's group be orphaned meanwhile (whatever started the suite ended first), the
// kernel hangs up every stopped process of that group, and the child ends with SIGHUP. Its own
// group stays tied to the test, which lives on in the same session.
enum class group_t { shared, own };

// What posix_spawn starts.
struct spawn_t {
  spawn_t() = default;
  spawn_t(std::vector<std::string> argv, std::vector<std::string> environment = {}, int in = -1, int out = -1,
          int err = -1, bool search = false)
      : argv(std::move(argv)), environment(std::move(environment)), in(in), out(out), err(err), search(search) {}

  std::vector<std::string> argv;  // argv[0] is the program: a path, or a name looked up on PATH with `search`
  // Over the caller's environment: "NAME=value" sets, a bare "NAME" removes.
  std::vector<std::string> environment;
  int in = -1, out = -1, err = -1;  // descriptors the child gets as 0, 1 and 2; -1 passes the caller's on
  bool search = false;
  group_t group = group_t::shared;
};

class child_t {
public:
  child_t() = default;
  // Starts the program; when it cannot be started nothing runs and error() gives the reason.
  explicit child_t(spawn_t how) {
    if (how.argv.empty()) {
      error_ = EINVAL;
      return;
    }
    std::vector<char*> argv;
    for (std::string& a : how.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_with(how.environment);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[] = {how.in, how.out, how.err};
    for (int target = 0; target < 3; ++target)
      if (fds[target] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    pid_t pid = -1;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (how.group == group_t::own) {
      posix_spawnattr_setpgroup(&attributes, 0);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    const int rc =
        (how.search ? ::posix_spawnp : ::posix_spawn)(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || pid <= 0) error_ = rc != 0 ? rc : ECHILD;
    else pid_ = pid;
  }

  // Forks; `in_child` runs in the new process and should end in exec or _exit (after fork in a
  // process with threads, only async-signal-safe calls). It ends with 127 if `in_child` returns.
  template <class F>
  static child_t fork(F&& in_child) {
    child_t child;
    const pid_t pid = ::fork();
    if (pid == 0) {
      in_child();
      ::_exit(127);
    }
    if (pid < 0) child.error_ = errno;
    else child.pid_ = pid;
    return child;
  }

  ~child_t() { stop(); }
  child_t(const child_t&) = delete;
  child_t& operator=(const child_t&) = delete;
  child_t(child_t&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), error_(other.error_), status_(std::exchange(other.status_, std::nullopt)) {}
  // Ends the child this one held before it takes the other's.
  child_t& operator=(child_t&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
      error_ = other.error_;
      status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
  }

  pid_t pid() const { return pid_; }  // -1 when nothing runs
  int error() const { return error_; }  // the errno of a start that failed, else 0

  // Whether it still runs; one that ended is reaped here.
  bool running() {
    reap(WNOHANG);
    return pid_ > 0;
  }

  // Sends the signal to the running child; false, and no call at all, when none runs.
  bool signal(int number) { return running() && ::kill(pid_, number) == 0; }

  // Its wait status once it ended within the time (reaped), else nothing.
  std::optional<int> wait_for(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (running()) {
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

  // Waits for it to end and reaps it: its wait status, or -1 when none ran.
  int wait() {
    reap(0);
    return status_.value_or(-1);
  }

  // Ends it: `number` first, SIGKILL after `grace` when it is still there, then reaped. Its wait
  // status, or -1 when none ran.
  int stop(int number = SIGKILL, std::chrono::milliseconds grace = std::chrono::milliseconds(0)) {
    if (!running()) return -1;
    if (number != SIGKILL) {
      signal(number);
      if (wait_for(grace)) return status_.value_or(-1);
    }
    signal(SIGKILL);
    return wait();
  }

  // The wait status of the child it reaped, while it holds no other.
  std::optional<int> status() const { return status_; }

  // A wait status as a shell gives it: the exit code, or 128 + the signal that ended it.
  static int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

  // The caller's environment with `changes` made in order ("NAME=value" sets, "NAME" removes; a
  // later change of a name replaces an earlier one).
  static std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
      const std::string name = name_of(change);
      std::erase_if(env, [&](const std::string& entry) { return name_of(entry) == name; });
      if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
  }

private:
  // waitpid on our own pid only; ECHILD means another waiter took it, so it is dropped unsignalled.
  void reap(int options) {
    if (pid_ <= 0) return;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
    }
    if (got == 0) return;
    status_ = got == pid_ ? std::optional<int>(status) : std::nullopt;
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int error_ = 0;
  std::optional<int> status_;
};

}  // namespace plat::testkit
