// The receive thread against the wall-panel stand-in in another process: the messages it hands
// on, the clients it drops, and the failures it recovers from by starting over.
#include "kiosk_fixture.h"

#include "quorin/vexa_kiosk/rx_worker.h"

#include <mutex>
#include <vector>

namespace {

// Records what the receive thread hands on. The handlers run on that thread while the test asks
// from its own, so lock_ guards each use of received_; received() returns a copy that can be
// examined without the lock.
class recording_worker_t : public quorin::vexa_kiosk::vexa_kiosk_rx_worker_t {
public:
  ~recording_worker_t() override { stop(); }  // before the members the thread uses go

  std::vector<std::string> received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

protected:
  void on_load_message(const std::string& name) override {
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back("LOAD " + name);
  }
  void on_ping_message() override {
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back("PING");
  }

private:
  std::mutex lock_;
  std::vector<std::string> received_;
};

class rx_worker_test : public ::testing::Test {
protected:
  // The state changes on the worker's thread, so it is polled, for up to the default 10 seconds,
  // instead of being read once.
  bool listening() {
    return kiosk_test::eventually(
        [&] { return worker.state() == quorin::vexa_kiosk::State_WaitingForClientToConnect; });
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  kiosk_test::console_capture_t console;
  // Declared last and so destroyed first: the thread has stopped before the console capture and
  // the session it writes to go away.
  recording_worker_t worker;
};

}  // namespace

TEST_F(rx_worker_test, load_ping_and_disc_from_a_client) {
  worker.start_receiving();
  ASSERT_TRUE(listening());
  const std::string name260(260, 'q');
  // NOTERM sends a text of 260 'N' without a terminating zero, which must arrive as a load with
  // the full 260 characters.
  const std::string out = kiosk_test::run_client("LOAD=hall.qpa PING NOTERM DISC").get();
  EXPECT_EQ(out, "connected\nsent LOAD\nsent PING\nsent NOTERM\nsent DISC\n");
  // The client's end does not mean that the worker has handled everything, so the three messages
  // are waited for.
  ASSERT_TRUE(kiosk_test::eventually([&] { return worker.received().size() == 3; }));
  // DISC takes the worker back to waiting. Stopping before that could end the thread ahead of the
  // 'disconnect' line checked below.
  ASSERT_TRUE(listening());
  worker.stop();
  EXPECT_EQ(worker.received(),
            (std::vector<std::string>{"LOAD hall.qpa", "PING", "LOAD " + std::string(260, 'N')}));
  const std::string log = console.text();
  for (const char* line :
       {"Vexa-Kiosk thread functionnnn started\nVexa-Kiosk thread function started1\nVexa-Kiosk thread function "
        "started2\nVexa-Kiosk thread function started4\nVexa-Kiosk thread function started\nVexa-Kiosk thread "
        "function state set to State_StartingUp\n",
        "Vexa-Kiosk thread function has successfully started the named pipe as a Server\nBegun wait for client, "
        "handle_ptr is ",
        "Vexa-Kiosk thread function has accepted a Client connection\n",
        "Vexa-Kiosk thread function has received a 'project_change' message <hall.qpa>\nVexa-Kiosk thread function "
        "has received a 'project_change' message\n",
        "Vexa-Kiosk thread function has received a 'disconnect' message\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // A disconnect drops only the client and keeps the pipe, so it must not count as a restart.
  EXPECT_EQ(worker.restarts(), 0);
}

TEST_F(rx_worker_test, every_bad_message_is_survived_and_the_next_client_served) {
  worker.start_receiving();
  ASSERT_TRUE(listening());
  struct row_t {
    const char* script;
    int restarts;  // a pipe failure starts over from a new pipe
    const char* line;
  };
  const row_t rows[] = {
      {"CODE=XXXX,x", 0, "has received an unknown message"},
      {"SHORT=100", 1, "Pipe requested 264 bytes but actually received 100 bytes"},
      {"LONG=2000", 1, "Read from pipe failed, error = 234"},
      {"WAIT=200 CLOSE", 1, "Read from pipe failed, error = 109"},  // closes during the read
      {"LOAD=a\x1b[2Jb DISC", 0, "dropped a project name holding control characters"},
      {"WAIT=1500", 0, "received no ping in the expected timeframe"},  // silent: dropped after 1200 ms
  };
  // The worker's counter keeps growing over the rows, so the expected numbers are summed: after
  // the first four rows it is 0 + 1 + 1 + 1 = 3.
  int restarts = 0;
  for (const row_t& row : rows) {
    kiosk_test::run_client(row.script).get();
    restarts += row.restarts;
    ASSERT_TRUE(kiosk_test::eventually([&] { return console.text().find(row.line) != std::string::npos; })) << row.script;
    // Both conditions are needed: the counter rises before the pause and the new pipe, so on its
    // own it would not show that the worker is listening again.
    ASSERT_TRUE(kiosk_test::eventually([&] {
      return worker.restarts() == restarts && worker.state() == quorin::vexa_kiosk::State_WaitingForClientToConnect;
    })) << row.script;
    // A plain client after each bad one shows that the pipe still accepts connections.
    const std::string out = kiosk_test::run_client("PING DISC").get();
    EXPECT_EQ(out, "connected\nsent PING\nsent DISC\n") << "after " << row.script;
    ASSERT_TRUE(kiosk_test::eventually([&] { return !worker.received().empty() && worker.received().back() == "PING"; }))
        << "after " << row.script;
  }
  worker.stop();
  for (const std::string& got : worker.received()) EXPECT_EQ(got, "PING") << "nothing but the pings was handed on";
  // The name with the escape character is logged with '?' in its place, so the raw byte must not
  // appear anywhere in the captured text.
  EXPECT_EQ(console.text().find('\x1b'), std::string::npos) << "control characters reach the log";
}

TEST_F(rx_worker_test, a_stop_ends_the_thread_within_one_wait_and_frees_the_pipe) {
  worker.start_receiving();
  ASSERT_TRUE(listening());
  const auto started = std::chrono::steady_clock::now();
  worker.stop();
  const auto took = std::chrono::steady_clock::now() - started;
  // The stop may come just as a wait begins, so the limit allows one full wait of 1200 ms plus 300
  // ms for ending the thread.
  EXPECT_LT(took, std::chrono::milliseconds(1200 + 300));
  std::printf("kiosk stop took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // run() closes the pipe when the stop reaches it, so a client must find nothing to open.
  EXPECT_EQ(kiosk_test::run_client("--connect-ms 0 PING").get(), "cannot open pipe\n");
  // The same object can be started again after a stop; restart_point() resets the state and the
  // first pass creates a new pipe.
  worker.start_receiving();
  ASSERT_TRUE(listening());
  EXPECT_EQ(kiosk_test::run_client("PING DISC").get(), "connected\nsent PING\nsent DISC\n");
}
