// The desktop shared by the user's processes: another process's top-level windows are listed,
// found, named, posted to and probed. The second process is this test program started again as a peer.
#include "wnd_fixture.h"

#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/testkit_child.h"
#include "plat/unique_fd.h"
#include "plat/wnd_system.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


using namespace wnd_test;

namespace {

LRESULT peer_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// One visible window of a peer process, of the class every peer registers.
HWND peer_window(const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = peer_proc;
  wc.lpszClassName = "peer_class";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "peer_class", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                         nullptr, nullptr, nullptr);
}

// The peer: one visible window, waiting for the registered "PEER_PING" with 7 and 9.
int peer_main() {
  HWND h = peer_window("Peer Window");
  if (!h) return 4;
  UINT ping = RegisterWindowMessageA("PEER_PING");
  SetTimer(h, 1, 10000, nullptr);
  int result = 3;
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == ping) {
      result = (m.hwnd == h && m.wParam == 7 && m.lParam == 9) ? 0 : 1;
      break;
    }
    if (m.message == WM_TIMER) {
      result = 2;
      break;
    }
    DispatchMessageA(&m);
  }
  DestroyWindow(h);
  return result;
}

// The target of hostile traffic: an application window and a tooltip (a control of the layer that
// reads and writes through lParam). Once told that the traffic is over, it dispatches everything
// it was given. Exit codes: 0 fine, 10 a message that must not cross reached it, 11 the flood
// grew its queue past the cap, 12 none of the flood arrived, 4 no windows, 5 never told.
int hostile_peer_main() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = peer_proc;
  wc.lpszClassName = "peer_class";
  RegisterClassA(&wc);
  InitCommonControls();
  HWND app = CreateWindowExA(0, "peer_class", "Target Peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, app,
                             nullptr, nullptr, nullptr);
  if (!app || !tip) return 4;
  const UINT flood = RegisterWindowMessageA("PEER_FLOOD");
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_traffic_done");
  if (WaitForSingleObject(done, 20000) != WAIT_OBJECT_0) return 5;
  Sleep(200);  // the last datagrams reach the queue
  std::size_t flooded = 0;
  int result = 0;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == flood) {
      ++flooded;
    } else if (m.hwnd == tip || m.message == WM_SETTEXT || m.message == WM_USER + 1 ||
               (m.message == WM_COMMAND && m.lParam != 0)) {
      result = 10;
    }
    DispatchMessageA(&m);
  }
  if (!result && flooded > plat::wnd::max_remote_posts) result = 11;
  if (!result && flooded == 0) result = 12;
  DestroyWindow(app);
  return result;
}

// A program that takes its messages until told to stop (or for 20 s).
int probed_peer_main() {
  HWND h = peer_window("Probed Peer");
  if (!h) return 4;
  const UINT quit = RegisterWindowMessageA("PEER_QUIT");
  SetTimer(h, 1, 20000, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == quit) break;
    if (m.message == WM_TIMER) return 2;
    DispatchMessageA(&m);
  }
  DestroyWindow(h);
  return 0;
}

const int peer_hook = [] {
  if (const char* peer = std::getenv("PLAT_GUI_TEST_PEER"))
    ::_exit(std::strcmp(peer, "hostile") == 0 ? hostile_peer_main()
            : std::strcmp(peer, "probed") == 0 ? probed_peer_main()
                                                : peer_main());
  return 0;
}();

// This program again as a peer of the mode; killed and reaped if the test leaves before it ended.
// In a process group of its own, as a test stops it.
plat::testkit::child_t start_peer(const char* mode) {
  plat::testkit::spawn_t peer{{"/proc/self/exe"}, {std::string("PLAT_GUI_TEST_PEER=") + mode}};
  peer.group = plat::testkit::group_t::own;
  return plat::testkit::child_t(std::move(peer));
}

int wait_for(plat::testkit::child_t& peer) {
  if (const std::optional<int> status = peer.wait_for(std::chrono::seconds(30))) return *status;
  return peer.stop();
}

HWND find_peer_window(const char* cls, const char* title) {
  HWND found = nullptr;
  for (int i = 0; i < 500 && !found; ++i) {
    found = FindWindowA(cls, title);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return found;
}

// What another program of the user can send without asking the layer: datagrams to a process's
// socket in the desktop folder, in the layer's own layout.
class raw_sender_t {
public:
  explicit raw_sender_t(pid_t pid) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    addr_.sun_family = AF_UNIX;
    const std::string path = plat::runtime_folder() + "/desktop/" + std::to_string(pid) + ".sock";
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
  }
  bool send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    struct {
      std::uint64_t hwnd, wparam;
      std::int64_t lparam;
      std::uint32_t message, magic;
    } d{reinterpret_cast<std::uintptr_t>(hwnd), wparam, lparam, message, 0x57544C50};
    return ::sendto(fd_.get(), &d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) == sizeof d;
  }

private:
  plat::unique_fd_t fd_;
  sockaddr_un addr_{};
};

class desktop_test : public window_test {};

