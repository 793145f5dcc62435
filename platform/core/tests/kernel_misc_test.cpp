/*
 * Covers smaller kernel calls: critical sections, interlocked arithmetic, the module path and the
 * process list. The first three are tested within this process. The process test starts the helper
 * program, finds its id in the list, polls until its program name can be read, then ends it and
 * watches its handle become signalled.
 */
#include "kernel_fixture.h"

#include "plat/win32.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(critical_section, is_recursive_and_excludes_other_threads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  std::atomic<BOOL> other{TRUE};
  // The try has to come from another thread, since the owner would simply enter once more.
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other.load());
  // Two leaves pair with the Enter and the successful TryEnter; after only one, the next thread
  // would still be refused.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other.load());
  DeleteCriticalSection(&cs);
}

TEST(interlocked, operations_return_windows_values) {
  volatile LONG v = 5;
  // Increment and decrement give the new value, while exchange gives the old one.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0), 9);  // no exchange: gives the value found
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(v, 1);
}

TEST(module_file_name, names_the_program_and_cuts_to_the_buffer) {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(buffer, n), std::filesystem::canonical("/proc/self/exe").string());
  char small[4];
  // Four bytes hold three characters and the terminator, yet the return value is the buffer size,
  // 4, not the length 3.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(buffer, 3));
}

using process_status = kernel_fixture_t;

// The process list the way the single-instance check reads it: slot 0 is the idle process's 0.
std::vector<DWORD> process_ids() {
  std::vector<DWORD> ids(4096);
  DWORD bytes = 0;
  EXPECT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes));
  // The call reports bytes, not entries: 12 bytes would mean 3 ids.
  ids.resize(bytes / sizeof(DWORD));
  EXPECT_EQ(ids.at(0), 0u);
  return ids;
}

// Base name of a process's program, or "" when it cannot be read.
std::string program_of(DWORD id) {
  HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!p) return {};
  HMODULE module = nullptr;
  DWORD needed = 0;
  char base[MAX_PATH] = {};
  // There is room for one module handle only, and the first module is the program itself. On
  // failure base stays zeroed, which gives "".
  if (EnumProcessModules(p, &module, sizeof module, &needed)) GetModuleBaseNameA(p, module, base, MAX_PATH);
  CloseHandle(p);
  return base;
}

TEST_F(process_status, lists_processes_and_names_their_programs) {
  const std::string helper = OX_KERNEL_HELPER;
  const std::string base = std::filesystem::path(helper).filename();
  std::string line = "\"" + helper + "\" sleep 10000";
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const auto ids = process_ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), pi.dwProcessId), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
  // The child's program is readable once it has executed it (other test programs may run the same
  // helper at the same time, so only this child is looked at).
  std::string seen;
  // At most 500 tries with 5 ms sleeps, so a child that never shows its name fails the test
  // instead of hanging it.
  for (int i = 0; i < 500 && seen != base; ++i) {
    seen = program_of(pi.dwProcessId);
    if (seen != base) Sleep(5);
  }
  EXPECT_EQ(seen, base);
  HANDLE watcher = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId);
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(WaitForSingleObject(watcher, 0), WAIT_TIMEOUT);
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // The handle opened by id is signalled too, even after the creator's own handles are closed.
  EXPECT_EQ(WaitForSingleObject(watcher, 5000), WAIT_OBJECT_0);
  CloseHandle(watcher);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
}

}  // namespace
