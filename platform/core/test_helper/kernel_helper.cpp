// A small peer process for the kernel tests. Usage: kernel_helper <command> [arguments]
//   args ...               prints each argument on its own line
//   exit <code>            ends with the code
//   lines <n>              prints "line <i>" n times, flushing each, with a short pause
//   bytes <n> [ms]         writes n bytes 'x' in one write, then sleeps ms
//   sleep <ms>             sleeps
//   signal                 ends by SIGKILL sent to itself
//   event <name>           creates the named event, prints "existed" or "created", sets it
//   runtime <name>         with standard error on standard output: creates the named event, then
//                          prints the runtime folder
//   hold <name>            creates the named mutex, takes it, prints "owned", ends without release
//   hold_until <mutex> <held> <go> release|end
//                          creates the named mutex and takes it, sets the named event <held>,
//                          waits up to 20 s for the named event <go>, then releases it and ends
//                          with 0 (4 when the release fails), or ends at once holding it
//   wait <mutex> <ms>|forever
//                          creates the named mutex and waits for it up to ms; ends with what the
//                          wait gave (10 taken, 11 abandoned, 12 timed out, 13 failed), releasing
//                          what it took
//   contend <mutex> <mapping> <go> <rounds>
//                          counts itself ready in the named mapping, waits for the named event
//                          <go>, then takes and releases the mutex rounds times, counting in the
//                          mapping each time it finds another inside; ends with 0, or 2 when a
//                          wait did not take it
//   keep <name> <ms>       creates the named semaphore (1, 1) and holds it for ms
//   map <name> <text>      creates the named mapping (4096 bytes) and writes text at its start
//   registry <prefix> <n>  sets n values <prefix><i> under HKEY_CURRENT_USER\Software\Race
//   inherited              prints its open descriptors, then its ignored and blocked signal sets
//   load <name>            LoadLibraryA(name): ends with 0 when it loaded, 1 when not
//   pipe_create <name>     CreateNamedPipeA("\\.\pipe\<name>"): prints "created" or the error code
//   pipe_send <name> <m>.. opens the pipe and writes each argument as one message ("+<ms>" sleeps)
#include "plat/win32.h"
#include "plat/named_pipe.h"
#include "plat/change_notification.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string command = argv[1];
  auto arg = [&](int i) { return i < argc ? argv[i] : ""; };
  if (command == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (command == "exit") return std::atoi(arg(2));
  if (command == "lines") {
    for (int i = 0; i < std::atoi(arg(2)); ++i) {
      std::printf("line %d\n", i);
      std::fflush(stdout);
      usleep(2000);
    }
    return 0;
  }
  if (command == "bytes") {
    std::string text(static_cast<std::size_t>(std::atoi(arg(2))), 'x');
    if (write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 3;
    Sleep(static_cast<DWORD>(std::atoi(arg(3))));
    return 0;
  }
  if (command == "sleep") {
    Sleep(static_cast<DWORD>(std::atoi(arg(2))));
    return 0;
  }
  if (command == "signal") {
    kill(getpid(), SIGKILL);
    return 0;
  }
  if (command == "event") {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, arg(2));
    if (!e) return 2;
    std::printf("%s\n", GetLastError() == ERROR_ALREADY_EXISTS ? "existed" : "created");
    std::fflush(stdout);
    SetEvent(e);
    return 0;
  }
  if (command == "runtime") {
    dup2(1, 2);
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, arg(2));
    if (!e) return 2;
    std::printf("%s\n", plat::runtime_folder().c_str());
    return 0;
  }
  if (command == "hold") {
    HANDLE m = CreateMutexA(nullptr, FALSE, arg(2));
    if (!m || WaitForSingleObject(m, 5000) != WAIT_OBJECT_0) return 2;
    std::printf("owned\n");
    std::fflush(stdout);
    _exit(0);
  }
  if (command == "hold_until") {
    HANDLE m = CreateMutexA(nullptr, FALSE, arg(2));
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, arg(3)), go = CreateEventA(nullptr, TRUE, FALSE, arg(4));
    if (!m || !held || !go || WaitForSingleObject(m, 5000) != WAIT_OBJECT_0) return 2;
    SetEvent(held);
    if (WaitForSingleObject(go, 20000) != WAIT_OBJECT_0) return 3;
    if (std::strcmp(arg(5), "release") != 0) _exit(0);
    return ReleaseMutex(m) ? 0 : 4;
  }
  if (command == "wait") {
    HANDLE m = CreateMutexA(nullptr, FALSE, arg(2));
    if (!m) return 13;
    const DWORD ms = std::strcmp(arg(3), "forever") == 0 ? INFINITE : static_cast<DWORD>(std::atoi(arg(3)));
    switch (WaitForSingleObject(m, ms)) {
      case WAIT_OBJECT_0: return ReleaseMutex(m) ? 10 : 13;
      case WAIT_ABANDONED_0: return ReleaseMutex(m) ? 11 : 13;
      case WAIT_TIMEOUT: return 12;
      default: return 13;
    }
  }
  if (command == "contend") {
    struct tally_t {
      LONG ready, inside, overlaps, rounds;
    };
    HANDLE m = CreateMutexA(nullptr, FALSE, arg(2));
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(tally_t), arg(3));
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, arg(4));
    auto* tally = map ? static_cast<tally_t*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    if (!m || !tally || !go) return 2;
    InterlockedIncrement(&tally->ready);
    if (WaitForSingleObject(go, 20000) != WAIT_OBJECT_0) return 2;
    for (int i = 0; i < std::atoi(arg(5)); ++i) {
      if (WaitForSingleObject(m, 20000) != WAIT_OBJECT_0) return 2;
      if (InterlockedIncrement(&tally->inside) != 1) InterlockedIncrement(&tally->overlaps);
      usleep(500);
      InterlockedDecrement(&tally->inside);
      InterlockedIncrement(&tally->rounds);
      if (!ReleaseMutex(m)) return 2;
    }
    return 0;
  }
  if (command == "keep") {
    HANDLE s = CreateSemaphoreA(nullptr, 1, 1, arg(2));
    if (!s) return 2;
    Sleep(static_cast<DWORD>(std::atoi(arg(3))));
    return 0;
  }
  if (command == "map") {
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, arg(2));
    if (!m) return 2;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!p) return 3;
    std::strncpy(p, arg(3), 4095);
    return existed ? 1 : 0;
  }
  if (command == "load") return LoadLibraryA(arg(2)) ? 0 : 1;
  if (command == "inherited") {
    // Probed one by one: reading /proc/self/fd would add a descriptor of its own.
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) != -1) std::printf("%d ", fd);
    std::printf("\n");
    std::FILE* status = std::fopen("/proc/self/status", "re");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
      if (!std::strncmp(line, "SigIgn:", 7) || !std::strncmp(line, "SigBlk:", 7)) std::fputs(line, stdout);
    if (status) std::fclose(status);
    return 0;
  }
  if (command == "registry") {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
      return 2;
    for (DWORD i = 0; i < static_cast<DWORD>(std::atoi(arg(3))); ++i) {
      const std::string name = arg(2) + std::to_string(i);
      if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i)) return 3;
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "pipe_create") {
    const std::string name = std::string("\\\\.\\pipe\\") + arg(2);
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 1056, 1056, 1000, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      std::printf("%lu\n", static_cast<unsigned long>(GetLastError()));
    } else {
      std::printf("created\n");
      CloseHandle(pipe);
    }
    std::fflush(stdout);  // a sanitizer's exit report must not lose the answer
    return 0;
  }
  if (command == "pipe_send") {
    const std::string name = std::string("\\\\.\\pipe\\") + arg(2);
    HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 2;
    for (int i = 3; i < argc; ++i) {
      if (argv[i][0] == '+') {
        Sleep(static_cast<DWORD>(std::atoi(argv[i] + 1)));
        continue;
      }
      DWORD done = 0;
      if (!WriteFile(pipe, argv[i], static_cast<DWORD>(std::strlen(argv[i])), &done, nullptr)) return 3;
    }
    CloseHandle(pipe);
    return 0;
  }
  return 64;
}
