// Named pipes: overlapped connect and read with their completion codes, message boundaries,
// one server per name across processes, and the peer's view of a dropped connection.
#include "helper_process.h"
#include "kernel_fixture.h"
#include "plat/win32.h"
#include "plat/named_pipe.h"
#include "plat/testkit_env.h"
#include "plat/change_notification.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string pipe_name(const std::string& base) { return "\\\\.\\pipe\\" + base; }

// Both the pipe type and the read mode are message based, which is what lets a short buffer report
// ERROR_MORE_DATA. Failure returns INVALID_HANDLE_VALUE, not null, with the reason in the last
// error.
HANDLE make_server(const std::string& name, DWORD instances = 1) {
  return CreateNamedPipeA(pipe_name(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, instances,
                          1056, 1056, 1000, nullptr);
}

// The handle is opened without the overlapped flag, so client writes finish before they return.
// OPEN_EXISTING means that a name without a server fails instead of creating anything.
HANDLE open_client(const std::string& name) {
  return CreateFileA(pipe_name(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// An OVERLAPPED record with its own manual-reset event, as the pipe's users keep them.
struct overlapped_t {
  OVERLAPPED record{};
  // The event starts out signaled, so a wait that times out right after a call shows that starting
  // the operation reset it.
  overlapped_t() { record.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr); }
  // The record must outlive its operation, so anything started with it has to be complete or
  // cancelled before it goes out of scope.
  ~overlapped_t() { CloseHandle(record.hEvent); }
  DWORD wait(DWORD ms = 5000) { return WaitForSingleObject(record.hEvent, ms); }
};

// One WriteFile call makes one message; a partial write counts as failure.
bool send(HANDLE client, const std::string& message) {
  DWORD done = 0;
  return WriteFile(client, message.data(), static_cast<DWORD>(message.size()), &done, nullptr) &&
         done == message.size();
}

// Waits until the connect started with `connect` completes with a client.
bool accepted(HANDLE server, overlapped_t& connect) {
  DWORD n = 0;
  return connect.wait() == WAIT_OBJECT_0 && GetOverlappedResult(server, &connect.record, &n, FALSE);
}

class named_pipe_test : public kernel_fixture_t {};

TEST_F(named_pipe_test, overlapped_connect_and_read_complete_through_the_event) {
  // Server and client each call unique("p") and rely on getting the same name within one test.
  HANDLE server = make_server(unique("p"));
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  overlapped_t connect;
  // FALSE with ERROR_IO_PENDING is the normal start of an overlapped operation, not a failure.
  EXPECT_FALSE(ConnectNamedPipe(server, &connect.record));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(connect.wait(0), WAIT_TIMEOUT) << "a started operation resets the event";
  DWORD n = 0;
  // The last argument FALSE asks without waiting, so an unfinished connect reports
  // ERROR_IO_INCOMPLETE.
  EXPECT_FALSE(GetOverlappedResult(server, &connect.record, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  HANDLE client = open_client(unique("p"));
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ASSERT_EQ(connect.wait(), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(server, &connect.record, &n, FALSE));

  overlapped_t read;
  char buffer[264];
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &n, &read.record));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  // The message fills the 264-byte buffer exactly, which must still count as a complete read. Its
  // first byte differs from the rest, so a shifted copy would show.
  std::string message(264, 'm');
  message[0] = 'L';
  ASSERT_TRUE(send(client, message));
  ASSERT_EQ(read.wait(), WAIT_OBJECT_0);
  ASSERT_TRUE(GetOverlappedResult(server, &read.record, &n, FALSE));
  EXPECT_EQ(n, 264u);
  EXPECT_EQ(std::string(buffer, n), message);

  // A message already waiting completes the read at once, and the event is set as well.
  ASSERT_TRUE(send(client, "ping"));
  // Gives the message time to arrive, so that the read below finds it waiting and has no reason to
  // pend.
  Sleep(20);
  EXPECT_TRUE(ReadFile(server, buffer, sizeof buffer, &n, &read.record));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(read.wait(0), WAIT_OBJECT_0);
  CloseHandle(client);
  CloseHandle(server);
}

TEST_F(named_pipe_test, messages_keep_their_boundaries) {
  struct case_t {
    std::size_t sent;
    DWORD buffer;
    std::vector<std::pair<DWORD, DWORD>> reads;  // (error, bytes) per read
  };
  // For 300 bytes, the first read takes 264 and the second the remaining 36. For 2000, two reads
  // leave 1472 bytes unread, so the disconnect must discard both that rest and the message after
  // it. That size also exceeds the 1056-byte pipe buffer asked for, and the send must still
  // succeed.
  const case_t cases[] = {
      {264, 264, {{ERROR_SUCCESS, 264}}},
      {100, 264, {{ERROR_SUCCESS, 100}}},
      {300, 264, {{ERROR_MORE_DATA, 264}, {ERROR_SUCCESS, 36}}},
      {2000, 264, {{ERROR_MORE_DATA, 264}, {ERROR_MORE_DATA, 264}}},
  };
  HANDLE server = make_server(unique("p"));
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    HANDLE client = open_client(unique("p"));
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // The client opened the pipe first, so FALSE with ERROR_PIPE_CONNECTED here means success, and
    // there is nothing to wait for.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED) << "a client that came first is taken at once";
    ASSERT_TRUE(send(client, std::string(c.sent, 'x')));
    // A second message waits behind the first, so a read that ran across the boundary would show:
    // the 100-byte case would return 104.
    ASSERT_TRUE(send(client, "next"));
    std::vector<char> buffer(c.buffer);
    for (auto [error, bytes] : c.reads) {
      overlapped_t read;
      DWORD n = 0;
      const BOOL ok = ReadFile(server, buffer.data(), c.buffer, &n, &read.record);
      // ERROR_MORE_DATA counts as a failed call although the buffer was filled, so the byte count
      // is checked on both paths. GetOverlappedResult must then give the same verdict as the read
      // itself.
      EXPECT_EQ(ok != FALSE, error == ERROR_SUCCESS);
      if (!ok) {
        EXPECT_EQ(GetLastError(), error);
      }
      EXPECT_EQ(n, bytes);
      EXPECT_EQ(GetOverlappedResult(server, &read.record, &n, TRUE) != FALSE, error == ERROR_SUCCESS);
    }
    // Disconnecting also frees the one instance for the next case's client.
    EXPECT_TRUE(DisconnectNamedPipe(server)) << "drops what is left of the message";
    CloseHandle(client);
  }
  CloseHandle(server);
}

TEST_F(named_pipe_test, pending_reads_end_with_the_connection) {
  HANDLE server = make_server(unique("p"));
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  char buffer[264];
  DWORD n = 0;
  struct case_t {
    const char* what;
    DWORD error;
  };
  // The error code doubles as the selector for the action below: each case ends the connection in
  // its own way and expects the pending read to finish with that code.
  const case_t cases[] = {{"client closes", ERROR_BROKEN_PIPE},
                          {"server disconnects", ERROR_PIPE_NOT_CONNECTED},
                          {"server cancels", ERROR_OPERATION_ABORTED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE client = open_client(unique("p"));
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    overlapped_t connect;
    EXPECT_FALSE(ConnectNamedPipe(server, &connect.record));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    overlapped_t read;
    // The read must be pending before the connection ends, since the cases are about waking an
    // operation that is already under way.
    EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &n, &read.record));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    if (c.error == ERROR_BROKEN_PIPE) CloseHandle(client);
    if (c.error == ERROR_PIPE_NOT_CONNECTED) {
      EXPECT_TRUE(DisconnectNamedPipe(server));
    }
    if (c.error == ERROR_OPERATION_ABORTED) {
      EXPECT_TRUE(CancelIo(server));
    }
    // Whatever ended the read, its event is set, so a thread waiting without a time-out would wake
    // too.
    ASSERT_EQ(read.wait(), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(server, &read.record, &n, FALSE));
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error == ERROR_PIPE_NOT_CONNECTED) {
      // The client's handle is still open here; only the server's side has let go.
      EXPECT_FALSE(send(client, "late")) << "a dropped client's next write fails";
      EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    }
    // In the first case the client was closed above, and its handle must not be closed again.
    if (c.error != ERROR_BROKEN_PIPE) CloseHandle(client);
    // The result is ignored because in the second case the server has already disconnected.
    DisconnectNamedPipe(server);
  }
  // The server has no client now, so the read fails at once instead of waiting for one.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);
  CloseHandle(server);
}

