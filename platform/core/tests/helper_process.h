// The kernel helper program (test_helper/kernel_helper.cpp) started as a child process, its
// standard output on a pipe when asked.
#pragma once

#include "plat/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string helper = OX_KERNEL_HELPER;

struct child_t {
  PROCESS_INFORMATION pi{};
  HANDLE out_read = nullptr;
  bool started = false;

  // Starts the helper with its standard output on a pipe when piped is set.
  child_t(const std::string& arguments, bool piped) {
    std::string line = "\"" + helper + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = 68;
    HANDLE out_write = nullptr;
    if (piped) {
      EXPECT_TRUE(CreatePipe(&out_read, &out_write, nullptr, 0));
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = out_write;
      si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    started = CreateProcessA(helper.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &si, &pi);
    if (out_write) CloseHandle(out_write);
  }
  ~child_t() {
    if (started) {
      WaitForSingleObject(pi.hProcess, 10000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    if (out_read) CloseHandle(out_read);
  }
  DWORD finish(DWORD wait_ms = 10000) {
    EXPECT_EQ(WaitForSingleObject(pi.hThread, wait_ms), WAIT_OBJECT_0);
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    return code;
  }
  std::string read_all() {
    std::string text;
    char buffer[256];
    DWORD n = 0;
    while (ReadFileLike(buffer, sizeof buffer, &n)) text.append(buffer, n);
    return text;
  }
  // ReadFile belongs to the file layer; the pipe end's own read is what it dispatches to.
  bool ReadFileLike(char* buffer, DWORD size, DWORD* n) {
    return plat::handle_lookup(out_read)->read(buffer, size, n) && *n > 0;
  }
};

}  // namespace
