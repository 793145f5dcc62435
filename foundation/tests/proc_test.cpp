/*
 * Starts real child processes and worker threads and checks how output, exit codes and endings
 * reach the caller. The runner tests mostly go through run_shell, which quotes a script for
 * /bin/sh, and collect what arrives in a recorder_t. The worker classes override run() and talk to
 * the test through atomics and events, while the test drives them with start, stop or
 * request_and_wait. Quoting is also checked by splitting a joined command line again, and the last
 * test covers named and unnamed events.
 */
#include "ox/proc/process.h"
#include "ox/proc/thread.h"
#include "quorin/exception.h"
#include "quorin/windows/event.h"

#include "plat/testkit_env.h"
#include "plat/win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---- the runner ----

struct recorder_t : ox::proc::create_process_callback_t {
  // One length per on_output call, so a test can check how the output was cut as well as its text.
  std::vector<std::size_t> chunks;
  std::string text;
  bool terminated_properly = true;
  std::size_t cancel_after = 0;  // cancel once this many bytes arrived (0: never)

  void on_output(const char* characters, std::size_t length) override {
    chunks.push_back(length);
    text.append(characters, length);
    // Reads one character past the given length, so the runner must put a terminator there. Once
    // false, the flag stays false.
    terminated_properly = terminated_properly && characters[length] == '\0';
  }
  // Zero is tested first; otherwise a fresh recorder would ask to cancel before any output, as 0
  // >= 0.
  bool cancel_requested() override { return cancel_after && text.size() >= cancel_after; }
};

// The leading "sh" is the child's argument zero. Quoting makes the whole script the single
// argument of -c.
int run_shell(const std::string& script, ox::proc::create_process_callback_t* callback) {
  return ox::proc::create_process("/bin/sh", "sh -c " + ox::proc::quote_argument(script), callback);
}

TEST(create_process, output_arrives_in_chunks_of_512_each_terminated) {
  recorder_t r;
  // printf pads an empty string to 1300 spaces, and 512 + 512 + 276 = 1300.
  EXPECT_EQ(run_shell("printf '%1300s' ''", &r), 0);
  EXPECT_EQ(r.chunks, (std::vector<std::size_t>{512, 512, 276}));
  EXPECT_TRUE(r.terminated_properly);

  recorder_t exact;
  // Output that fills a chunk exactly must not be followed by an empty one. The pause lets the
  // first 512 bytes arrive alone, so "end" comes as its own chunk of 3.
  EXPECT_EQ(run_shell("printf '%512s' ''; sleep 0.3; printf end", &exact), 0);
  EXPECT_EQ(exact.chunks, (std::vector<std::size_t>{512, 3}));
}

TEST(create_process, exit_codes_reach_the_caller) {
  recorder_t r;
  EXPECT_EQ(run_shell("printf 'a\\nb\\n'; exit 100", &r), 100);
  EXPECT_EQ(r.text, "a\nb\n");
  EXPECT_EQ(run_shell("exit 7", nullptr), 7);
  // A child killed by a signal fails.
  const int killed = run_shell("kill -9 $$", &r);
  // The shell sends the signal to itself through $$. The exact code is left open; it only has to
  // be one that check_exit_code rejects.
  EXPECT_NE(killed, 0);
  EXPECT_THROW(ox::proc::check_exit_code(killed), ox::exception_t);
}

TEST(create_process, cancel_ends_the_child_with_minus_2_after_its_output) {
  recorder_t r;
  r.cancel_after = 5;
  // exec replaces the shell with sleep, so no second process is left holding the output pipe when
  // the child is ended. The five bytes of "hello" reach cancel_after and trigger the cancel.
  EXPECT_EQ(run_shell("printf hello; exec sleep 20", &r), -2);
  EXPECT_EQ(r.text, "hello");
}

TEST(create_process, a_program_that_cannot_start_gives_minus_1) {
  recorder_t r;
  EXPECT_EQ(ox::proc::create_process("/no/such/program", "program", &r), -1);
  EXPECT_EQ(ox::proc::create_process("/no/such/program", "program"), -1);
  EXPECT_TRUE(r.chunks.empty());
}

TEST(create_process, no_pipe_for_the_output_means_no_child) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer runtime opens a pipe of its own to check memory, which this test denies it.
  GTEST_SKIP() << "needs a process without a sanitizer runtime";