TEST_F(named_pipe_test, one_server_per_name_across_processes) {
  const std::string name = unique("p");
  HANDLE server = make_server(name);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct stat s;
  // The pipe has an entry in the file system, and its mode must let only the owner read and write
  // it.
  ASSERT_EQ(stat(plat::named_pipe_path(pipe_name(name).c_str()).c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);

  EXPECT_EQ(make_server(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  // The literal repeats this test's name with a capital P, so it has to change whenever the test
  // is renamed.
  EXPECT_EQ(make_server("P_one_server_per_name_across_processes"), INVALID_HANDLE_VALUE) << "names ignore case";
  child_t other("pipe_create " + name, true);
  EXPECT_EQ(other.read_all(), std::to_string(ERROR_PIPE_BUSY) + "\n");
  other.finish();

  CloseHandle(server);
  child_t again("pipe_create " + name, true);
  EXPECT_EQ(again.read_all(), "created\n");
  // The helper holds the name while it runs, so it must have ended before this process creates the
  // server again.
  again.finish();
  server = make_server(name);
  EXPECT_NE(server, INVALID_HANDLE_VALUE) << "a name is free again once its server is gone";
  CloseHandle(server);
}

TEST_F(named_pipe_test, a_client_process_is_served_message_by_message) {
  const std::string name = unique("p");
  HANDLE server = make_server(name);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  overlapped_t connect;
  // The connect is started before the helper runs, so here the client meets a server that is
  // already waiting.
  EXPECT_FALSE(ConnectNamedPipe(server, &connect.record));
  child_t client("pipe_send " + name + " LOAD PING +50 DISC", false);
  ASSERT_TRUE(accepted(server, connect));
  DWORD n = 0;
  std::vector<std::string> got;
  char buffer[264];
  // Reads until the client goes away. That may show in ReadFile itself, or in the result of a read
  // that was already pending, so both places end the loop.
  for (;;) {
    overlapped_t read;
    if (!ReadFile(server, buffer, sizeof buffer, &n, &read.record) && GetLastError() != ERROR_IO_PENDING) break;
    if (!GetOverlappedResult(server, &read.record, &n, TRUE)) {
      EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
      break;
    }
    got.emplace_back(buffer, n);
  }
  // Three messages arrive for four words: the helper does not send "+50" as a message.
  EXPECT_EQ(got, (std::vector<std::string>{"LOAD", "PING", "DISC"}));
  EXPECT_EQ(client.finish(), 0u);
  CloseHandle(server);
}

// Returns one message, waiting for it if need be, or "?" on failure. A message over 64 bytes also
// gives "?", because ERROR_MORE_DATA is not the pending code.
std::string receive(HANDLE pipe) {
  char buffer[64];
  DWORD n = 0;
  overlapped_t read;
  if (!ReadFile(pipe, buffer, sizeof buffer, &n, &read.record) && GetLastError() != ERROR_IO_PENDING) return "?";
  return GetOverlappedResult(pipe, &read.record, &n, TRUE) ? std::string(buffer, n) : "?";
}

TEST_F(named_pipe_test, a_name_serves_up_to_its_count_of_instances_one_client_each) {
  const std::string name = unique("p");
  std::vector<HANDLE> servers;
  for (int i = 0; i < 3; ++i) servers.push_back(make_server(name, 3));
  for (HANDLE s : servers) ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_EQ(make_server(name, 3), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  child_t other("pipe_create " + name, true);  // asks for one instance: the first one's count holds
  EXPECT_EQ(other.read_all(), std::to_string(ERROR_PIPE_BUSY) + "\n");
  other.finish();

  // Each client lands on an instance of its own, and each instance hears only its client.
  std::vector<HANDLE> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(open_client(name));
    ASSERT_NE(clients.back(), INVALID_HANDLE_VALUE) << i;
    ASSERT_TRUE(send(clients.back(), "client " + std::to_string(i)));
  }
  EXPECT_EQ(open_client(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY) << "every instance has its client";
  std::vector<std::string> heard;
  for (HANDLE s : servers) {
    // The clients came before these calls, so each instance reports ERROR_PIPE_CONNECTED at once.
    EXPECT_FALSE(ConnectNamedPipe(s, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    heard.push_back(receive(s));
  }
  // Which instance a client lands on is not fixed, so the messages are sorted before comparing.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"client 0", "client 1", "client 2"}));
  EXPECT_EQ(open_client(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY) << "connected instances take no second client";

  // A disconnected instance takes the next client; a closed one makes room for a new instance.
  ASSERT_TRUE(DisconnectNamedPipe(servers[1]));
  HANDLE next = open_client(name);
  ASSERT_NE(next, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(send(next, "next"));
  EXPECT_FALSE(ConnectNamedPipe(servers[1], nullptr));
  EXPECT_EQ(receive(servers[1]), "next");
  // Closing one of three instances leaves two, so a new one fits under the limit of 3 again.
  CloseHandle(servers[2]);
  servers[2] = make_server(name, 3);
  EXPECT_NE(servers[2], INVALID_HANDLE_VALUE);
  for (HANDLE h : clients) CloseHandle(h);
  CloseHandle(next);
  for (HANDLE s : servers) CloseHandle(s);
  // With no server left the name itself is gone, so the error changes from busy to not found.
  EXPECT_EQ(open_client(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "no instance left";
}

TEST_F(named_pipe_test, unlimited_instances_stop_at_255) {
  const std::string name = unique("p");
  std::vector<HANDLE> servers;
  // PIPE_UNLIMITED_INSTANCES is the number 255, so it serves as the loop count too; the 256th
  // instance must be refused.
  for (DWORD i = 0; i < PIPE_UNLIMITED_INSTANCES; ++i) {
    servers.push_back(make_server(name, PIPE_UNLIMITED_INSTANCES));
    ASSERT_NE(servers.back(), INVALID_HANDLE_VALUE) << i;
  }
  EXPECT_EQ(make_server(name, PIPE_UNLIMITED_INSTANCES), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  for (HANDLE s : servers) CloseHandle(s);
}

// A socket address holds 107 bytes; a runtime folder deep in a long temporary path still serves
// pipes, to this process and to another.
TEST_F(named_pipe_test, pipes_work_whatever_the_runtime_folders_path_length) {
  // The path grows by whole folder names, so it passes 300 characters while each single name stays
  // short enough for the file system.
  std::string deep = folder_;
  while (deep.size() < 300) deep += "/a-rather-long-folder-name";
  std::filesystem::create_directories(deep);
  std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
  plat::testkit::environment_t env;
  // The variable is set before the server and the helper start, so that both processes work out
  // the same pipe path.
  env.set("XDG_RUNTIME_DIR", deep);
  const std::string name = unique("p") + std::string(100, 'n');
  HANDLE server = make_server(name);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  // rfind with start position 0 can match only at the beginning, so 0 means the path starts with
  // the deep folder.
  EXPECT_EQ(plat::named_pipe_path(pipe_name(name).c_str()).rfind(deep + "/ox-pipe/", 0), 0u);
  overlapped_t connect;
  EXPECT_FALSE(ConnectNamedPipe(server, &connect.record));
  child_t client("pipe_send " + name + " LONG", false);
  ASSERT_TRUE(accepted(server, connect));
  EXPECT_EQ(receive(server), "LONG");
  EXPECT_EQ(client.finish(), 0u);
  CloseHandle(server);
}

TEST_F(named_pipe_test, bad_names_and_missing_pipes_are_refused) {
  const std::string too_long = "\\\\.\\pipe\\" + std::string(300, 'n');
  // The bad names are, in order: nothing after the prefix, a slash, a further backslash, no pipe
  // prefix, and a name of 300 characters.
  for (const char* bad : {"\\\\.\\pipe\\", "\\\\.\\pipe\\a/b", "\\\\.\\pipe\\a\\b", "plain", too_long.c_str()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CreateNamedPipeA(bad, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  EXPECT_EQ(open_client(unique("nobody")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ConnectNamedPipe(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
