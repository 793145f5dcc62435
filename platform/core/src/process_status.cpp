// Process status over procfs.
#include "plat/base.h"
#include "plat/process.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat {

namespace {

// A process that is not our child: its handle is signalled once it no longer exists.
class foreign_process_t : public waitable_t {
public:
  foreign_process_t(pid_t pid, std::string program) : pid_(pid), program_(std::move(program)) {}
  // Signal 0 delivers nothing and just tests the pid. A failure with EPERM means the process
  // exists but may not be signalled, so ESRCH alone counts as gone.
  acquire_t try_acquire() override { return kill(pid_, 0) != 0 && errno == ESRCH ? acquire_t::yes : acquire_t::no; }
  bool polled() const override { return true; }
  const std::string& program() const { return program_; }

private:
  pid_t pid_;
  std::string program_;
};

// The pseudo module that stands for a process's program in its module list.
HMODULE main_module() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000)); }

bool program_of(pid_t pid, std::string& program) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  // readlink writes no terminator, so the length comes from its result.
  program.assign(buffer, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  // Linux adds this suffix once the program's file has been unlinked. Cutting it turns
  // "/usr/bin/app (deleted)" back into "/usr/bin/app".
  if (program.size() > deleted.size() && program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
    program.resize(program.size() - deleted.size());
  return true;
}

}  // namespace

}  // namespace plat

using namespace plat;

BOOL EnumProcesses(DWORD* process_ids, DWORD bytes, DWORD* bytes_returned) {
  if (!process_ids || !bytes_returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Id 0 leads the list although /proc has no entry for it, and it is all that is left when /proc
  // cannot be opened.
  std::vector<DWORD> ids{0};
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const unsigned long id = std::strtoul(entry->d_name, &end, 10);
      // Takes just the names that are a number to their last character, which skips entries such
      // as "self" and "meminfo".
      if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(static_cast<DWORD>(id));
    }
    closedir(dir);
  }
  std::sort(ids.begin() + 1, ids.end());
  // A short buffer is no error: 10 bytes hold two ids, and bytes_returned says 8.
  const std::size_t fit = std::min<std::size_t>(ids.size(), bytes / sizeof(DWORD));
  std::copy_n(ids.begin(), fit, process_ids);
  *bytes_returned = static_cast<DWORD>(fit * sizeof(DWORD));
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
  const auto pid = static_cast<pid_t>(process_id);
  // kill reads zero and negative pids as process groups, so they are refused before it is called.
  // A process_id too large for pid_t turns negative and ends here too.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string program;
  if (!program_of(pid, program)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return handle_insert(std::make_shared<foreign_process_t>(pid, std::move(program)));
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytes_needed) {
  if (!handle_get<foreign_process_t>(process) || !bytes_needed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The list has one entry. A null or too small buffer is left alone, and bytes_needed still tells
  // the size to come back with.
  if (modules && bytes >= sizeof(HMODULE)) modules[0] = main_module();
  *bytes_needed = sizeof(HMODULE);
  return TRUE;
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR base_name, DWORD size) {
  auto p = handle_get<foreign_process_t>(process);
  // A null module means the program itself, the same as main_module().
  if (!p || (module && module != main_module()) || !base_name || size == 0) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::string& program = p->program();
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole text is kept.
  std::string name = program.substr(program.find_last_of('/') + 1);
  // Leaves room for the terminator: "server" with size 4 becomes "ser", and the result is 3.
  if (name.size() >= size) name.resize(size - 1);
  name.copy(base_name, name.size());
  base_name[name.size()] = '\0';
  return static_cast<DWORD>(name.size());
}
