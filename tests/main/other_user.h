// Acting as another user, for the cases that need root (needs_root.h): work done in a child
// process that became the user, a program of the build run by the user from copies, and a
// stranger's reader of a folder. Header-only beside needs_root.h; its includers link plat_core,
// whose test kit starts and reaps the children.
#pragma once

#include "plat/testkit_child.h"
#include "plat/unique_fd.h"

#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_main {

inline constexpr uid_t nobody = 65534;  // "nobody" where it has the name; any user without rights

// In a child process: becomes the user (its group of the same number, no other groups), with the
// usual file-creation mask. False when the system refuses.
inline bool become(uid_t user) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
    return false;
  ::umask(022);
  return true;
}

// Runs the work as the user in a child process of its own: what the work returned, the text of
// what it threw, and how the child ended when it did not exit with 0.
inline std::string as(uid_t user, const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
    ::close(pipe_fds[0]);
    std::string said = "could not become uid " + std::to_string(user);
    if (become(user)) {
      try {
        said = work();
      } catch (const std::exception& e) {
        said = std::string("exception: ") + e.what();
      }
    }
    (void)!::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  });
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  const int status = child.wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (ended with status " + std::to_string(status) + ")";
  return said;
}

// Starts the program as the user: forked, the descriptors given, the user become, then exec'd. A
// child that cannot become the user ends with 126, one whose program does not start with 127.
inline plat::testkit::child_t start_as(uid_t user, plat::testkit::spawn_t how) {
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<char*> argv;
  for (std::string& a : how.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = plat::testkit::child_t::environment_with(how.environment);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int fds[] = {how.in, how.out, how.err};
  return plat::testkit::child_t::fork([&] {
    for (int target = 0; target < 3; ++target)
      if (fds[target] >= 0 && ::dup2(fds[target], target) < 0) ::_exit(127);
    if (!become(user)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  });
}

// A home folder of the user's own under /tmp, which every user may enter (the suite's own
// temporary folder may be private), for programs of the build the user runs: the build folder may
// lie where only root may enter, so they run from copies, with copies of the project's shared
// libraries that this process loaded (those the programs run here link). Goes with all it holds.
class user_home_t {
public:
  explicit user_home_t(uid_t user) : user_(user) {
    std::string pattern = "/tmp/ox-user-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no home folder under /tmp");
    folder_ = pattern;
    if (::chown(folder_.c_str(), user, user) != 0) throw std::runtime_error("cannot give " + folder_.string() + " away");
    copies_ = folder_ / "program";
    std::filesystem::create_directory(copies_);
    std::filesystem::permissions(copies_, std::filesystem::perms(0755));
    std::vector<std::string> libraries;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
          const std::string name = info->dlpi_name ? info->dlpi_name : "";
          if (name.rfind("/", 0) == 0 && name.rfind("/usr/", 0) != 0 && name.rfind("/lib", 0) != 0)
            static_cast<std::vector<std::string>*>(out)->push_back(name);
          return 0;
        },
        &libraries);
    for (const std::string& library : libraries)
      std::filesystem::copy_file(library, copies_ / std::filesystem::path(library).filename());
  }
  ~user_home_t() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  user_home_t(const user_home_t&) = delete;
  user_home_t& operator=(const user_home_t&) = delete;

  uid_t user() const { return user_; }
  const std::filesystem::path& folder() const { return folder_; }

  // A copy of the program that the user may run: its path.
  std::string copy(const std::string& program) const {
    const std::filesystem::path to = copies_ / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }

  // The environment changes for a program the user runs here: the home as every folder of its
  // own, and the library copies.
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      env.push_back(std::string(name) + "=" + folder_.string());
    env.push_back("LD_LIBRARY_PATH=" + copies_.string());
    return env;
  }

private:
  uid_t user_;
  std::filesystem::path folder_, copies_;
};

// A reader of the user's (a stranger to the files it looks at), in a child process: at each look
// it opens every file in the folder that it may, and keeps it open; once the looks end it reads
// from the start whatever it holds and tells how many looks it made and, by name, how many bytes
// each file gave it. A file opened at any look gives what it holds once the looks end, so a save
// whose file a stranger could open at one of its steps shows as bytes.
class reader_t {
public:
  reader_t(const std::filesystem::path& folder, uid_t user) {
    int look[2], seen[2], told[2];
    if (::pipe(look) != 0 || ::pipe(seen) != 0 || ::pipe(told) != 0) return;
    child_ = plat::testkit::child_t::fork([&] {
      ::close(look[1]), ::close(seen[0]), ::close(told[0]);
      const std::string said = become(user) ? watch(folder, look[0], seen[1]) : "could not become the stranger";
      (void)!::write(told[1], said.data(), said.size());
      ::_exit(0);
    });
    ::close(look[0]), ::close(seen[1]), ::close(told[1]);
    look_.reset(look[1]), seen_.reset(seen[0]), told_.reset(told[0]);
  }
  // Returns once the reader has looked.
  void look() const {
    char c = 'l';
    if (::write(look_.get(), &c, 1) == 1) (void)!::read(seen_.get(), &c, 1);
  }
  // Ends the looks: "<n> looks\n", then "<name>: <bytes> bytes\n" for each file it held.
  std::string end() {
    look_.reset();
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(told_.get(), buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    child_.wait();
    return said;
  }

private:
  static std::string watch(const std::filesystem::path& folder, int look, int seen) {
    std::vector<std::pair<std::string, plat::unique_fd_t>> held;
    std::set<std::pair<dev_t, ino_t>> files;
    int looks = 0;
    for (char c; ::read(look, &c, 1) == 1; ++looks) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        plat::unique_fd_t fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd && ::fstat(fd.get(), &st) == 0 && files.insert({st.st_dev, st.st_ino}).second)
          held.emplace_back(entry.path().filename().string(), std::move(fd));
      }
      (void)!::write(seen, &c, 1);
    }
    std::string got = std::to_string(looks) + " looks\n";
    for (const auto& [name, fd] : held) {
      off_t bytes = 0;
      char buffer[65536];
      for (ssize_t n; (n = ::pread(fd.get(), buffer, sizeof buffer, bytes)) > 0;) bytes += n;
      got += name + ": " + std::to_string(bytes) + " bytes\n";
    }
    return got;
  }

  plat::testkit::child_t child_;
  plat::unique_fd_t look_, seen_, told_;
};

}  // namespace test_main
