// The per-user runtime folder, checked before anything is read or written there: the environment
// may name a folder of another user (a "sudo -E" run) and the fixed fallback name may be taken.
#include "plat/kernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The folders made for this process alone, per fixed name. They go when the process exits (not
// when a forked child does) or asks for it; a call after that gets the removed path and makes
// nothing.
struct own_folders_t {
  std::mutex lock;
  std::map<std::string, std::string> made;
  pid_t owner = ::getpid();
  bool gone = false;
};

own_folders_t& own_folders() {
  static auto* folders = new own_folders_t;  // outlives every other object's exit
  return *folders;
}

}  // namespace

void runtime_folder_remove_own() {
  own_folders_t& own = own_folders();
  std::lock_guard<std::mutex> guard(own.lock);
  if (::getpid() != own.owner) return;
  own.gone = true;
  for (const auto& [fixed, path] : own.made) {
    std::error_code ignored;
    if (private_folder(path)) std::filesystem::remove_all(path, ignored);
  }
}

std::string runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && private_folder(xdg)) return xdg;
  const std::string fixed = temp_root() + "/ox-runtime-" + std::to_string(::geteuid());
  if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    if (private_folder(fixed)) return fixed;
  }
  // The name is someone else's (or cannot be made): a folder of this process's own, made once
  // per fixed name and kept while the process lives.
  own_folders_t& own = own_folders();
  std::lock_guard<std::mutex> guard(own.lock);
  if (auto it = own.made.find(fixed); it != own.made.end() && (own.gone || private_folder(it->second)))
    return it->second;
  std::string pattern = fixed + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a private runtime folder under " + temp_root());
  if (own.made.empty()) std::atexit(runtime_folder_remove_own);
  own.made[fixed] = pattern;
  std::fprintf(stderr,
               "warning: %s belongs to another user or is open to others; this process uses %s alone, so "
               "what instances share (the single-open guard, the shared clipboard) is off\n",
               fixed.c_str(), pattern.c_str());
  return pattern;
}

}  // namespace plat
