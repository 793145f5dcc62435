// The test kit's child process and environment guard: a child is signalled only while it is ours
// and unreaped, ends with its object, and environment variables come back exactly as they were.
#include "plat/testkit_child.h"
#include "plat/testkit_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace tk = plat::testkit;
using namespace std::chrono_literals;

tk::child_t child_sleeping() { return tk::child_t(tk::spawn_t{{"/bin/sleep", "60"}}); }

// Whether the pid is still a child of ours that nobody reaped.
bool still_our_child(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// What the child printed on its standard output, read to its end.
std::string output_of(tk::spawn_t how, tk::child_t* out_child = nullptr) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "<pipe>";
  how.out = fds[1];
  tk::child_t child(std::move(how));
  ::close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  child.wait();
  if (out_child) *out_child = std::move(child);
  return text;
}

// The middle process of the orphaned-group case below (this program again): starts a child in the
// group asked for, stops it, lets the group's one tie to its session go, and says whether the child
// was hung up ('H') or lived on ('L').
int orphaned_group_peer(const char* group) {
  const auto fd_of = [](const char* name) { return std::atoi(std::getenv(name)); };
  const int go = fd_of("TESTKIT_GO_FD"), gone = fd_of("TESTKIT_GONE_FD"), report = fd_of("TESTKIT_REPORT_FD");
  tk::spawn_t how{{"/bin/sleep", "60"}};
  how.group = std::strcmp(group, "own") == 0 ? tk::group_t::own : tk::group_t::shared;
  ::signal(SIGHUP, SIG_DFL);  // the child's, as a test program has it
  tk::child_t child(std::move(how));
  ::signal(SIGHUP, SIG_IGN);  // this process is in the orphaned group too
  if (!child.signal(SIGSTOP)) return 2;
  const auto state = [&] {
    std::ifstream stat("/proc/" + std::to_string(child.pid()) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state;
  };
  for (int i = 0; i < 1000 && state() != "T"; ++i) ::usleep(10000);
  if (state() != "T") return 3;
  char byte = 0;
  if (::write(go, "g", 1) != 1 || ::read(gone, &byte, 1) != 1) return 4;
  // The tie has gone. A hang-up comes with SIGCONT, which takes the child out of its stop at once;
  // the SIGHUP ends it when it next runs. Still stopped: nothing came.
  char answer = 'L';
  if (state() != "T") {
    const std::optional<int> status = child.wait_for(std::chrono::seconds(30));
    answer = status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP ? 'H' : '?';
  }
  child.stop();
  return ::write(report, &answer, 1) == 1 ? 0 : 5;
}

const int orphaned_group_hook = [] {
  if (const char* group = std::getenv("TESTKIT_ORPHANED_GROUP")) ::_exit(orphaned_group_peer(group));
  return 0;
}();

// What happens to a stopped child of a test (the middle process M) when the test's group loses its
// one tie to its session (K, the group's leader, ends), as when whatever started the suite ends
// before it. L, a session of its own, keeps K tied while K lives and tells M once K is reaped.
char stopped_child_after_its_group_is_orphaned(const char* group) {
  int go[2], gone[2], report[2];
  if (::pipe(go) || ::pipe(gone) || ::pipe(report)) return 'p';
  std::vector<std::string> env = tk::child_t::environment_with(
      {std::string("TESTKIT_ORPHANED_GROUP=") + group, "TESTKIT_GO_FD=" + std::to_string(go[1]),
       "TESTKIT_GONE_FD=" + std::to_string(gone[0]), "TESTKIT_REPORT_FD=" + std::to_string(report[1])});
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  // Only async-signal-safe calls after the fork.
  tk::child_t l = tk::child_t::fork([&] {
    if (::setsid() < 0) ::_exit(2);
    const pid_t k = ::fork();
    if (k == 0) {
      ::setpgid(0, 0);
      if (::fork() == 0) {
        ::close(go[0]), ::close(gone[1]), ::close(report[0]);
        ::execve(self, argv, envp.data());
        ::_exit(127);
      }
      ::close(go[1]), ::close(gone[0]), ::close(gone[1]), ::close(report[0]), ::close(report[1]);
      char byte;
      (void)!::read(go[0], &byte, 1);  // M's child is stopped, or M ended
      ::_exit(0);
    }
    ::close(go[0]), ::close(go[1]), ::close(gone[0]), ::close(report[0]), ::close(report[1]);
    int status;
    while (k > 0 && ::waitpid(k, &status, 0) < 0 && errno == EINTR) {
    }
    (void)!::write(gone[1], "k", 1);
    ::_exit(0);
  });
  ::close(go[0]), ::close(go[1]), ::close(gone[0]), ::close(gone[1]), ::close(report[1]);
  char answer = 't';
  pollfd p{report[0], POLLIN, 0};
  if (::poll(&p, 1, 60000) == 1 && ::read(report[0], &answer, 1) != 1) answer = 'e';
  ::close(report[0]);
  l.wait();
  return answer;
}

// A child in its own group is not hung up when the group of the test that stopped it is orphaned;
// one in the test's group is, which shows that the case sets up what it claims.
TEST(testkit_child, a_stopped_child_in_its_own_group_outlives_the_orphaning_of_the_tests_group) {
  EXPECT_EQ(stopped_child_after_its_group_is_orphaned("shared"), 'H') << "the set-up orphans no group";
  EXPECT_EQ(stopped_child_after_its_group_is_orphaned("own"), 'L');
}

// Every way of holding no running child: nothing is signalled or waited for. Signal 0 would answer
// yes for a pid of 0 or -1 (a process group, every process: the witness is one of them).
TEST(testkit_child, holding_nothing_signals_and_waits_for_nothing) {
  tk::child_t witness = child_sleeping();
  const std::pair<const char*, std::function<tk::child_t()>> rows[] = {
      {"never started", [] { return tk::child_t(); }},
      {"failed to start", [] { return tk::child_t(tk::spawn_t{{"/nonexistent/program"}}); }},
      {"no program", [] { return tk::child_t(tk::spawn_t{}); }},
      {"ended and reaped",
       [] {
         tk::child_t c(tk::spawn_t{{"/bin/true"}});
         c.wait();
         return c;
       }},
      {"moved from",
       [] {
         tk::child_t c = child_sleeping();
         tk::child_t taken = std::move(c);
         return c;
       }},
  };
  for (auto& [name, make] : rows) {
    tk::child_t c = make();
    EXPECT_EQ(c.pid(), -1) << name;
    EXPECT_FALSE(c.running()) << name;
    EXPECT_FALSE(c.signal(0)) << name;
    EXPECT_EQ(c.wait(), c.status().value_or(-1)) << name;
    EXPECT_EQ(c.stop(), -1) << name;
  }
  EXPECT_EQ(tk::child_t(tk::spawn_t{{"/nonexistent/program"}}).error(), ENOENT);
}

TEST(testkit_child, signals_waits_for_and_reaps_its_child) {
  tk::child_t c = child_sleeping();
  const pid_t pid = c.pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(c.running());
  EXPECT_FALSE(c.wait_for(20ms));
  EXPECT_TRUE(c.signal(SIGTERM));
  const std::optional<int> status = c.wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(tk::child_t::exit_code(*status), 128 + SIGTERM);
  EXPECT_EQ(c.pid(), -1);
  EXPECT_FALSE(still_our_child(pid)) << "reaped";
  EXPECT_FALSE(c.signal(0));
  EXPECT_EQ(c.status(), status) << "its status stays";

  EXPECT_EQ(tk::child_t::exit_code(tk::child_t(tk::spawn_t{{"/bin/sh", "-c", "exit 3"}}).wait()), 3);
}

TEST(testkit_child, ends_and_reaps_its_child_when_it_goes) {
  pid_t pid = -1;
  {
    tk::child_t c = child_sleeping();
    pid = c.pid();
    ASSERT_TRUE(still_our_child(pid));
  }
  EXPECT_FALSE(still_our_child(pid));

  tk::child_t first = child_sleeping(), second = child_sleeping();
  const pid_t replaced = first.pid(), kept = second.pid();
  first = std::move(second);
  EXPECT_FALSE(still_our_child(replaced)) << "the child it held before ended";
  EXPECT_EQ(first.pid(), kept);
  EXPECT_TRUE(first.running());
}

// A child that ignores the first signal gets SIGKILL once the grace is over.
TEST(testkit_child, stop_kills_after_the_grace) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  tk::child_t stubborn(tk::spawn_t{{"/bin/sh", "-c", "trap '' TERM; echo; exec sleep 60"}, {}, -1, fds[1]});
  ::close(fds[1]);
  char line = 0;
  EXPECT_EQ(::read(fds[0], &line, 1), 1) << "past the trap, or SIGTERM would end the shell";
  ::close(fds[0]);
  const int status = stubborn.stop(SIGTERM, 200ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A child reaped behind its back is dropped, never signalled: its pid may be another's by now.
TEST(testkit_child, a_child_reaped_elsewhere_is_never_signalled) {
  tk::child_t c = child_sleeping();
  ASSERT_GT(c.pid(), 0);  // never kill() a pid of -1: that is every process
  ASSERT_EQ(::kill(c.pid(), SIGKILL), 0);
  ASSERT_EQ(::waitpid(c.pid(), nullptr, 0), c.pid());
  EXPECT_FALSE(c.signal(0));
  EXPECT_EQ(c.pid(), -1);
  EXPECT_FALSE(c.status());
}

// The environment as the program gets it, entry by entry (a shell would fold duplicates).
TEST(testkit_child, starts_with_the_environment_and_descriptors_asked_for) {
  plat::testkit::environment_t env;
  env.set("TESTKIT_CHILD_KEPT", "kept").set("TESTKIT_CHILD_GONE", "gone");
  tk::child_t c;
  std::string mine;
  std::istringstream lines(output_of(
      tk::spawn_t{{"env"}, {"TESTKIT_CHILD_GONE", "TESTKIT_CHILD_NEW=old", "TESTKIT_CHILD_NEW=new"}, -1, -1, -1, true}, &c));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("TESTKIT_CHILD_")) mine += line + "\n";
  EXPECT_EQ(mine, "TESTKIT_CHILD_KEPT=kept\nTESTKIT_CHILD_NEW=new\n");
  EXPECT_EQ(c.status(), 0);
}

TEST(testkit_child, a_forked_child_runs_the_set_up_it_is_given) {
  EXPECT_EQ(tk::child_t::exit_code(tk::child_t::fork([] { ::_exit(5); }).wait()), 5);
  EXPECT_EQ(tk::child_t::exit_code(tk::child_t::fork([] {}).wait()), 127) << "a set-up that returns ends the child";
}

// Variables come back as they were, an unset one unset (not empty), whatever was done meanwhile.
TEST(testkit_environment, puts_each_variable_back_as_it_was) {
  const char* const name = "TESTKIT_ENV_PROBE";
  struct row_t {
    const char* before;  // nullptr: unset
    std::function<void(plat::testkit::environment_t&)> change;
  };
  const row_t rows[] = {
      {nullptr, [&](auto& e) { e.set(name, "x"); }},
      {nullptr, [&](auto& e) { e.set(name, ""); }},
      {"old", [&](auto& e) { e.set(name, "x").set(name, "y"); }},
      {"old", [&](auto& e) { e.unset(name); }},
      {"old", [&](auto& e) { e.unset(name).set(name, "z"); }},
      {"", [&](auto& e) { e.unset(name); }},
  };
  for (const row_t& row : rows) {
    row.before ? ::setenv(name, row.before, 1) : ::unsetenv(name);
    {
      plat::testkit::environment_t env;
      row.change(env);
    }
    const char* after = std::getenv(name);
    if (row.before) EXPECT_STREQ(after, row.before);
    else EXPECT_EQ(after, nullptr) << "set to \"" << after << "\"";
  }
  ::unsetenv(name);
}

}  // namespace
