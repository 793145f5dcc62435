// What the user's processes share: registered message numbers (one table file in the runtime
// folder) and the desktops of top-level windows (each instance publishes its own in a file, headed
// by the desktop they are on, and takes posted messages on a datagram socket beside it). An
// instance sees the lists of its own desktop only: one X display's, or the headless one. The
// runtime folder is private (0700), one for all the user's displays.
// An instance is known by a number it holds in the desktop folder, never by its process id: two
// programs in pid namespaces of their own may both be pid 2, and a pid read in one namespace names
// nothing, or another process, in the next.
#include "wnd_internal.h"

#include "plat/base.h"
#include "plat/kernel.h"
#include "plat/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace plat::wnd {

namespace {

inline constexpr std::uint32_t datagram_magic = 0x57544C50;  // "PLTW"
inline constexpr WPARAM activate_wparam = 0x5F5F;
inline constexpr LPARAM activate_lparam = 0x464F5245;
// A WM_NULL sent from another process (the hang probe): posted with this wParam and an lParam
// naming the sender's reply socket, answered when the receiving thread dispatches it.
inline constexpr WPARAM probe_wparam = 0x50524F42;

// The user's private runtime folder, the one named kernel objects use (checked there); empty when
// none can be had.
std::string runtime_dir() {
  try {
    return plat::runtime_folder();
  } catch (const std::exception&) {
    return {};
  }
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Function-local so that registration works during static initialisation too.
std::mutex& atoms_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::pair<std::string, std::string>, UINT>& atoms() {
  static std::map<std::pair<std::string, std::string>, UINT> a;
  return a;
}

// What may cross processes is what the system's own instances send each other: registered
// messages (their values are the application's), WM_NULL (the activation request), WM_CLOSE and a
// command from a menu or key (WM_COMMAND with lParam 0: no control of another process). Anything
// else, from WM_USER up too, is private to a window class and may carry pointers.
bool may_cross(UINT message, LPARAM lparam) {
  if (message >= 0xC000 && message <= 0xFFFF) return true;
  return message == WM_NULL || message == WM_CLOSE || (message == WM_COMMAND && lparam == 0);
}

// One name for each X display, from a name that reaches it: "[protocol/][host]:number[.screen]",
// or the path of a local server's socket ("/tmp/.X11-unix/X0[.screen]"). Every way to a server of
// this machine (no host, "unix", the socket's path) comes to ":number"; the screen is left out, as
// the screens of one server are one desktop. A host names another display ("host:number", in lower
// case). A name of no such form stays as it is; tabs and line breaks, which the lists cannot hold,
// become spaces.
std::string canonical_display(const std::string& name) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // "<number>[.<screen>]" to the number, without leading zeros; empty when not of that form.
  const auto number = [&](std::string_view s) {
    const std::size_t dot = s.find('.');
    if (!digits(s.substr(0, dot)) || (dot != std::string_view::npos && !digits(s.substr(dot + 1)))) return std::string();
    return std::to_string(std::stoul(std::string(s.substr(0, dot))));
  };
  std::string out = name;
  constexpr std::string_view socket_folder = "/tmp/.X11-unix/X";
  if (name.starts_with(socket_folder)) {
    if (const std::string n = number(std::string_view(name).substr(socket_folder.size())); !n.empty()) out = ":" + n;
  } else if (!name.starts_with("/")) {
    const std::size_t slash = name.rfind('/');
    const std::string_view address = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t colon = address.rfind(':');
    if (colon != std::string_view::npos) {
      const std::string n = number(address.substr(colon + 1));
      const std::string host = lower(std::string(address.substr(0, colon)));
      if (!n.empty()) out = (host.empty() || host == "unix" ? std::string() : host) + ":" + n;
    }
  }
  for (auto& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string desktop_folder() {
  std::string dir = runtime_dir();
  return dir.empty() ? dir : dir + "/desktop";
}

// "<folder>/<number>", the stem of an instance's files: ".instance" (its lock), ".windows" (its
// list), ".sock" (its socket).
std::string stem(const std::string& folder, std::uint32_t number) { return folder + "/" + std::to_string(number); }

bool same_file(int fd, const std::string& path) {
  struct stat held{}, named{};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void remove_files(const std::string& base) {
  ::unlink((base + ".windows").c_str());
  ::unlink((base + ".sock").c_str());
}

// Whether the instance of the number holds its lock in the folder. The kernel drops the lock
// with the holder's last descriptor, so this holds across pid namespaces, where a pid tells
// nothing. Files of an instance that holds none are left behind by one that died (or planted):
// they are removed under the lock, so that an instance taking the number meanwhile keeps its own.
bool instance_lives(const std::string& folder, std::uint32_t number) {
  const std::string base = stem(folder, number);
  const unique_fd_t lock(::open((base + ".instance").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!lock) {
    if (errno == ENOENT) remove_files(base);
    return false;
  }
  if (::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) return true;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 && same_file(lock.get(), base + ".instance")) {
    remove_files(base);
    ::unlink((base + ".instance").c_str());
  }
  return false;
}

// The number of an instance's file name ("<number>.windows"): 1 to 0x7FFFFFFF, else 0.
std::uint32_t number_of(const std::string& name, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  if (name.size() <= length || name.size() - length > 10 || name.compare(name.size() - length, length, suffix) != 0)
    return 0;
  const std::size_t digits = name.size() - length;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9' || (i == 0 && name[i] == '0')) return 0;
    n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return n <= 0x7FFFFFFF ? static_cast<std::uint32_t>(n) : 0;
}

// This process's pid namespace ("<device>:<inode>" of its link), empty when it cannot be read: a
// pid another instance publishes means a process here only when both name the same one.
const std::string& pid_namespace() {
  static const std::string name = [] {
    struct stat st{};
    if (::stat("/proc/self/ns/pid", &st) != 0) return std::string();
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }();
  return name;
}

// This process's instance number: drawn at random (1 to 0x7FFFFFFF, so that a handle of an
// instance that ended is unlikely to name a window of a later one) and held exclusively in the
// desktop folder by a lock on "<number>.instance" while the process lives. Handles carry it above
// their low 32 bits. It is held from the first handle on; a forked child draws its own.
class instance_t {
public:
  std::uint32_t number() {
    std::lock_guard lk(mutex_);
    if (number_ && pid_ == ::getpid()) return number_;
    lock_.reset();  // a forked child's copy: the parent holds it
    number_ = 0;
    held_in_.clear();
    pid_ = ::getpid();
    const std::string folder = desktop_folder();
    if (folder.empty() || !hold_locked(folder)) number_ = draw();
    return number_;
  }

  // Holds the number in the folder, the one in use when it is free there (the runtime folder
  // changes only between tests); false when no number can be held there.
  bool hold(const std::string& folder) {
    number();
    std::lock_guard lk(mutex_);
    return held_in_ == folder || hold_locked(folder);
  }

  // Gives the number up in the folder it is held in, with the instance's files there.
  void release() {
    std::lock_guard lk(mutex_);
    if (!lock_ || pid_ != ::getpid()) return;
    const std::string base = stem(held_in_, number_);
    remove_files(base);
    ::unlink((base + ".instance").c_str());
    lock_.reset();
    held_in_.clear();
  }

private:
  static std::uint32_t draw() {
    std::uint32_t v = 0;
    while (v == 0) {
      if (::getrandom(&v, sizeof v, 0) != sizeof v)
        v = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      v &= 0x7FFFFFFF;
    }
    return v;
  }

  bool take(const std::string& folder, std::uint32_t n) {
    const std::string path = stem(folder, n) + ".instance";
    unique_fd_t fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Held by a living instance; or removed by a reader clearing a dead one's files meanwhile.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !same_file(fd.get(), path)) return false;
    remove_files(stem(folder, n));  // left by the number's last holder
    lock_ = std::move(fd);
    number_ = n;
    return true;
  }

  bool hold_locked(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    unique_fd_t previous = std::move(lock_);
    const std::string previous_folder = held_in_;
    const std::uint32_t previous_number = number_;
    bool held = number_ && take(folder, number_);
    for (int tries = 0; !held && tries < 64; ++tries) held = take(folder, draw());
    if (!held) {
      lock_ = std::move(previous);
      return false;
    }
    if (previous) {
      const std::string base = stem(previous_folder, previous_number);
      remove_files(base);
      ::unlink((base + ".instance").c_str());
    }
    held_in_ = folder;
    return true;
  }

  std::mutex mutex_;
  std::uint32_t number_ = 0;
  pid_t pid_ = 0;
  std::string held_in_;  // the folder it is held in, empty when none
  unique_fd_t lock_;
};

instance_t& instance() {
  static auto* i = new instance_t;  // never destroyed: windows may be made during exit
  return *i;
}

struct datagram_t {
  std::uint64_t hwnd;
  std::uint64_t wparam;
  std::int64_t lparam;
  std::uint32_t message;
  std::uint32_t magic;
};

class desktop_t {
public:
  ~desktop_t() { stop(); }

  void publish(const std::vector<remote_window_t>& windows) {
    std::lock_guard lk(mutex_);
    if (windows.empty() && !started_) return;
    if (!started_ && !start()) return;
    // First the process behind the list, for readers in the same pid namespace, and the desktop
    // its windows are on.
    std::ostringstream out;
    out << "#\t" << ::getpid() << '\t' << pid_namespace() << '\t' << name() << '\n';
    for (auto& w : windows)
      out << std::hex << reinterpret_cast<std::uintptr_t>(w.hwnd) << std::dec << '\t' << (w.visible ? 1 : 0)
          << '\t' << w.z_stamp << '\t' << clean(w.class_name) << '\t' << clean(w.title) << '\n';
    std::string file = stem(folder_, number_) + ".windows";
    std::string tmp = file + ".tmp";
    unique_fd_t fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return;
    std::string text = out.str();
    bool ok = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fd.close() == 0 && ok;
    if (ok) ::rename(tmp.c_str(), file.c_str());
    else ::unlink(tmp.c_str());
  }

  // The desktop the process is on (a canonical display name, "" for the headless one). True when
  // it changed.
  bool move_to(const std::string& desktop) {
    std::lock_guard lk(name_mutex_);
    if (name_ == desktop) return false;
    name_ = desktop;
    return true;
  }
  std::string name() {
    std::lock_guard lk(name_mutex_);
    return name_;
  }

  // The windows of every other living instance on this desktop, by instance number.
  std::vector<remote_window_t> remote() {
    std::string folder = desktop_folder();
    std::vector<remote_window_t> out;
    if (folder.empty()) return out;
    const std::uint32_t own = instance().number();
    const std::string here = name();
    std::vector<std::uint32_t> numbers;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (auto* e = ::readdir(d))
        for (const char* suffix : {".instance", ".windows"})
          if (const std::uint32_t n = number_of(e->d_name, suffix); n != 0 && n != own) numbers.push_back(n);
      ::closedir(d);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (std::uint32_t n : numbers) {
      if (!instance_lives(folder, n)) continue;
      std::ifstream in(stem(folder, n) + ".windows");
      std::string line;
      DWORD process = 0;
      bool on_this_desktop = false;  // until the list's head says so
      while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string h, vis, stamp, cls, title;
        std::getline(ls, h, '\t');
        if (h == "#") {
          // The pid, its namespace and the desktop: the pid is this process's to name only in the
          // same namespace; the windows are this process's to see only on the same desktop.
          std::string pid, space, desktop;
          std::getline(ls, pid, '\t');
          std::getline(ls, space, '\t');
          std::getline(ls, desktop);
          on_this_desktop = desktop == here;
          if (!pid_namespace().empty() && space == pid_namespace())
            process = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
          continue;
        }
        if (!on_this_desktop) break;
        if (!std::getline(ls, vis, '\t') || !std::getline(ls, stamp, '\t') || !std::getline(ls, cls, '\t')) continue;
        std::getline(ls, title);
        std::uintptr_t v = std::strtoull(h.c_str(), nullptr, 16);
        if ((v >> 32) != n) continue;  // a handle of another instance
        out.push_back(remote_window_t{reinterpret_cast<HWND>(v), vis == "1", cls, title,
                                      std::strtoll(stamp.c_str(), nullptr, 10), process});
      }
    }
    return out;
  }

  bool post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    std::string folder = desktop_folder();
    if (folder.empty()) return false;
    datagram_t d{reinterpret_cast<std::uintptr_t>(hwnd), wparam, lparam, message, datagram_magic};
    std::vector<std::uint32_t> numbers;
    if (hwnd == HWND_BROADCAST) {
      for (auto& w : remote()) {
        const auto n = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(w.hwnd) >> 32);
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
      }
    } else {
      numbers.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32));
    }
    bool ok = !numbers.empty() || hwnd == HWND_BROADCAST;
    unique_fd_t fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    for (std::uint32_t n : numbers) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::string path = stem(folder, n) + ".sock";
      if (path.size() >= sizeof addr.sun_path) {
        ok = false;
        continue;
      }
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      if (::sendto(fd.get(), &d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != sizeof d) ok = false;
    }
    return ok;
  }

  // Sends a WM_NULL to a window of another instance and waits until its thread has dispatched it:
  // true when answered within the time (INFINITE waits while the instance lives).
  bool probe(HWND hwnd, UINT timeout_ms) {
    const std::string folder = desktop_folder();
    if (folder.empty()) return false;
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = ++counter;
    const LPARAM token = static_cast<LPARAM>((static_cast<std::uint64_t>(instance().number()) << 32) | n);
    sockaddr_un mine{};
    if (!reply_address(folder, token, &mine)) return false;
    unique_fd_t fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    ::unlink(mine.sun_path);
    const mode_t old = ::umask(0077);
    const int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&mine), sizeof mine);
    ::umask(old);
    bool answered = false;
    if (bound == 0 && post(hwnd, WM_NULL, probe_wparam, token)) {
      const auto target = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
      const auto start = std::chrono::steady_clock::now();
      while (!answered) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (timeout_ms != INFINITE && spent.count() >= static_cast<long long>(timeout_ms)) break;
        if (!instance_lives(folder, target)) break;  // no answer will come
        long long wait = 100;
        if (timeout_ms != INFINITE) wait = std::min<long long>(wait, static_cast<long long>(timeout_ms) - spent.count());
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait)) <= 0) continue;
        datagram_t d;
        if (::recv(fd.get(), &d, sizeof d, 0) == sizeof d && d.magic == datagram_magic && d.message == WM_NULL &&
            d.lparam == token)
          answered = true;
      }
    }
    fd.reset();
    ::unlink(mine.sun_path);
    return answered;
  }

  // The answer to a probe that this process's thread has dispatched.
  static void answer(LPARAM token) {
    const std::string folder = desktop_folder();
    sockaddr_un to{};
    if (folder.empty() || !reply_address(folder, token, &to)) return;
    datagram_t d{0, probe_wparam, token, WM_NULL, datagram_magic};
    const unique_fd_t fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    ::sendto(fd.get(), &d, sizeof d, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  void stop() {
    std::thread t;
    {
      std::lock_guard lk(mutex_);
      if (!started_) {
        instance().release();
        return;
      }
      started_ = false;
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
      t = std::move(listener_);
    }
    if (t.joinable()) t.join();
    std::lock_guard lk(mutex_);
    instance().release();  // its list and socket too
    sock_.reset();
    wake_.reset();
    folder_.clear();
  }

private:
  static std::string clean(std::string s) {
    for (auto& c : s)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
  }

  // "<instance>.<n>.reply" of the desktop folder, from the probe's token.
  static bool reply_address(const std::string& folder, LPARAM token, sockaddr_un* out) {
    const auto bits = static_cast<std::uint64_t>(token);
    const std::string path =
        folder + "/" + std::to_string(bits >> 32) + "." + std::to_string(bits & 0xFFFFFFFFu) + ".reply";
    if (path.size() >= sizeof out->sun_path) return false;
    out->sun_family = AF_UNIX;
    std::memcpy(out->sun_path, path.c_str(), path.size() + 1);
    return true;
  }

  bool start() {
    folder_ = desktop_folder();
    if (folder_.empty() || !instance().hold(folder_)) return false;
    number_ = instance().number();
    std::string path = stem(folder_, number_) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    unique_fd_t sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return false;
    mode_t old = ::umask(0077);
    int rc = ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0) return false;
    sock_ = std::move(sock);
    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    started_ = true;
    // The listener uses the descriptors until stop() has joined it; only then do they close.
    listener_ = std::thread([s = sock_.get(), w = wake_.get()] { listen(s, w); });
    return true;
  }

  // Each datagram becomes a posted message to one of this process's top-level windows, or to
  // all of them for a broadcast; anything malformed or not allowed to cross is dropped, and the
  // layer's own window classes (dialogs, tooltips, menus) never take a message from outside.
  static void listen(int sock, int wake) {
    for (;;) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      datagram_t d;
      ssize_t n = ::recv(sock, &d, sizeof d, 0);
      if (n != sizeof d || d.magic != datagram_magic || !may_cross(d.message, static_cast<LPARAM>(d.lparam))) continue;
      std::lock_guard lk(state().mutex);
      for (auto* w : state().top) {
        if (w->destroying || w->cls->system) continue;
        if (d.hwnd != 0xFFFF && reinterpret_cast<std::uintptr_t>(w->hwnd) != d.hwnd) continue;
        post_remote_locked(w, d.message, static_cast<WPARAM>(d.wparam), static_cast<LPARAM>(d.lparam));
      }
    }
  }

  std::mutex mutex_;
  std::mutex name_mutex_;  // apart from mutex_, which publish holds as it writes the name
  std::string name_;       // the desktop's
  bool started_ = false;
  std::string folder_;
  std::uint32_t number_ = 0;  // the instance's, when started
  unique_fd_t sock_;
  unique_fd_t wake_;
  std::thread listener_;
};

