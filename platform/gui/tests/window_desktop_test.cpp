// The desktop shared by the user's processes: another process's top-level windows are listed,
// found, named and posted to. The second process is this test program started again as a peer.
#include "wnd_fixture.h"

#include <chrono>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace wnd_test;

namespace {

LRESULT peer_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The peer: one visible window, waiting for the registered "PEER_PING" with 7 and 9.
int peer_main() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = peer_proc;
  wc.lpszClassName = "peer_class";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "peer_class", "Peer Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                           nullptr, nullptr, nullptr, nullptr);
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

const int peer_hook = [] {
  if (std::getenv("PLAT_GUI_TEST_PEER")) ::_exit(peer_main());
  return 0;
}();

class desktop_test : public window_test {};

TEST_F(desktop_test, a_broadcast_reaches_a_window_of_a_second_process) {
  (void)peer_hook;
  HWND mine = top("Mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("PLAT_GUI_TEST_PEER=1");
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    char arg0[] = "plat_gui_peer";
    char* argv[] = {arg0, nullptr};
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);

  HWND peer = nullptr;
  for (int i = 0; i < 500 && !peer; ++i) {
    peer = FindWindowA("PEER_CLASS", "peer window");
    if (!peer) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
  std::vector<HWND> all;
  EnumWindows([](HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&all));
  EXPECT_EQ(all, (std::vector<HWND>{mine, peer}));

  // Messages whose parameters would be pointers cannot cross; a plain one can.
  EXPECT_FALSE(PostMessageA(peer, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);

  UINT ping = RegisterWindowMessageA("PEER_PING");
  int local_pings = 0;
  handlers()[mine] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == ping) ++local_pings;
    return std::nullopt;
  };
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, ping, 7, 9));
  kit.pump_until_idle();
  EXPECT_EQ(local_pings, 1);

  int status = -1;
  for (int i = 0; i < 1000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(IsWindow(peer));
  EXPECT_EQ(FindWindowA("peer_class", nullptr), nullptr);
}

}  // namespace
