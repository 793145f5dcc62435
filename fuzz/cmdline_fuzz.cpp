// Command lines: any argument quoted for a command line comes back unchanged from the split that
// starts a child process, and splitting arbitrary text never fails.
#include "ox/proc/process.h"
#include "plat/process.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)plat::split_command_line(text);

  // NUL separates the arguments; a command line cannot carry NUL itself.
  std::vector<std::string> args;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  args.push_back(current);

  std::string line = "prog ";
  for (const auto& a : args) line += ox::proc::quote_argument(a);
  const auto split = plat::split_command_line(line);
  if (split.size() != args.size() + 1 || split[0] != "prog") std::abort();
  for (std::size_t i = 0; i < args.size(); ++i)
    if (split[i + 1] != args[i]) std::abort();
  return 0;
}