TEST_F(desktop_test, a_broadcast_reaches_a_window_of_a_second_process) {
  (void)peer_hook;
  HWND mine = top("Mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  plat::testkit::child_t peer_process = start_peer("1");
  const pid_t pid = peer_process.pid();
  ASSERT_GT(pid, 0);
  HWND peer = find_peer_window("PEER_CLASS", "peer window");
  ASSERT_NE(peer, nullptr);
  EXPECT_NE(peer, mine);
  char text[64];
  EXPECT_EQ(GetClassNameA(peer, text, sizeof text), 10);
  EXPECT_STREQ(text, "peer_class");
  EXPECT_EQ(GetWindowTextA(peer, text, sizeof text), 11);
  EXPECT_STREQ(text, "Peer Window");
  EXPECT_TRUE(IsWindow(peer));
  EXPECT_TRUE(IsWindowVisible(peer));
  DWORD peer_pid = 0;
  GetWindowThreadProcessId(peer, &peer_pid);
  EXPECT_EQ(peer_pid, static_cast<DWORD>(pid));
  // One z-order across the processes: the peer's window came up last; raising or lowering a window
  // here moves it before or after the peer's.
  const auto all = [] {
    std::vector<HWND> windows;
    EnumWindows([](HWND h, LPARAM p) {
      reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&windows));
    return windows;
  };
  EXPECT_EQ(all(), (std::vector<HWND>{peer, mine}));
  SetWindowPos(mine, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(all(), (std::vector<HWND>{mine, peer}));
  SetWindowPos(mine, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(all(), (std::vector<HWND>{peer, mine}));

  // Messages whose parameters would be pointers cannot cross, nor private ones from WM_USER up, nor a
  // command naming a control; a registered one can.
  for (auto [message, lparam] : {std::pair<UINT, LPARAM>{WM_SETTEXT, 16}, {WM_USER + 1, 0}, {TTM_GETTEXTA, 16},
                                 {WM_COMMAND, 16}}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(peer, message, 0, lparam)) << message;
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY) << message;
  }

  UINT ping = RegisterWindowMessageA("PEER_PING");
  int local_pings = 0;
  handlers()[mine] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == ping) ++local_pings;
    return std::nullopt;
  };
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, ping, 7, 9));
  kit.pump_until_idle();
  EXPECT_EQ(local_pings, 1);

  const int status = wait_for(peer_process);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(IsWindow(peer));
  EXPECT_EQ(FindWindowA("peer_class", nullptr), nullptr);
}

TEST_F(desktop_test, hostile_datagrams_reach_no_control_and_a_flood_is_capped) {
  plat::testkit::child_t peer_process = start_peer("hostile");
  const pid_t pid = peer_process.pid();
  ASSERT_GT(pid, 0);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_traffic_done");
  HWND app = find_peer_window("peer_class", "Target Peer");
  HWND tip = find_peer_window(TOOLTIPS_CLASSA, nullptr);
  ASSERT_NE(app, nullptr);
  ASSERT_NE(tip, nullptr);

  raw_sender_t raw(pid);
  const LPARAM bogus = 16;  // no pointer of the peer
  EXPECT_TRUE(raw.send(tip, TTM_ADDTOOLA, 0, bogus));
  EXPECT_TRUE(raw.send(HWND_BROADCAST, TTM_GETTEXTA, 80, bogus));
  EXPECT_TRUE(raw.send(tip, WM_CLOSE, 0, 0));  // may cross, but never to a control of the layer
  EXPECT_TRUE(raw.send(app, WM_SETTEXT, 0, bogus));
  EXPECT_TRUE(raw.send(app, WM_USER + 1, 0, bogus));
  EXPECT_TRUE(raw.send(app, WM_COMMAND, 1, bogus));
  const UINT flood = RegisterWindowMessageA("PEER_FLOOD");
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(raw.send(app, flood, static_cast<WPARAM>(i), 0));
  SetEvent(done);

  const int status = wait_for(peer_process);
  CloseHandle(done);
  ASSERT_TRUE(WIFEXITED(status)) << "the peer died: status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// WM_NULL is the one message sent, not posted, to another process: the hang probe. It is answered
// while the other program takes its messages, times out while it does not, and fails at once for
// a program that is gone.
TEST_F(desktop_test, a_null_message_sent_to_another_process_tells_whether_it_takes_its_messages) {
  plat::testkit::child_t peer_process = start_peer("probed");
  ASSERT_GT(peer_process.pid(), 0);
  HWND peer = find_peer_window("peer_class", "Probed Peer");
  ASSERT_NE(peer, nullptr);
  const auto probe = [&](UINT timeout) { return SendMessageTimeoutA(peer, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeout, nullptr); };
  EXPECT_TRUE(probe(2000));
  SetLastError(0);
  EXPECT_EQ(SendMessageA(peer, WM_SETTEXT, 0, 16), 0);  // every other send stays refused
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(peer_process.signal(SIGSTOP));
  const auto before = std::chrono::steady_clock::now();
  SetLastError(0);
  EXPECT_FALSE(probe(300));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  ASSERT_TRUE(peer_process.signal(SIGCONT));
  EXPECT_TRUE(probe(2000)) << "answered again once it runs";

  ASSERT_TRUE(PostMessageA(peer, RegisterWindowMessageA("PEER_QUIT"), 0, 0));
  const int status = wait_for(peer_process);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto after = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe(INFINITE));
  EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::seconds(2)) << "no wait for a program that is gone";
}

// A list in the desktop folder whose name is no process id (this one wraps to -1, which would
// ask about every process) is not read, and a window it names is neither listed nor waited for.
TEST_F(desktop_test, a_list_named_by_no_process_id_is_ignored) {
  HWND mine = top("Mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const std::string base = plat::runtime_folder() + "/desktop/4294967295";
  const auto planted = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFFFFFFFF00000001ull));
  std::ofstream(base + ".windows") << "ffffffff00000001\t1\t5\tplanted_class\tPlanted\n";
  // A socket in its place that takes messages and never answers.
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (base + ".sock").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  std::vector<HWND> listed;
  EnumWindows([](HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&listed));
  EXPECT_EQ(listed, std::vector<HWND>{mine});
  EXPECT_EQ(FindWindowA("planted_class", nullptr), nullptr);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeoutA(planted, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20000, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << "waited for no process";
  ::close(socket);
}

}  // namespace
