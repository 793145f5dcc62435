// Stand-in for the wall-panel program: opens the kiosk pipe as a client and writes the messages
// its arguments script, one a step, printing one line per step on standard output.
//
//   wall_panel_client [--pipe NAME] [--connect-ms N] STEP...
//
// Steps: LOAD=<name> | PING | DISC | CODE=<4 letters>[,<text>] (any code) | NOTERM (LOAD whose 260
// characters have no terminator) | SHORT=<n> | LONG=<n> (a message of n bytes, n != 264) |
// EMPTY (nothing written) | WAIT=<ms> | CLOSE (closes its end) | OPEN (opens the pipe again).
// <n>*STEP repeats a step n times (at most 100000), as fast as the pipe takes it.
// A write that fails prints "write failed <error>" and the script goes on.
// Exit: 0, 1 when the pipe cannot be opened within the connect time, 2 for a bad argument.
#include "plat/named_pipe.h"
#include "plat/win32.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint32_t code_of(const std::string& letters) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < 4 && i < letters.size(); ++i)
    code |= static_cast<std::uint32_t>(static_cast<unsigned char>(letters[i])) << (8 * i);
  return code;
}

std::string message(const std::string& letters, const std::string& text) {
  std::string bytes(264, '\0');
  const std::uint32_t code = code_of(letters);
  std::memcpy(bytes.data(), &code, 4);
  std::memcpy(bytes.data() + 4, text.data(), std::min<std::size_t>(text.size(), 260));
  return bytes;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

HANDLE open_pipe(const std::string& name, long connect_ms) {
  const std::string full = "\\\\.\\pipe\\" + name;
  for (long waited = 0;; waited += 20) {
    HANDLE h = CreateFileA(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (waited >= connect_ms) return INVALID_HANDLE_VALUE;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  std::string name = "quorin_vexa_kiosk";
  long connect_ms = 5000;
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pipe" && i + 1 < argc)
      name = argv[++i];
    else if (arg == "--connect-ms" && i + 1 < argc)
      connect_ms = std::atol(argv[++i]);
    else if (const std::size_t star = arg.find('*');
             star != std::string::npos && star > 0 && arg.find_first_not_of("0123456789") == star) {
      const long n = std::atol(arg.c_str());
      if (n > 100000) {
        say("bad step " + arg);
        return 2;
      }
      steps.insert(steps.end(), static_cast<std::size_t>(n), arg.substr(star + 1));
    } else
      steps.push_back(arg);
  }
  HANDLE pipe = open_pipe(name, connect_ms);
  if (pipe == INVALID_HANDLE_VALUE) {
    say("cannot open pipe");
    return 1;
  }
  say("connected");
  for (const std::string& step : steps) {
    std::string bytes;
    if (starts(step, "LOAD="))
      bytes = message("LOAD", step.substr(5));
    else if (step == "PING" || step == "DISC")
      bytes = message(step, "");
    else if (starts(step, "CODE=")) {
      const std::string rest = step.substr(5);
      const std::size_t comma = rest.find(',');
      bytes = message(rest.substr(0, comma), comma == std::string::npos ? "" : rest.substr(comma + 1));
    } else if (step == "NOTERM")
      bytes = message("LOAD", std::string(260, 'N'));
    else if (starts(step, "SHORT=") || starts(step, "LONG="))
      bytes = std::string(static_cast<std::size_t>(std::atol(step.c_str() + step.find('=') + 1)), 'x');
    else if (step == "EMPTY") {
      say("empty");
      continue;
    } else if (starts(step, "WAIT=")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(step.c_str() + 5)));
      say(step);
      continue;
    } else if (step == "CLOSE") {
      if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
      pipe = INVALID_HANDLE_VALUE;
      say("closed");
      continue;
    } else if (step == "OPEN") {
      if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
      pipe = open_pipe(name, connect_ms);
      say(pipe == INVALID_HANDLE_VALUE ? "cannot open pipe" : "connected");
      continue;
    } else {
      say("bad step " + step);
      return 2;
    }
    DWORD done = 0;
    if (pipe != INVALID_HANDLE_VALUE && WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr))
      say("sent " + step.substr(0, step.find('=')));
    else
      say("write failed " + std::to_string(pipe == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError()));
  }
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  return 0;
}