desktop_t& desktop() {
  static desktop_t d;
  return d;
}

}  // namespace

// The user's input time rides above the mark in lParam.
bool desktop_request_activation(HWND remote) {
  presenter_if* presenter = current_presenter();
  const auto time = static_cast<std::uint32_t>(presenter ? presenter->user_time() : 0);
  return desktop_post(remote, WM_NULL, activate_wparam,
                      static_cast<LPARAM>(static_cast<std::uint64_t>(time) << 32 | activate_lparam));
}

bool is_activation_request(const MSG& m) {
  return m.message == WM_NULL && m.wParam == activate_wparam &&
         (static_cast<std::uint64_t>(m.lParam) & 0xFFFFFFFFu) == static_cast<std::uint64_t>(activate_lparam);
}

DWORD activation_request_time(const MSG& m) { return static_cast<DWORD>(static_cast<std::uint64_t>(m.lParam) >> 32); }

std::uint32_t desktop_instance() { return instance().number(); }

bool is_probe(const MSG& m) { return m.message == WM_NULL && m.wParam == probe_wparam; }

void answer_probe(const MSG& m) { desktop_t::answer(m.lParam); }

bool desktop_probe(HWND hwnd, UINT timeout_ms) {
  if (!desktop_remote_info(hwnd, nullptr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (desktop().probe(hwnd, timeout_ms)) return true;
  SetLastError(ERROR_TIMEOUT);
  return false;
}

void desktop_publish() {
  std::vector<remote_window_t> mine;
  {
    std::lock_guard lk(state().mutex);
    for (auto* w : state().top)
      if (!w->destroying) mine.push_back(remote_window_t{w->hwnd, w->visible(), w->cls->name, w->text, w->z_stamp});
  }
  desktop().publish(mine);
}

void desktop_reset() {
  desktop().stop();
  desktop().move_to("");
}

std::vector<remote_window_t> desktop_remote_windows() { return desktop().remote(); }

bool desktop_remote_info(HWND hwnd, remote_window_t* out) {
  for (auto& w : desktop().remote())
    if (w.hwnd == hwnd) {
      if (out) *out = w;
      return true;
    }
  return false;
}

bool desktop_post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!may_cross(message, lparam)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  if (hwnd != HWND_BROADCAST && !desktop_remote_info(hwnd, nullptr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return desktop().post(hwnd, message, wparam, lparam);
}

void set_desktop(const std::string& display) {
  if (desktop().move_to(canonical_display(display))) desktop_publish();  // its list now says where
}

std::string current_desktop() { return desktop().name(); }

void registered_messages_reset() {
  std::lock_guard lk(atoms_mutex());
  atoms().clear();
}

}  // namespace plat::wnd

using namespace plat::wnd;

// The same name gives the same number (0xC000 to 0xFFFF) in every process of the user: the
// names live, in order of registration, in one locked table file of the runtime folder.
UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name || std::strchr(name, '\n')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string dir = runtime_dir();
  if (dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::lock_guard lk(atoms_mutex());
  auto key = std::make_pair(dir, lower(name));
  if (auto it = atoms().find(key); it != atoms().end()) return it->second;
  std::string path = dir + "/window-messages";
  const plat::unique_fd_t table(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const int fd = table.get();
  if (!table) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  ::flock(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  std::istringstream in(text);
  std::string line;
  UINT index = 0, found = 0;
  while (std::getline(in, line)) {
    if (::strcasecmp(line.c_str(), name) == 0) {
      found = 0xC000 + index;
      break;
    }
    ++index;
  }
  if (!found && index <= 0x3FFF) {
    std::string entry = std::string(name) + "\n";
    if (::lseek(fd, 0, SEEK_END) >= 0 &&
        ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()))
      found = 0xC000 + index;
  }
  ::flock(fd, LOCK_UN);
  if (!found) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  atoms()[key] = found;
  return found;
}
