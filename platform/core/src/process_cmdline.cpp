/*
 * Splits a command line into its arguments by the Windows quoting rules. One index walks the line
 * once, first over the program name and then argument by argument, and a blank line gives an empty
 * list.
 */
#include "plat/process.h"

namespace plat {

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t'; };

  while (i < n && blank(i)) ++i;
  if (i == n) return args;
  // The program name: quotes only group, backslashes are path separators.
  {
    std::string program;
    bool quoted = false;
    for (; i < n; ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && blank(i)) {
        break;
      } else {
        program += line[i];
      }
    }
    args.push_back(std::move(program));
  }

  for (;;) {
    while (i < n && blank(i)) ++i;
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(i))) {
      if (line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          // Backslashes before a quote pair up: three and a quote give one backslash and a literal
          // quote.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the next round, which toggles.
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes a doubled quote is one literal quote, and the quoting goes on.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // Pushed even when empty, so "" on the line still counts as an argument.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace plat
