// keldad's pid file: taken only from the user's private runtime folder, used only when it is a
// 0600 file of this user, and "-k" signals only a keldad of this user. Each attack plants a pid
// file naming a process of ours that is not keldad, holds its lock as a running daemon would, and
// checks that the process lives on. And the daemons' lifetime: they serve whatever their parent's
// pid and end with that parent.
#include "needs_root.h"
#include "plat/testkit_child.h"
#include "plat/testkit_env.h"
#include "plat/unique_fd.h"
#include "sim/sim_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using plat::testkit::child_t;
using plat::testkit::spawn_t;

int keldad(const std::vector<std::string>& args) {
  std::vector<std::string> all = {KELDAD};
  all.insert(all.end(), args.begin(), args.end());
  const int status = child_t(spawn_t{all}).wait();
  return status < 0 ? -1 : child_t::exit_code(status);
}

class keldad_pid_file : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "keldad_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    runtime = root / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env.set("XDG_RUNTIME_DIR", runtime).set("TMPDIR", root);
    victim = child_t(spawn_t{{"sleep", "60"}, {}, -1, -1, -1, true});
    ASSERT_TRUE(victim.running()) << std::strerror(victim.error());
  }
  void TearDown() override {
    lock.reset();
    victim.stop();
    env.restore();
    if (!root.empty()) fs::remove_all(root);
  }

  // A pid file naming the victim, its lock held as by a running daemon.
  void plant(const fs::path& folder, mode_t mode) {
    const fs::path path = folder / ("keldad." + port + ".pid");
    lock.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(lock);
    ASSERT_EQ(fchmod(lock.get(), mode), 0);
    const std::string text = std::to_string(victim.pid()) + "\n";
    ASSERT_EQ(write(lock.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  }

  fs::path root, runtime;
  plat::testkit::environment_t env;
  const std::string port = "47321";
  child_t victim;
  plat::unique_fd_t lock;
};

TEST_F(keldad_pid_file, a_process_that_is_not_keldad_is_never_stopped) {
  plant(runtime, 0600);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(victim.running());
}

TEST_F(keldad_pid_file, a_pid_file_others_may_write_is_not_used) {
  plant(runtime, 0666);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(victim.running());
  // Nor does a daemon take it over.
  EXPECT_EQ(keldad({"-d", "--port", port, "--max-seconds", "5"}), 3);
}

TEST_F(keldad_pid_file, a_runtime_folder_others_may_enter_is_not_used) {
  fs::permissions(runtime, fs::perms::all);
  plant(runtime, 0600);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(victim.running());
}

// Giving a file to another user needs root: a CTest entry of its own (keldad_two_users).
class keldad_pid_file_two_users : public keldad_pid_file {
 protected:
  void SetUp() override {
    OX_REQUIRE_ROOT("giving the pid file to the user nobody needs root");
    keldad_pid_file::SetUp();
  }
};

TEST_F(keldad_pid_file_two_users, a_pid_file_of_another_user_is_not_used) {
  plant(runtime, 0600);
  ASSERT_EQ(fchown(lock.get(), 65534, 65534), 0);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(victim.running());
}

TEST_F(keldad_pid_file, its_own_daemon_still_stops) {
  sim::sim_process_t daemon({"-d", "--max-seconds", "60"}, KELDAD);
  const std::string own = std::to_string(daemon.port());
  struct stat s {};
  ASSERT_EQ(stat((runtime / ("keldad." + own + ".pid")).c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0600u);
  EXPECT_EQ(keldad({"-k", "--port", own}), 0);
  EXPECT_NE(daemon.wait_exit(2000), -1);
}

// A port another program listens on: the daemon says so, in those words, and leaves without a
// pid file.
TEST_F(keldad_pid_file, a_port_another_program_holds_is_named_as_taken) {
  const plat::unique_fd_t held(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(held);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(held.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(held.get(), 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(held.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string taken = std::to_string(ntohs(address.sin_port));

  const fs::path said = root / "said.txt";
  const plat::unique_fd_t out(open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(out);
  const int status = child_t(spawn_t{{KELDAD, "-d", "--port", taken, "--max-seconds", "30"}, {}, -1, out.get(), out.get()}).wait();
  EXPECT_EQ(child_t::exit_code(status), 1);
  std::ifstream in(said);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("keldad: port " + taken + " is taken by another program; not serving there\n"), std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(runtime / ("keldad." + taken + ".pid")));
}

// The two ends of a pipe, closed when it goes.
struct pipe_t : plat::pipe_ends_t {
  pipe_t() : plat::pipe_ends_t(plat::make_pipe()) { EXPECT_TRUE(read && write); }
};

bool has_line(const std::string& text, const std::string& prefix) {
  return text.starts_with(prefix) || text.find("\n" + prefix) != std::string::npos;
}

// Reads the pipe into `text` until `done(text, ended)` holds (`ended`: the pipe's writers are all
// gone); false when the time runs out first or the pipe ended without it.
template <class F>
bool read_until(int fd, F&& done, std::chrono::seconds time, std::string& text) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (bool ended = false;;) {
    if (done(text, ended)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (ended || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) ended = true;
    else text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A shell behind `prefix` running `script`, in which "$0" "$@" is the daemon; its input and output
// are pipes.
struct shell_t {
  shell_t(std::vector<std::string> prefix, const char* script, const std::vector<std::string>& daemon) {
    prefix.insert(prefix.end(), {"sh", "-c", script});
    prefix.insert(prefix.end(), daemon.begin(), daemon.end());
    process = child_t(spawn_t{prefix, {}, input.read.get(), output.write.get(), -1, true});
    input.read.reset();
    output.write.reset();
  }
  // Until keldad says it serves, or can say no more.
  bool served() {
    read_until(output.read.get(), [](const std::string& t, bool ended) { return ended || has_line(t, "ready ") || has_line(t, "ended "); },
               std::chrono::seconds(60), text);
    return has_line(text, "ready ");
  }
  // Until every process that holds the output (the shell, keldad) has ended.
  bool all_ended() {
    return read_until(output.read.get(), [](const std::string&, bool ended) { return ended; }, std::chrono::seconds(30), text);
  }

  pipe_t input, output;
  child_t process;
  std::string text;
};

using keldad_parent = keldad_pid_file;

// The daemons that end with the process that started them: keldad, and the control server's
// stand-in, which shares that start-up.
const std::vector<std::vector<std::string>> daemons = {{KELDAD, "-d", "--port", "0", "--max-seconds", "60"},
                                                       {CONTROL_SERVER_SIM, "--port", "0", "--max-seconds", "60"}};

// Started in the background by a shell that waits for its input to end, each serves, and ends
// once that shell has ended.
TEST_F(keldad_parent, serves_under_a_shell_and_ends_with_it) {
  for (const std::vector<std::string>& daemon : daemons) {
    SCOPED_TRACE(daemon[0]);
    shell_t shell({}, "\"$0\" \"$@\" & read line", daemon);
    ASSERT_GT(shell.process.pid(), 0) << std::strerror(shell.process.error());
    EXPECT_TRUE(shell.served()) << shell.text;
    shell.input.write.reset();
    EXPECT_TRUE(shell.all_ended()) << "it outlived its parent";
    EXPECT_TRUE(shell.process.wait_for(std::chrono::seconds(30)));
  }
}

// A starter that ends before keldad could look at its parent (a reaper by then, which would keep
// it serving): named with --parent, it ends keldad at once, without a word.
TEST_F(keldad_parent, ends_at_once_when_the_process_that_started_it_is_gone) {
  // The shell ends at once; keldad starts a second later, from the shell's child.
  shell_t shell({}, "(sleep 1; exec \"$0\" \"$@\" --parent $$ 2>&1) &",
                {KELDAD, "-d", "--port", "0", "--max-seconds", "60"});
  ASSERT_GT(shell.process.pid(), 0) << std::strerror(shell.process.error());
  EXPECT_TRUE(shell.all_ended()) << "it outlived the process that started it: " << shell.text;
  EXPECT_EQ(shell.text, "");
}

// In a container the process that starts them may be pid 1 (the container's init); they serve there.
TEST_F(keldad_parent, serves_under_pid_1) {
  const std::vector<std::vector<std::string>> ways = {
      {"unshare", "--pid", "--fork", "--kill-child"},
      {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--kill-child"}};
  for (const std::vector<std::string>& way : ways) {
    std::vector<std::string> probe = way;
    probe.push_back("true");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int status = child_t(spawn_t{probe, {}, -1, null, null, true}).wait();
    close(null);
    if (status != 0) continue;
    for (const std::vector<std::string>& daemon : daemons) {
      SCOPED_TRACE(daemon[0]);
      // The shell is pid 1 of the new namespace and the daemon its child; ending the shell ends both.
      shell_t shell(way, "\"$0\" \"$@\"; echo \"ended $?\"", daemon);
      ASSERT_GT(shell.process.pid(), 0) << std::strerror(shell.process.error());
      EXPECT_TRUE(shell.served()) << shell.text;
      shell.process.stop();
      EXPECT_TRUE(shell.all_ended());
    }
    return;
  }
  if (plat::testkit::contained_required())
    FAIL() << "unshare cannot make a pid namespace here, and OX_REQUIRE_CONTAINED requires one";
  GTEST_SKIP() << "unshare cannot make a pid namespace here (OX_REQUIRE_CONTAINED=1 requires one)";
}

// However the daemon ends, it leaves neither its pid file nor a runtime folder made for it alone
// (the one it makes when the shared fallback name is someone else's).
TEST_F(keldad_pid_file, ends_every_way_leaving_no_pid_file_or_own_folder) {
  enum class way_t { stop_command, time_limit, interrupt, terminate };
  const std::pair<const char*, way_t> ways[] = {{"-k", way_t::stop_command},
                                                {"--max-seconds", way_t::time_limit},
                                                {"SIGINT", way_t::interrupt},
                                                {"SIGTERM", way_t::terminate}};
  const std::string shared = "ox-runtime-" + std::to_string(geteuid());
  // The folders of root made for one process alone.
  auto own_folders = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().filename().string().starts_with(shared + "-")) found.push_back(entry.path());
    return found;
  };
  for (const bool own : {false, true}) {
    if (own) {
      env.unset("XDG_RUNTIME_DIR");
      fs::create_directories(root / shared);
      fs::permissions(root / shared, fs::perms::all);  // open to others: each daemon makes its own
    }
    for (const auto& [what, way] : ways) {
      if (own && way == way_t::stop_command) continue;  // "-k" has a folder of its own too: it finds no daemon
      SCOPED_TRACE(std::string(what) + (own ? ", a runtime folder of its own" : ", the user's runtime folder"));
      {
        sim::sim_process_t daemon({"-d", "--max-seconds", way == way_t::time_limit ? "1" : "60"}, KELDAD);
        const std::string served = std::to_string(daemon.port());
        const std::vector<std::string> made = own_folders();
        ASSERT_EQ(made.size(), own ? 1u : 0u);
        const fs::path pid_file = (own ? fs::path(made[0]) : runtime) / ("keldad." + served + ".pid");
        EXPECT_TRUE(fs::exists(pid_file)) << pid_file;
        switch (way) {
          case way_t::stop_command: EXPECT_EQ(keldad({"-k", "--port", served}), 0); break;
          case way_t::time_limit: break;
          case way_t::interrupt: EXPECT_TRUE(daemon.signal(SIGINT)); break;
          case way_t::terminate: EXPECT_TRUE(daemon.signal(SIGTERM)); break;
        }
        EXPECT_NE(daemon.wait_exit(30000), -1) << "it did not end";
        EXPECT_FALSE(fs::exists(pid_file)) << pid_file;
      }
      EXPECT_TRUE(own_folders().empty());
      EXPECT_TRUE(fs::is_empty(runtime));
    }
  }
}

}  // namespace
