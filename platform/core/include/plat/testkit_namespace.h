// A command started in a pid namespace of its own, as sandboxed launchers start programs: `unshare`
// with /proc of the new namespace, a shell as its pid 1 and the command as its pid 2 (inside a user
// namespace that keeps the user's ids for a user other than root, as scripts/test-contained does).
// The namespace ends with the `unshare` process, which is the caller's child. Header-only in the
// core, beside the test kit's child processes.
#pragma once

#include "plat/testkit_child.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat::testkit {

struct pid_namespace_t {
  // The words before the command's own (its program first), empty where no namespace may be made.
  std::vector<std::string> prefix;
  std::string why_not;  // why none may be made here
  explicit operator bool() const { return !prefix.empty(); }
  std::vector<std::string> words(const std::vector<std::string>& command) const {
    std::vector<std::string> all = prefix;
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
};

// The way in, tried once with `true`.
inline pid_namespace_t pid_namespace() {
  pid_namespace_t out;
  std::string unshare;
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; unshare.empty() && from <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', from), folders.size());
    const std::string candidate = folders.substr(from, colon - from) + "/unshare";
    if (colon > from && ::access(candidate.c_str(), X_OK) == 0) unshare = candidate;
    from = colon + 1;
  }
  if (unshare.empty()) {
    out.why_not = "no unshare on the PATH";
    return out;
  }
  std::vector<std::string> prefix{unshare};
  if (::geteuid() != 0)
    prefix.insert(prefix.end(), {"--user", "--map-user=" + std::to_string(::geteuid()),
                                 "--map-group=" + std::to_string(::getegid())});
  // The shell waits for the command (it runs no command as its last one), so the command is pid 2.
  prefix.insert(prefix.end(), {"--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c", "\"$0\" \"$@\"; exit $?"});
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> probe = prefix;
  probe.push_back("true");
  const int status = child_t(spawn_t{probe, {}, null, null, null}).wait();
  if (null >= 0) ::close(null);
  if (status != 0) {
    out.why_not = "'" + prefix[0] + " --pid --fork --mount-proc' is refused here";
    return out;
  }
  out.prefix = std::move(prefix);
  return out;
}

}  // namespace plat::testkit
