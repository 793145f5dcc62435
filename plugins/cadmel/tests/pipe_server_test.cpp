// The kiosk pipe server on its own, with an in-process client: creation, connect, exact-size
// reads, the silent client, and the failure texts the receive thread reports.
#include "kiosk_fixture.h"

#include "quorin/vexa_kiosk/rx_worker.h"

#include "plat/named_pipe.h"
#include "plat/win32.h"

using quorin::windows::waitable_operation_result_t;
namespace kipc = quorin::vexa_kiosk_ipc;

namespace {

class pipe_server_test : public ::testing::Test {
protected:
  HANDLE open_client() {
    // OPEN_EXISTING makes this fail when no server instance is there. The server's messages spell
    // the prefix PIPE, but Windows ignores case in pipe names. Without the overlapped flag, the
    // client's writes are synchronous.
    return CreateFileA("\\\\.\\pipe\\quorin_vexa_kiosk", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }
  static bool send(HANDLE client, const std::string& bytes) {
    DWORD done = 0;
    return WriteFile(client, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  }
  // Copies the record's memory as it stands, 4 bytes of code and 260 of text, because the server
  // accepts only messages of exactly that size.
  static std::string bytes_of(const kipc::vexa_kiosk_ipc_message_t& m) {
    return std::string(reinterpret_cast<const char*>(&m), sizeof m);
  }
  // A connected server: created, listening, client open and accepted.
  HANDLE connect(kipc::vexa_kiosk_ipc_named_pipe_server_t& server) {
    // The order matters: listening starts before the client opens, and complete_listen() comes
    // only after the event has been signalled. The caller owns the returned handle and has to
    // close it.
    server.create();
    auto& event = server.start_listen();
    HANDLE client = open_client();
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    EXPECT_EQ(event.wait_until_signalled(quorin::windows::pipe_wait_ms), waitable_operation_result_t::signalled);
    server.complete_listen();
    return client;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  kiosk_test::console_capture_t console;
};

// Gives the exception's text, or a fixed text when nothing was thrown, so a missing failure shows
// up as an ordinary mismatch in the caller's comparison.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace

TEST_F(pipe_server_test, names_with_backslashes_are_refused) {
  using pipe_t = quorin::windows::named_pipe_server_T<kipc::vexa_kiosk_ipc_message_t>;
  try {
    pipe_t pipe("a\\b");
    FAIL() << "accepted";
  } catch (const quorin::precondition_exception_t& e) {
    EXPECT_EQ(e.condition(), "Name contains backslashes.\na\\b");
  }
}

TEST_F(pipe_server_test, one_instance_at_a_time_and_an_early_client_is_taken_at_once) {
  kipc::vexa_kiosk_ipc_named_pipe_server_t first, second;
  EXPECT_EQ(first.default_timeout(), 1000u);
  first.create();
  EXPECT_NE(console.text().find("Created Server Pipe called \\\\.\\PIPE\\quorin_vexa_kiosk\n"), std::string::npos);
  // Error 231 is ERROR_PIPE_BUSY: the first server already holds the one instance the name allows.
  EXPECT_EQ(failure_of([&] { second.create(); }),
            "Could not create named pipe '\\\\.\\PIPE\\quorin_vexa_kiosk' - error 231");
  EXPECT_NE(console.text().find("Failed to create Server Pipe called \\\\.\\PIPE\\quorin_vexa_kiosk\n"),
            std::string::npos);

  HANDLE client = open_client();  // before the connect is started
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  auto& event = first.start_listen();
  EXPECT_TRUE(first.listen_pending());
  // A wait of 0 ms only tests the event, so it must already be signalled for a client that came
  // before the listen.
  EXPECT_EQ(event.wait_until_signalled(0), waitable_operation_result_t::signalled);
  first.complete_listen();
  EXPECT_FALSE(first.listen_pending());
  // The event has to be reset by now, or the next wait on it would end at once because of the old
  // connection.
  EXPECT_EQ(event.check_state(), quorin::windows::waitable_handle_state_t::not_signalled);

  ASSERT_TRUE(send(client, bytes_of(kipc::make_message(kipc::code_load, std::string(260, 'p')))));
  kipc::vexa_kiosk_ipc_message_t m;
  ASSERT_EQ(first.read_message(m), waitable_operation_result_t::signalled);
  EXPECT_EQ(m.code, kipc::code_load);
  EXPECT_EQ(m.project_name(), std::string(260, 'p'));

  first.close();
  EXPECT_FALSE(first.is_open());
  second.create();  // the name is free again
  CloseHandle(client);
}

TEST_F(pipe_server_test, wrong_sizes_and_a_closing_client_fail_with_their_texts) {
  struct row_t {
    std::string what;
    std::function<void(HANDLE)> client;
    std::string failure;
  };
  // The record is 4 + 260 = 264 bytes. A shorter message is read but refused for its size; a
  // longer one gives 234, ERROR_MORE_DATA, as it does not fit the read. 109 is ERROR_BROKEN_PIPE,
  // from the client's closed end.
  const row_t rows[] = {
      {"short", [](HANDLE c) { send(c, std::string(100, 's')); }, "Pipe requested 264 bytes but actually received 100 bytes"},
      {"long", [](HANDLE c) { send(c, std::string(300, 'l')); }, "Read from pipe failed, error = 234"},
      {"closed", [](HANDLE c) { CloseHandle(c); }, "Read from pipe failed, error = 109"},
  };
  for (const row_t& row : rows) {
    // A new server each round, so the previous one must have released the name when it went out of
    // scope; otherwise create() would fail with error 231.
    kipc::vexa_kiosk_ipc_named_pipe_server_t server;
    HANDLE client = connect(server);
    kipc::vexa_kiosk_ipc_message_t m;
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read is pending by then
      row.client(client);
    });
    const std::string failure = failure_of([&] { server.read_message(m); });
    writer.join();
    EXPECT_EQ(failure, row.failure) << row.what;
    EXPECT_FALSE(server.read_pending()) << row.what;
    // The closing row has already closed its handle, and a handle must not be closed twice.
    if (row.what != "closed") CloseHandle(client);
  }
}

TEST_F(pipe_server_test, a_silent_client_times_out_and_is_dropped) {
  kipc::vexa_kiosk_ipc_named_pipe_server_t server;
  HANDLE client = connect(server);
  kipc::vexa_kiosk_ipc_message_t m;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server.read_message(m), waitable_operation_result_t::timed_out);
  // The read is expected to wait about 1200 ms; the bound sits 50 ms lower to allow for timer
  // inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1150));
  // A timeout leaves the read outstanding. disconnect() has to end it, as the check after it
  // shows, before the pipe can serve another client.
  EXPECT_TRUE(server.read_pending());
  server.disconnect();
  EXPECT_FALSE(server.read_pending());
  EXPECT_FALSE(send(client, bytes_of(kipc::make_message(kipc::code_ping)))) << "the dropped client's write fails";

  // The next client is served by the same read event.
  auto& event = server.start_listen();
  HANDLE next = open_client();
  ASSERT_EQ(event.wait_until_signalled(quorin::windows::pipe_wait_ms), waitable_operation_result_t::signalled);
  server.complete_listen();
  ASSERT_TRUE(send(next, bytes_of(kipc::make_message(kipc::code_ping))));
  ASSERT_EQ(server.read_message(m), waitable_operation_result_t::signalled);
  EXPECT_EQ(m.code, kipc::code_ping);
  CloseHandle(client);
  CloseHandle(next);
}
