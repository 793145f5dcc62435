/*
 * Gives the process fresh folders for its missing folder variables and arranges their removal. The
 * first call does all the work: it checks the environment, makes the folders, notes path and
 * process id in one shared record, and registers the exit handler that reads it.
 */
#include "scratch_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace test_main {

namespace {

struct scratch_t {
  std::string path;
  pid_t owner = 0;
};

scratch_t& scratch() {
  static auto* s = new scratch_t;  // still there for the exit handler, after static destruction
  return *s;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "test folders: %s: %s\n", what.c_str(), std::strerror(errno));
  // Ends at once, running no exit handlers or static destructors.
  std::_Exit(1);
}

bool unset(const char* name) {
  const char* value = std::getenv(name);
  return !value || !*value;
}

void remove_scratch() {
  const scratch_t& s = scratch();
  // A forked child inherits the record and the exit handler; without the process id check, its
  // exit would delete folders its parent still uses.
  if (s.path.empty() || ::getpid() != s.owner) return;
  std::error_code ignored;
  // A thread still writing meanwhile can fail a pass on a folder that is no longer empty.
  for (int pass = 0; pass < 3 && std::filesystem::exists(s.path, ignored); ++pass)
    std::filesystem::remove_all(s.path, ignored);
}

}  // namespace

std::string use_scratch_folders() {
  static const std::string made = [] {
    const struct {
      const char* name;
      const char* folder;
    } variables[] = {{"TMPDIR", "tmp"}, {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CONFIG_HOME", "config"},
                     {"XDG_DATA_HOME", "data"}};
    bool needed = false;
    for (const auto& v : variables) needed = needed || unset(v.name);
    if (!needed) return std::string();
    const char* temp = std::getenv("TMPDIR");
    // A relative TMPDIR gives way to /tmp as the base, yet stays set.
    const std::string base = temp && *temp == '/' ? temp : "/tmp";
    std::string path = base + "/ox-test-XXXXXX";
    if (!::mkdtemp(path.data())) fail("cannot make a scratch folder under " + base);
    scratch() = {path, ::getpid()};
    std::atexit(remove_scratch);
    for (const auto& v : variables) {
      // With TMPDIR=/t and only XDG_DATA_HOME unset, the one folder made inside /t/ox-test-XXXXXX
      // is data.
      if (!unset(v.name)) continue;
      const std::string folder = path + "/" + v.folder;
      if (::mkdir(folder.c_str(), 0700) != 0) fail("cannot make " + folder);
      ::setenv(v.name, folder.c_str(), 1);
    }
    return path;
  }();
  return made;
}

}  // namespace test_main