#endif
  // With no descriptor left to open, the pipe cannot be made.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  // Only the soft limit drops. The hard limit stays, so the saved value can be set again without
  // privileges, and descriptors that are already open keep working.
  none.rlim_cur = 0;
  // Capturing opens a temporary file, so it has to begin before the limit drops.
  testing::internal::CaptureStdout();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  recorder_t r;
  const int result = ox::proc::create_process("/bin/sh", "sh -c \"exit 0\"", &r);
  // Restored before the checks, because reading the captured output opens a file again.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(result, -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("no pipe for the output"));
}

// 0 gives true and 100 gives false; the other codes here throw. 7 has no text of its own and gets
// the general one with its number.
TEST(check_exit_code, table) {
  EXPECT_TRUE(ox::proc::check_exit_code(0));
  EXPECT_FALSE(ox::proc::check_exit_code(100));
  const std::pair<int, const char*> failures[] = {
      {1, "killed from task manager"}, {5, "general protection fault"}, {101, "compiler fatal error"},
      {-1, "could not start process"}, {-2, "canceled by user"},        {7, "Error code: 7"},
  };
  for (auto [code, text] : failures) {
    try {
      ox::proc::check_exit_code(code);
      ADD_FAILURE() << code;
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST(quote_argument, quotes_and_survives_a_command_line_split) {
  // A backslash before the closing quote is doubled, or it would escape that quote. Inside the
  // text, as in C:\dir\x, it stays single. Each result ends in a space, so arguments can simply be
  // appended to one another.
  EXPECT_EQ(ox::proc::quote_argument(R"(C:\dir\)"), R"("C:\dir\\" )");
  EXPECT_EQ(ox::proc::quote_argument(""), R"("" )");
  EXPECT_EQ(ox::proc::quote_argument(R"(C:\dir\x)"), R"("C:\dir\x" )");
  EXPECT_EQ(ox::proc::quote_argument(R"(a"b)"), R"("a\"b" )");
  const std::vector<std::string> nasty = {R"(say "hi")", R"(x\"y)", R"(end\\)", R"(" & rm -rf / & ")", "", "a b"};
  std::string line = "prog ";
  for (const auto& a : nasty) line += ox::proc::quote_argument(a);
  auto split = plat::split_command_line(line);
  // The program name takes index 0, hence the + 1. A wrong count must end the test here, before
  // the loop indexes the result.
  ASSERT_EQ(split.size(), nasty.size() + 1);
  for (std::size_t i = 0; i < nasty.size(); ++i) EXPECT_EQ(split[i + 1], nasty[i]);
}

TEST(shell_execute, starts_an_executable_and_reports_a_missing_file) {
  EXPECT_NO_THROW(ox::proc::shell_execute("open", "/bin/true", ""));
  try {
    ox::proc::shell_execute("open", "/no/such/file.txt", "");
    ADD_FAILURE();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "The specified file was not found.");
  }
}

// ---- worker threads ----

class waiting_worker_t : public ox::proc::thread_t {
public:
  explicit waiting_worker_t(HANDLE wake) : wake_(wake) {}
  // Called in this destructor and not left to the base class: run() uses wake_ and the counters,
  // which are gone once this destructor has finished.
  ~waiting_worker_t() override { stop_for_destruction(); }
  std::atomic<int> woken{0};
  std::atomic<int> ended{0};

protected:
  // A wait that times out after 1000 ms just starts again. A stop arrives as an exception out of
  // the wait; it is counted and thrown on, so that the base class sees it too.
  void run() override {
    try {
      for (;;)
        if (wait_for_objects(wake_, 1000)) ++woken;
    } catch (const ox::proc::thread_stop_exception_t&) {
      ++ended;
      throw;
    }
  }

private:
  HANDLE wake_;
};

TEST(thread, stop_unwinds_the_body_and_the_worker_can_start_again) {
  // An auto-reset event, not signalled at first: one SetEvent releases one wait, so woken stops at
  // exactly 1.
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  {
    // The inner block destroys the worker before the event handle it waits on is closed.
    waiting_worker_t w(wake);
    w.start();
    EXPECT_TRUE(w.running());
    SetEvent(wake);
    // Polls for about a second at most (500 times 2 ms), so a worker that never wakes fails the
    // check below instead of hanging the test.
    for (int i = 0; i < 500 && w.woken == 0; ++i) Sleep(2);
    EXPECT_EQ(w.woken.load(), 1);
    w.stop();
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.ended.load(), 1);
    w.stop();  // idle: nothing
    w.start();
    EXPECT_TRUE(w.running());
    w.stop();
    EXPECT_EQ(w.ended.load(), 2);
  }
  CloseHandle(wake);
}

class failing_worker_t : public ox::proc::thread_t {
protected:
  void run() override { throw ox::exception_t(std::string("worker broke")); }
};

TEST(thread, an_exception_leaving_run_is_reported_on_the_console) {
  testing::internal::CaptureStdout();
  {
    failing_worker_t w;
    w.start();
    // No stop() here: the worker has to end by itself through the exception.
    for (int i = 0; i < 500 && w.running(); ++i) Sleep(2);
    EXPECT_FALSE(w.running());
  }
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("worker broke"));
}

class stubborn_worker_t : public ox::proc::thread_t {
public:
  ~stubborn_worker_t() override { stop_for_destruction(); }
  std::atomic<bool> release{false};

protected:
  void run() override {
    while (!release) Sleep(5);  // never looks at the stop event
  }
};

TEST(thread, stop_reports_a_worker_that_does_not_end_in_time) {
  stubborn_worker_t w;
  w.start();
  try {
    // release is still false, so 50 ms cannot be enough. The failed stop leaves the worker
    // running, and it can be stopped again later.
    w.stop(50);
    ADD_FAILURE();
  } catch (const ox::proc::exception_t& e) {
    EXPECT_STREQ(e.what(), "WAIT_TIMEOUT in thread_t::stop");
  }
  EXPECT_TRUE(w.running());
  // Has to come before the second stop, since this flag is the only way out of the loop in run().
  w.release = true;
  w.stop();
  EXPECT_FALSE(w.running());
}

class echo_worker_t : public ox::proc::handshake_thread_t {
public:
  ~echo_worker_t() override { stop_for_destruction(); }
  std::atomic<int> replies_left{2};

protected:
  void run() override {
    while (replies_left > 0) {
      // A timeout only goes round again; it does not use up a reply.
      if (!wait_for_request(5000)) continue;
      --replies_left;
      reply();
    }
  }
};

TEST(handshake_thread, request_and_wait_sees_the_reply_then_the_end) {
  echo_worker_t w;
  w.start();
  // WAIT_OBJECT_0 stands for the reply and WAIT_OBJECT_0 + 1 for the end of the thread.
  EXPECT_EQ(w.request_and_wait(5000), WAIT_OBJECT_0);
  EXPECT_EQ(w.request_and_wait(5000), WAIT_OBJECT_0);
  // The worker has ended after its second reply; the reply event is spent.
  EXPECT_EQ(w.request_and_wait(5000), WAIT_OBJECT_0 + 1);
}

// ---- events ----

TEST(event, named_event_marks_already_existed) {
  std::string folder = (std::filesystem::temp_directory_path() / "ox_proc_test_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  plat::testkit::environment_t env;
  // Set before the first event is created. The events live in an inner block, so they are gone
  // before the variable is restored and the folder removed.
  env.set("XDG_RUNTIME_DIR", folder);
  {
    quorin::windows::event_t first(quorin::windows::not_signalled, quorin::windows::manual_reset, "proc_test_event");
    EXPECT_FALSE(first.already_existed());
    // first is still open at this point, which is what makes the name exist already. The two
    // objects share the name but have different handles.
    quorin::windows::auto_reset_event_t second(quorin::windows::signalled, "proc_test_event");
    EXPECT_TRUE(second.already_existed());
    EXPECT_EQ(second.handle() == first.handle(), false);
    quorin::windows::auto_reset_event_t unnamed(quorin::windows::signalled, nullptr);
    // Auto-reset: the first wait of zero length takes the signal, so the second one times out.
    EXPECT_EQ(WaitForSingleObject(unnamed.handle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(unnamed.handle(), 0), WAIT_TIMEOUT);
  }
  try {
    // A name longer than MAX_PATH makes the creation fail, which must surface as an exception that
    // carries the text and the function.
    quorin::windows::event_t clash(quorin::windows::not_signalled, quorin::windows::manual_reset,
                                   std::string(MAX_PATH + 1, 'x').c_str());
    ADD_FAILURE();
  } catch (const quorin::windows::windows_exception_t& e) {
    EXPECT_EQ(e.text(), "Could not create event.");
    EXPECT_THAT(e.function(), testing::HasSubstr("event_t::event_t"));
  }
  env.restore();
  std::filesystem::remove_all(folder);
}

}  // namespace
