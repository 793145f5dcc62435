// Child processes. Each child has a reaper thread that waits for it and signals its handles; the
// pid is reaped only under the object's lock, so TerminateProcess never signals a reused pid.
#include "process_fd.h"

#include "plat/base.h"
#include "plat/process.h"
#include "plat/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace plat {

namespace {

class process_object_t : public waitable_t {
public:
  explicit process_object_t(pid_t pid) : pid_(pid) {}

  acquire_t try_acquire() override {
    if (watched_by_poll_ && !done_.load()) poll();
    return done_.load() ? acquire_t::yes : acquire_t::no;
  }
  bool polled() const override { return watched_by_poll_; }

  // The reaper thread's body: waits for the child to end, then reaps it under the lock.
  void reap() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      settle(status);
    }
    kernel_signal();
  }

  // Without a reaper thread (none could be started), waits look at the child themselves.
  void watch_by_poll() { watched_by_poll_ = true; }

  void poll() {
    std::lock_guard<std::mutex> guard(lock_);
    int status = 0;
    if (!done_ && waitpid(pid_, &status, WNOHANG) == pid_) settle(status);
  }

  bool terminate(UINT code) {
    std::lock_guard<std::mutex> guard(lock_);
    if (done_) return false;
    if (!terminated_) {
      terminated_ = true;
      terminate_code_ = code;
    }
    kill(pid_, SIGKILL);
    return true;
  }

  DWORD exit_code() {
    if (watched_by_poll_) poll();
    std::lock_guard<std::mutex> guard(lock_);
    return done_ ? exit_code_ : STILL_ACTIVE;
  }
  pid_t pid() const { return pid_; }

private:
  void settle(int status) {
    if (terminated_) {
      exit_code_ = terminate_code_;
    } else if (WIFEXITED(status)) {
      exit_code_ = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      exit_code_ = 128u + static_cast<DWORD>(WTERMSIG(status));
    } else {
      exit_code_ = 255;
    }
    done_ = true;
  }

  bool watched_by_poll_ = false;
  const pid_t pid_;
  std::mutex lock_;
  std::atomic<bool> done_{false};
  bool terminated_ = false;
  DWORD terminate_code_ = 0;
  DWORD exit_code_ = STILL_ACTIVE;
};

// The child's primary thread: signalled with the process.
class primary_thread_t : public waitable_t {
public:
  explicit primary_thread_t(std::shared_ptr<process_object_t> process) : process_(std::move(process)) {}
  acquire_t try_acquire() override { return process_->try_acquire(); }

private:
  std::shared_ptr<process_object_t> process_;
};

bool ends_with_exe(const std::string& s) {
  return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// "name.exe" names the program "name" unless a file with the full name is there.
std::string program_path(std::string program) {
  if (ends_with_exe(program) && (program.find('/') == std::string::npos || !exists(program))) {
    std::string bare = program.substr(0, program.size() - 4);
    if (program.find('/') != std::string::npos ? exists(bare) : true) program = bare;
  }
  return program;
}

DWORD error_of_spawn(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// A Windows environment block: "name=value" strings, each ended by a NUL, the block by another.
std::vector<std::string> environment_of(const char* block) {
  std::vector<std::string> env;
  while (*block) {
    env.emplace_back(block);
    block += env.back().size() + 1;
  }
  return env;
}

int fd_of(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return -1;
  auto object = handle_lookup(h);
  auto* fd = dynamic_cast<fd_object_if*>(object.get());
  return fd ? fd->native_fd() : -1;
}

}  // namespace

}  // namespace plat

using namespace plat;

BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creation_flags, LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                    LPPROCESS_INFORMATION process_information) {
  std::vector<std::string> args = split_command_line(command_line ? command_line : "");
  if (args.empty() && application_name && *application_name) args.emplace_back(application_name);
  if (args.empty() || !process_information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A quote cannot stand in a program's name (nor in any Windows file name): a command line
  // quoting such a name would split differently from how it was built.
  if (application_name && std::strchr(application_name, '"')) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  const std::string program = program_path(application_name && *application_name ? application_name : args[0]);

  // The current directory is opened here and the child changes to it by descriptor: it starts in
  // the folder the path names now, as this process sees it ("/proc/self/fd/<n>" is this process's
  // descriptor n, a folder held open), not in whatever the path names by the time the child runs.
  unique_fd_t directory;
  if (current_directory && *current_directory) {
    directory.reset(::open(current_directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Above the standard three, which the child's own may replace.
    if (directory && directory.get() < 3) directory.reset(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 3));
    if (!directory) {
      SetLastError(error_of_spawn(errno));
      return FALSE;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory) posix_spawn_file_actions_addfchdir_np(&actions, directory.get());
  if (startup_info && (startup_info->dwFlags & STARTF_USESTDHANDLES)) {
    const HANDLE std_handles[3] = {startup_info->hStdInput, startup_info->hStdOutput, startup_info->hStdError};
    for (int i = 0; i < 3; ++i) {
      const int fd = fd_of(std_handles[i]);
      if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, i);
    }
  } else if (creation_flags & CREATE_NEW_CONSOLE) {
    // A console of its own: what the child writes does not land in this process's output.
    for (int i = 0; i < 3; ++i) posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i ? O_WRONLY : O_RDONLY, 0);
  }
  // Only the standard three reach the child, whatever the process left open without
  // close-on-exec (libraries included).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Signal dispositions and the mask start afresh: CreatePipe ignores SIGPIPE in this process, and
  // a thread may block signals that the child must see.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  if (environment) {
    env_strings = environment_of(static_cast<const char*>(environment));
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  const bool search = program.find('/') == std::string::npos;
  const int rc = (search ? posix_spawnp : posix_spawn)(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                                       environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    SetLastError(error_of_spawn(rc));
    return FALSE;
  }

  auto process = std::make_shared<process_object_t>(pid);
  try {
    std::thread([process] { process->reap(); }).detach();
  } catch (const std::system_error&) {
    process->watch_by_poll();
  }
  process_information->hProcess = handle_insert(process);
  process_information->hThread = handle_insert(std::make_shared<primary_thread_t>(process));
  process_information->dwProcessId = static_cast<DWORD>(pid);
  process_information->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  auto p = handle_get<process_object_t>(process);
  if (!p || !exit_code) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = p->exit_code();
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto p = handle_get<process_object_t>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!p->terminate(exit_code)) {
    SetLastError(ERROR_ACCESS_DENIED);  // it has already ended
    return FALSE;
  }
  return TRUE;
}

UINT WinExec(LPCSTR command_line, UINT) {
  if (!command_line) return 0;
  std::string copy = command_line;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, copy.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? 2 : e == ERROR_ACCESS_DENIED ? 5 : e == ERROR_BAD_EXE_FORMAT ? 11 : 0;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 33;
}

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++slashes;
    } else {
      if (c == '"') out.append(slashes + 1, '\\');
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, '\\');
  return out + "\"";
}

HINSTANCE shell_result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  const std::string op = operation ? operation : "";
  if (!(op.empty() || op == "open" || op == "edit" || op == "explore")) return shell_result(31);
  if (!file || !*file || std::strchr(file, '"')) return shell_result(2);  // no Windows file holds a quote
  const std::string target = file;
  struct stat st{};
  const bool present = ::stat(target.c_str(), &st) == 0;
  const bool url = target.find("://") != std::string::npos;
  if (!present && !url) return shell_result(2);

  std::string program;
  std::string line;
  if (present && S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0) {
    program = target;
    line = quoted(target);
    if (parameters && *parameters) line += std::string(" ") + parameters;
  } else {
    const char* opener = std::getenv("OX_SHELL_OPEN");
    program = opener && *opener ? opener : "xdg-open";
    line = quoted(program) + " " + quoted(target);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &si, &pi)) {
    const DWORD e = GetLastError();
    if (program == target) return shell_result(e == ERROR_ACCESS_DENIED ? 5 : e == ERROR_BAD_EXE_FORMAT ? 11 : 8);
    return shell_result(31);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return shell_result(42);
}
