// Every fuzz program (libFuzzer's, or the suite's replay) works inside a folder of its own: before
// anything else runs, TMPDIR and the XDG folders point into a new folder "<program>-XXXXXX" under
// $TMPDIR (or /tmp), whatever they were, so that no input reads or writes the user's folders (the
// window system's runtime folder, settings, the shared clipboard) and two runs at once share no
// file. The folder goes, with whatever the targets left in it (sessions kept to the end, scratch
// files), when the process that made it ends normally: a run of a set number of inputs or time, or
// a replay. A crash or a timeout leaves it for a look; its path is the program's first line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct folder_t {
  std::string path;
  pid_t owner = 0;
};

folder_t& folder() {
  static auto* f = new folder_t;  // still there for the exit handler, after static destruction
  return *f;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz folders: %s: %s\n", what.c_str(), std::strerror(errno));
  std::_Exit(1);
}

void remove_folder() {
  const folder_t& f = folder();
  if (f.path.empty() || ::getpid() != f.owner) return;  // not in a forked child
  std::error_code ignored;
  // A thread still writing meanwhile can fail a pass on a folder that is no longer empty.
  for (int pass = 0; pass < 3 && std::filesystem::exists(f.path, ignored); ++pass)
    std::filesystem::remove_all(f.path, ignored);
}

__attribute__((constructor(101))) void give_folders() {
  const char* temp = std::getenv("TMPDIR");
  const std::string base = temp && *temp == '/' ? temp : "/tmp";
  std::string path = base + "/" + program_invocation_short_name + "-XXXXXX";
  if (!::mkdtemp(path.data())) fail("cannot make a folder under " + base);
  folder() = {path, ::getpid()};
  std::atexit(remove_folder);
  const struct {
    const char* name;
    const char* sub;
  } variables[] = {{"TMPDIR", "tmp"},
                   {"XDG_RUNTIME_DIR", "runtime"},
                   {"XDG_CONFIG_HOME", "config"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CACHE_HOME", "cache"}};
  for (const auto& v : variables) {
    const std::string sub = path + "/" + v.sub;
    if (::mkdir(sub.c_str(), 0700) != 0) fail("cannot make " + sub);
    ::setenv(v.name, sub.c_str(), 1);
  }
  std::fprintf(stderr, "%s: files in %s\n", program_invocation_short_name, path.c_str());
}

}  // namespace
