// The per-user runtime folder, checked before anything is read or written there: the environment
// may name a folder of another user (a "sudo -E" run) and the fixed fallback name may be taken.
#include "plat/kernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace plat {

namespace {

// A real folder (not a link) of the effective user, closed to group and others.
bool private_folder(const std::string& dir) {
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string temp_root() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = tmp && *tmp == '/' ? tmp : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::string runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && private_folder(xdg)) return xdg;
  const std::string fixed = temp_root() + "/ox-runtime-" + std::to_string(::geteuid());
  if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    if (private_folder(fixed)) return fixed;
  }
  // The name is someone else's (or cannot be made): a folder of this process's own, made once
  // per fixed name and kept.
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = made.find(fixed); it != made.end() && private_folder(it->second)) return it->second;
  std::string pattern = fixed + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a private runtime folder under " + temp_root());
  made[fixed] = pattern;
  return pattern;
}

}  // namespace plat
