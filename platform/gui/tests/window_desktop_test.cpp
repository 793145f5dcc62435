// The desktop shared by the user's processes: another process's top-level windows are listed,
// found, named, posted to and probed. The second process is this test program started again as a peer.
#include "wnd_fixture.h"

#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/testkit_child.h"
#include "plat/testkit_env.h"
#include "plat/testkit_namespace.h"
#include "plat/unique_fd.h"
#include "plat/wnd_system.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

// A peer in a pid namespace of its own, as pid 2 there, beside another such peer: its window
// "Namespaced <PEER_TAG>"; once it sees the two other windows of its class (the other peer's and
// the test's, outside its namespace), it posts each the registered "PEER_NOTICE", as the
// preferences' notice goes to every window of the class but its own, and waits for the other
// peer's, then for "PEER_QUIT". Exit codes: 0 fine, 20 not pid 2, 21 the other windows not seen,
// 22 one taken for a window of this process, 23 a post failed, 24 no notice or no quit came, 4 no
// window.
int namespaced_peer_main() {
  if (::getpid() != 2) return 20;
  const char* tag = std::getenv("PEER_TAG");
  HWND own = peer_window((std::string("Namespaced ") + (tag ? tag : "")).c_str());
  if (!own) return 4;
  const UINT notice = RegisterWindowMessageA("PEER_NOTICE"), quit = RegisterWindowMessageA("PEER_QUIT");
  struct seen_t {
    HWND own;
    std::vector<HWND> others;
  } seen{own, {}};
  for (int i = 0; i < 2000 && seen.others.size() < 2; ++i) {
    seen.others.clear();
    EnumWindows([](HWND h, LPARAM p) {
      auto& s = *reinterpret_cast<seen_t*>(p);
      char name[64] = {};
      if (h != s.own && GetClassNameA(h, name, sizeof name) > 0 && std::strcmp(name, "peer_class") == 0)
        s.others.push_back(h);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&seen));
    if (seen.others.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (seen.others.size() != 2) return 21;
  for (HWND other : seen.others) {
    DWORD process = 0;
    GetWindowThreadProcessId(other, &process);
    if (process == GetCurrentProcessId()) return 22;
  }
  for (HWND other : seen.others)
    if (!PostMessageA(other, notice, 0, 0)) return 23;
  bool noticed = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      noticed = noticed || (m.message == notice && m.hwnd == own);
      if (m.message == quit && noticed) {
        DestroyWindow(own);
        return 0;
      }
      DispatchMessageA(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 24;
}

// A peer shown where its environment says (OX_PRESENTER=x11 on $DISPLAY, or headless), its window
// "Shown <PEER_TAG>". Once the test sets "desktop_test_go", it prints the other windows of its class
// that it sees ("sees <title>"), broadcasts the registered "PEER_NOTICE" with its tag's number, sets
// "desktop_test_sent_<tag>", and takes its messages, printing each notice ("heard <number>"),
// until the test has set "desktop_test_done" and PEER_HEARS notices came. Exit codes: 0 fine, 4 no
// window, 5 never told, 6 no display, 23 the broadcast failed.
int displayed_peer_main() {
  std::unique_ptr<plat::x11::presenter_t> presenter;
  try {
    presenter = plat::x11::start_presenter();
  } catch (const std::exception&) {
    return 6;
  }
  const std::string tag = std::getenv("PEER_TAG") ? std::getenv("PEER_TAG") : "0";
  const int hears = std::atoi(std::getenv("PEER_HEARS") ? std::getenv("PEER_HEARS") : "0");
  HWND own = peer_window(("Shown " + tag).c_str());
  if (!own) return 4;
  const UINT notice = RegisterWindowMessageA("PEER_NOTICE");
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_go");
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_done");
  HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, ("desktop_test_sent_" + tag).c_str());
  int heard = 0;
  const auto take_messages = [&] {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == notice && m.hwnd == own) {
        std::printf("heard %d\n", static_cast<int>(m.wParam));
        ++heard;
      }
      DispatchMessageA(&m);
    }
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (WaitForSingleObject(go, 10) != WAIT_OBJECT_0) {
    if (std::chrono::steady_clock::now() > until) return 5;
    take_messages();
  }
  EnumWindows([](HWND h, LPARAM p) {
    char name[64] = {}, title[64] = {};
    if (h != reinterpret_cast<HWND>(p) && GetClassNameA(h, name, sizeof name) > 0 && std::strcmp(name, "peer_class") == 0 &&
        GetWindowTextA(h, title, sizeof title) > 0)
      std::printf("sees %s\n", title);
    return TRUE;
  }, reinterpret_cast<LPARAM>(own));
  if (!PostMessageA(HWND_BROADCAST, notice, static_cast<WPARAM>(std::atoi(tag.c_str())), 0)) return 23;
  SetEvent(sent);
  while (WaitForSingleObject(done, 10) != WAIT_OBJECT_0 || heard < hears) {
    if (std::chrono::steady_clock::now() > until) return 5;
    take_messages();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a stray notice would be here by now
  take_messages();
  std::fflush(stdout);
  DestroyWindow(own);
  for (HANDLE h : {go, done, sent}) CloseHandle(h);
  return 0;
}

const int peer_hook = [] {
  if (const char* peer = std::getenv("PLAT_GUI_TEST_PEER"))
    ::_exit(std::strcmp(peer, "hostile") == 0      ? hostile_peer_main()
            : std::strcmp(peer, "probed") == 0     ? probed_peer_main()
            : std::strcmp(peer, "namespaced") == 0 ? namespaced_peer_main()
            : std::strcmp(peer, "displayed") == 0  ? displayed_peer_main()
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

// What another program of the user can send without asking the layer: datagrams to the socket in
// the desktop folder of the instance whose window it is (named by the instance's number, which its
// handles carry above their low 32 bits), in the layer's own layout.
class raw_sender_t {
public:
  explicit raw_sender_t(HWND window) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    addr_.sun_family = AF_UNIX;
    const std::string path = plat::runtime_folder() + "/desktop/" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(window) >> 32) + ".sock";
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
  ASSERT_GT(peer_process.pid(), 0);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_traffic_done");
  HWND app = find_peer_window("peer_class", "Target Peer");
  HWND tip = find_peer_window(TOOLTIPS_CLASSA, nullptr);
  ASSERT_NE(app, nullptr);
  ASSERT_NE(tip, nullptr);

  raw_sender_t raw(app);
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

// Lists in the desktop folder of no living instance: one whose instance's lock nobody holds (its
// instance died), one without a lock file, one named by no instance number (this one would wrap to
// -1 as a process id, which asks about every process). None is read, a window one names is neither
// listed nor waited for, and what a dead instance left is removed.
TEST_F(desktop_test, a_list_of_no_living_instance_is_ignored) {
  HWND mine = top("Mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const std::string folder = plat::runtime_folder() + "/desktop/";
  struct planted_t {
    const char* what;
    std::string number;
    bool lock_file;
    bool removed;
  };
  for (const planted_t& p : {planted_t{"a dead instance's", "1234567", true, true},
                             planted_t{"no lock file", "7654321", false, true},
                             planted_t{"no instance number", "4294967295", false, false}}) {
    SCOPED_TRACE(p.what);
    const std::string base = folder + p.number;
    const std::uint64_t number = std::stoull(p.number);
    const auto planted = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number << 32 | 0x10));
    char handle[32];
    std::snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(number << 32 | 0x10));
    std::ofstream(base + ".windows") << handle << "\t1\t5\tplanted_class\tPlanted\n";
    if (p.lock_file) std::ofstream(base + ".instance").flush();
    // A socket in its place that takes messages and never answers.
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (base + ".sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    std::vector<HWND> listed;
    EnumWindows([](HWND h, LPARAM l) {
      reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&listed));
    EXPECT_EQ(listed, std::vector<HWND>{mine});
    EXPECT_EQ(FindWindowA("planted_class", nullptr), nullptr);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendMessageTimeoutA(planted, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20000, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << "waited for no instance";
    EXPECT_EQ(std::filesystem::exists(base + ".windows"), !p.removed);
    EXPECT_EQ(std::filesystem::exists(base + ".sock"), !p.removed);
    EXPECT_FALSE(std::filesystem::exists(base + ".instance"));
    ::close(socket);
  }
}

// Two instances started as sandboxed launchers start programs, each in a pid namespace of its own,
// where both are pid 2, sharing the runtime folder. This process sees both windows, each with a
// handle of its own and neither with a pid of this namespace (where 2 is another process); each
// instance sees the other's and this process's window (whose pid it cannot see), takes neither for
// its own, and the registered message each posts them, as the preferences' notice is posted,
// reaches them.
TEST_F(desktop_test, instances_in_pid_namespaces_of_their_own_are_told_apart) {
  const plat::testkit::pid_namespace_t contained = plat::testkit::pid_namespace();
  if (!contained) {
    if (plat::testkit::contained_required())
      FAIL() << contained.why_not << ", and OX_REQUIRE_CONTAINED requires a pid namespace";
    GTEST_SKIP() << contained.why_not << " (OX_REQUIRE_CONTAINED=1 requires a pid namespace)";
  }
  HWND mine = peer_window("Outside");
  ASSERT_NE(mine, nullptr);
  const UINT notice = RegisterWindowMessageA("PEER_NOTICE");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<plat::testkit::child_t> peers;
  for (const char* tag : {"1", "2"}) {
    plat::testkit::spawn_t how{contained.words({self}), {"PLAT_GUI_TEST_PEER=namespaced", std::string("PEER_TAG=") + tag}};
    how.group = plat::testkit::group_t::own;
    peers.emplace_back(std::move(how));
    ASSERT_GT(peers.back().pid(), 0);
  }
  const HWND one = find_peer_window("peer_class", "Namespaced 1"), two = find_peer_window("peer_class", "Namespaced 2");
  if (!one || !two)
    for (plat::testkit::child_t& peer : peers)
      ADD_FAILURE() << "a window not seen; a peer ended with " << plat::testkit::child_t::exit_code(wait_for(peer));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  for (HWND peer : {one, two}) {
    DWORD process = 1;
    GetWindowThreadProcessId(peer, &process);
    EXPECT_EQ(process, 0u) << "a pid of another namespace given as one of this";
  }

  int notices = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (notices < 2 && std::chrono::steady_clock::now() < until) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == notice && m.hwnd == mine) ++notices;
      DispatchMessageA(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(notices, 2) << "the peers' notices did not reach this process";
  for (HWND peer : {one, two}) EXPECT_TRUE(PostMessageA(peer, RegisterWindowMessageA("PEER_QUIT"), 0, 0));
  for (plat::testkit::child_t& peer : peers) {
    const int status = wait_for(peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer ended with " << status;
  }
}

// The names of one X display put a process on one desktop; another server's, or another host's,
// on another.
TEST_F(desktop_test, the_names_of_one_display_are_one_desktop) {
  const std::pair<const char*, const char*> names[] = {
      {":0", ":0"},          {":0.0", ":0"},           {"unix:0", ":0"},           {"unix:0.1", ":0"},
      {"unix/:0", ":0"},     {":00", ":0"},            {"/tmp/.X11-unix/X0", ":0"}, {"/tmp/.X11-unix/X0.0", ":0"},
      {":1", ":1"},          {":12.0", ":12"},         {"Host:0", "host:0"},       {"tcp/host:0.0", "host:0"},
      {"host:1", "host:1"},  {"/run/x/socket", "/run/x/socket"}, {"no\tdisplay", "no display"}, {"", ""}};
  for (const auto& [name, desktop] : names) {
    plat::wnd::set_desktop(name);
    EXPECT_EQ(plat::wnd::current_desktop(), desktop) << name;
  }
}

// Four peers: two on one X server (one reaching it by another name of it), one on a second
// server, one headless beside this process. Each sees the windows of its own desktop only, and a
// broadcast reaches those alone; this process, on the headless desktop, neither finds nor posts
// to a window of a display until it names that display as its own.
TEST_F(desktop_test, each_x_display_is_a_desktop_of_its_own) {
  plat::testkit::xvfb_t near, far;
  OX_REQUIRE_XVFB(near);
  OX_REQUIRE_XVFB(far);
  HWND mine = peer_window("Shown test");
  ASSERT_NE(mine, nullptr);
  struct peer_t {
    std::string tag;
    std::vector<std::string> where;
    int hears;
    std::vector<std::string> says;  // sorted
  };
  std::vector<peer_t> peers{
      {"1", {"DISPLAY=" + near.name(), "OX_PRESENTER=x11"}, 2, {"heard 1", "heard 2", "sees Shown 2"}},
      {"2", {"DISPLAY=unix" + near.name() + ".0", "OX_PRESENTER=x11"}, 2, {"heard 1", "heard 2", "sees Shown 1"}},
      {"3", {"DISPLAY=" + far.name(), "OX_PRESENTER=x11"}, 1, {"heard 3"}},
      {"4", {"DISPLAY", "OX_PRESENTER=headless"}, 1, {"heard 4", "sees Shown test"}}};
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_go");
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "desktop_test_done");
  std::vector<plat::testkit::child_t> processes;
  for (const peer_t& p : peers) {
    std::vector<std::string> environment{"PLAT_GUI_TEST_PEER=displayed", "PEER_TAG=" + p.tag,
                                         "PEER_HEARS=" + std::to_string(p.hears)};
    environment.insert(environment.end(), p.where.begin(), p.where.end());
    const plat::unique_fd_t out(
        ::open((kit.folder() + "/peer" + p.tag + ".txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    plat::testkit::spawn_t how{{"/proc/self/exe"}, environment, -1, out.get()};
    how.group = plat::testkit::group_t::own;
    processes.emplace_back(std::move(how));
    ASSERT_GT(processes.back().pid(), 0);
  }
  // Each window on its own desktop, found there by this process once it names the display.
  const auto found_on = [](const std::string& display, const std::string& title) {
    plat::wnd::set_desktop(display);
    HWND found = nullptr;
    for (int i = 0; i < 6000 && !found; ++i)
      if (!(found = FindWindowA("peer_class", title.c_str()))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return found;
  };
  const HWND one = found_on(near.name(), "Shown 1"), two = found_on(near.name(), "Shown 2"),
             three = found_on(far.name(), "Shown 3"), four = found_on("", "Shown 4");
  if (!one || !two || !three || !four)
    for (plat::testkit::child_t& peer : processes)
      ADD_FAILURE() << "a window not found; a peer ended with " << plat::testkit::child_t::exit_code(wait_for(peer));
  ASSERT_TRUE(one && two && three && four);

  // On the headless desktop: the headless peer's window and this one's, none of a display's.
  std::vector<HWND> listed;
  EnumWindows([](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&listed));
  std::sort(listed.begin(), listed.end());
  std::vector<HWND> expected{mine, four};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(FindWindowA("peer_class", "Shown 3"), nullptr);
  for (HWND shown : {one, three}) {
    EXPECT_FALSE(IsWindow(shown));
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(shown, RegisterWindowMessageA("PEER_NOTICE"), 9, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(SendMessageTimeoutA(shown, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr));  // the hang probe
    EXPECT_FALSE(SetForegroundWindow(shown));
  }

  SetEvent(go);
  for (const peer_t& p : peers) {
    HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, ("desktop_test_sent_" + p.tag).c_str());
    EXPECT_EQ(WaitForSingleObject(sent, 60000), WAIT_OBJECT_0) << "peer " << p.tag << " sent nothing";
    CloseHandle(sent);
  }
  SetEvent(done);
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const int status = wait_for(processes[i]);
    EXPECT_EQ(plat::testkit::child_t::exit_code(status), 0) << "peer " << peers[i].tag;
    std::ifstream in(kit.folder() + "/peer" + peers[i].tag + ".txt");
    std::vector<std::string> says;
    for (std::string line; std::getline(in, line);) says.push_back(line);
    std::sort(says.begin(), says.end());
    EXPECT_EQ(says, peers[i].says) << "peer " << peers[i].tag;
  }
  CloseHandle(go);
  CloseHandle(done);
}

}  // namespace
