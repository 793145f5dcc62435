// The preferences' mutex between instances started each in a pid namespace of its own, as sandboxed
// launchers start them: both are pid 2 there, and a save still waits for the mutex that the other
// holds.
#include "shell_fixture.h"

#include "pref/preferences.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"
#include "plat/testkit_namespace.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

namespace testkit = plat::testkit;

// A pipe whose ends are closed with it; neither end is inherited unless given as a standard one.
struct pipe_t {
  int read = -1, write = -1;
  pipe_t() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~pipe_t() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(std::exchange(read, -1));
  }
  void close_write() {
    if (write >= 0) ::close(std::exchange(write, -1));
  }
};

// The peer program as pid 2 of a namespace of its own, its standard input and output on pipes.
struct peer_t {
  pipe_t out, in;
  testkit::child_t child;
  peer_t(const testkit::pid_namespace_t& contained, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VARNU_CORE_PEER);
    child = testkit::child_t(testkit::spawn_t{contained.words(arguments), {}, in.read, out.write});
    out.close_write();
    in.close_read();
  }
  void say(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(in.write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line it writes, without its line end; "(none)" when none comes within 30 s.
  std::string line() {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c = 0;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out.read, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out.read, &c, 1) != 1) break;
      if (c == '\n') return text;
      text += c;
    }
    return "(none)";
  }
  int ended() {
    const auto status = child.wait_for(std::chrono::seconds(30));
    return status ? testkit::child_t::exit_code(*status) : -1;
  }
};

class pref_namespace_test : public shell_test::fixture_t {};

// One instance is about to save; another takes the preferences' mutex (as its save does). The
// save, bounded to 300 ms, gives up and writes nothing; once the other let go, it saves.
TEST_F(pref_namespace_test, a_save_waits_for_the_mutex_an_instance_in_another_pid_namespace_holds) {
  const testkit::pid_namespace_t contained = testkit::pid_namespace();
  if (!contained) {
    if (testkit::contained_required())
      FAIL() << contained.why_not << ", and OX_REQUIRE_CONTAINED requires a pid namespace";
    GTEST_SKIP() << contained.why_not << " (OX_REQUIRE_CONTAINED=1 requires a pid namespace)";
  }
  const std::string prefs = kit.folder() + "/preferences.xml", layout = kit.folder() + "/layout.xml";
  std::ofstream(prefs) << "<root><preferences><item name='color' value='1'/></preferences></root>";
  std::ofstream(layout) << "<layout><window class='app::frame_t' title='Main' id='main_frame'/></layout>";
  const std::string before = testkit::read_file(prefs);

  peer_t saver(contained, {"saver", prefs, layout, "300"});
  ASSERT_EQ(saver.line(), "ready");
  peer_t holder(contained, {"hold"});
  ASSERT_EQ(holder.line(), "held");
  saver.say("2");
  EXPECT_EQ(saver.line(), "not saved: preferences not saved to '" + prefs + "': timed out after 300 ms waiting for " +
                              "the mutex '" + pref::preferences_mutex_name + "'");
  EXPECT_EQ(testkit::read_file(prefs), before);

  holder.in.close_write();
  EXPECT_EQ(holder.ended(), 0);
  saver.say("3");
  EXPECT_EQ(saver.line(), "saved");
  saver.in.close_write();
  EXPECT_EQ(saver.ended(), 0);
  app::preferences.load(prefs);
  EXPECT_EQ(app::preferences.items().get("color", ""), "3");
}

}  // namespace
