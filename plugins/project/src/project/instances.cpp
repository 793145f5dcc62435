// Running instances of the application and the start of a further one.
#include "project/folders.h"

#include "ox/exception.h"
#include "plat/dll.h"
#include "plat/handle_table.h"
#include "plat/kernel.h"
#include "plat/process.h"
#include "plat/window.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace project {
namespace {

// Counts processes by name, looks for another process's visible window, and starts a further
// instance. build_arguments turns the event's environment into the command line, which
// launch_new_instance stores under "args" before it executes the launch. A hashword is passed by
// file: write_hash_file puts it in the runtime folder, the command line carries the path, and
// take_hash_file reads the file and unlinks it. The two must agree on the folder and the "hash-"
// prefix.
bool same_name(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// The process's first module's base name, or empty when it cannot be read.
std::string program_of(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!process) return {};
  std::string name;
  HMODULE module = nullptr;
  DWORD needed = 0;
  if (EnumProcessModules(process, &module, sizeof module, &needed)) {
    char buffer[MAX_PATH + 1] = {};
    if (GetModuleBaseNameA(process, module, buffer, MAX_PATH)) name = buffer;
  }
  CloseHandle(process);
  return name;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A value inside a quoted argument cannot close the quote.
void check_quotable(const std::string& what, const std::string& text) {
  if (text.find('"') != std::string::npos)
    throw ox::exception_t(what + " holds a double quote: " + text);
}

std::string write_hash_file(const std::string& hash) {
  std::string path = plat::runtime_folder();
  if (path.empty() || path.back() != '/') path += '/';
  path += "hash-XXXXXX";
  const int fd = ::mkstemp(path.data());  // 0600, a fresh name
  if (fd < 0) throw ox::exception_t(std::string("cannot write the hash file: ") + std::strerror(errno));
  // A short write counts as a failure too, and the file is then removed so that no partial hash
  // stays.
  const bool ok = ::write(fd, hash.data(), hash.size()) == static_cast<ssize_t>(hash.size());
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    throw ox::exception_t("cannot write the hash file");
  }
  return path;
}

}  // namespace

int count_processes_named(const std::string& name) {
  std::vector<DWORD> ids(1024);
  DWORD bytes = 0;
  for (;;) {
    const DWORD size = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    if (!EnumProcesses(ids.data(), size, &bytes)) return 0;
    // A full buffer may mean that ids were left out, so it doubles and asks again: 1024 ids are
    // 4096 bytes, and an answer of 4096 leads to a second try with 2048 ids.
    if (bytes < size) break;
    ids.resize(ids.size() * 2);
  }
  const std::size_t count = bytes / sizeof(DWORD);
  int found = 0;
  // The first slot is passed over and a zero id ends the walk.
  for (std::size_t i = 1; i < count && ids[i] != 0; ++i) {
    const std::string program = program_of(ids[i]);
    if (program.empty()) continue;
    // The name asked for may lack the extension: "tool" finds both "tool" and "TOOL.EXE", but
    // "tool.exe" does not find "tool".
    if (same_name(name, program) || same_name(name + ".exe", program)) ++found;
  }
  return found;
}

int count_running_instances() {
  char buffer[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer - 1);
  std::string path(buffer, length);
  return count_processes_named(path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1));
}

bool another_instance_shows(HWND own_frame) {
  char name[256] = {};
  if (!own_frame || GetClassNameA(own_frame, name, sizeof name) <= 0) return false;
  // Each call goes on after the window found last. Windows of this process and hidden ones do not
  // count.
  for (HWND other = FindWindowExA(nullptr, nullptr, name, nullptr); other;
       other = FindWindowExA(nullptr, other, name, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(other, &process);
    if (process != static_cast<DWORD>(::getpid()) && IsWindowVisible(other)) return true;
  }
  return false;
}

std::string personality_argument(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  return " /personality=" + application->get_environment()->get("personality", "");
}

namespace {

// Sets hash_file once a file has been written, so that the caller can remove it if the launch
// fails. The quote checks come before that write, so a refused value leaves no file behind.
std::string build_arguments(kiv::event_if* event, const std::string& path, std::string& hash_file) {
  if (path.empty()) return personality_argument(event);
  auto value = [event](const char* key) {
    const auto it = event->environment.find(key);
    return it == event->environment.end() ? std::string() : it->second;
  };
  check_quotable("path", path);
  // Each prefix ends inside an open quote, which the return closes after the path. Later choices
  // replace earlier ones: a project name overrides template_mode, and connect overrides both.
  std::string prefix = value("template_mode") == "true" ? "/template=\"" : "/open=\"";
  const std::string name = value("override_project_name");
  if (!name.empty()) {
    check_quotable("project name", name);
    prefix = "/project_name=" + quoted(name) + " /open_temp=\"";
  }
  if (value("connect") == "true") {
    prefix.clear();
    const std::string user = value("username");
    if (!user.empty()) {
      check_quotable("user name", user);
      prefix += "/user=" + quoted(user) + " ";
    }
    const std::string hash = value("hashword");
    if (!hash.empty()) {
      hash_file = write_hash_file(hash);
      prefix += "/hash_file=" + quoted(hash_file) + " ";
    }
    prefix += "/connect=\"";
  }
  return prefix + path + "\" " + personality_argument(event);
}

}  // namespace

std::string new_instance_arguments(kiv::event_if* event, const std::string& path) {
  std::string hash_file;
  return build_arguments(event, path, hash_file);
}

void launch_new_instance(kiv::event_if* event, const std::string& path) {
  std::string hash_file;
  event->environment["args"] = build_arguments(event, path, hash_file);
  try {
    event->execute("@KIV:launch_instance");
  } catch (...) {
    // After a failed launch nobody is left to take the file; after a successful one it stays for
    // take_hash_file.
    if (!hash_file.empty()) ::unlink(hash_file.c_str());
    throw;
  }
}

std::string take_hash_file(const std::string& path) {
  std::string folder = plat::runtime_folder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::size_t slash = path.find_last_of('/');
  // The text up to the last slash must equal the folder, so a path with a further subfolder or an
  // added ".." does not match.
  if (slash == std::string::npos || path.substr(0, slash + 1) != folder ||
      path.compare(slash + 1, 5, "hash-") != 0)
    throw ox::exception_t("hash file outside the runtime folder refused: " + path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw ox::exception_t("cannot read the hash file " + path);
  struct stat st {};
  std::string hash;
  // Checked on the open descriptor, so the file examined is the one read. Mode 0600 passes, 0640
  // does not (0640 & 077 is 040).
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      st.st_size < 4096) {
    hash.resize(static_cast<std::size_t>(st.st_size));
    // A short read gives an empty hash, not an exception, and the unlink below still follows.
    if (::read(fd, hash.data(), hash.size()) != static_cast<ssize_t>(hash.size())) hash.clear();
  } else {
    ::close(fd);
    throw ox::exception_t("hash file refused: " + path);
  }
  ::close(fd);
  ::unlink(path.c_str());
  return hash;
}

}  // namespace project
