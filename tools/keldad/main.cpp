// keldad: the network daemon as the control link sees it, serving the property repository "kelda"
// (and the test-only "sim_control") over IIOP on 127.0.0.1, one daemon per port.
//
//   keldad -d [-f FILE] [--port N] [--max-seconds S] [--parent PID]   serve; prints "ready <port>"
//   keldad -k [-f FILE] [--port N]                                    stop the daemon serving the port
//
// The port: --port, else the port="N" attribute of the -f file, else OX_KELDA_PORT, else 4000.
// The daemon of a port holds a lock on "keldad.<port>.pid" in the user's private runtime folder
// (plat::runtime_folder); a second one on the port exits with 3. Only a 0600 pid file of this user
// is used, and "-k" signals only a process of this user whose program is keldad. It serves only
// clients of its own user, and ends on SIGTERM (what "-k" sends, and its parent's end), SIGINT
// and after --max-seconds (0: never, the default), removing its pid file and a runtime folder
// made for it alone. --parent names the process that starts it: one that ended before keldad
// could look (its parent is then a reaper) ends it at once.
#include "servants.h"
#include "state.h"

#include "ox/net/socket_table.h"
#include "plat/kernel.h"
#include "plat/unique_fd.h"

#include <omniORB4/omniInterceptors.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <pthread.h>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr int already_running = 3;

std::string lock_path(int port) { return plat::runtime_folder() + "/keldad." + std::to_string(port) + ".pid"; }

// The lock file of the port, open; none (and a message) when it cannot be opened or is not a 0600
// regular file of this user: a file someone else made, or a link, is never used.
plat::unique_fd_t lock_open(int port, bool create) {
  std::string path;
  try {
    path = lock_path(port);
  } catch (const std::exception& e) {
    std::cerr << "keldad: " << e.what() << "\n";
    return {};
  }
  plat::unique_fd_t fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
  if (!fd) {
    if (errno != ENOENT) std::cerr << "keldad: cannot open " << path << ": " << std::strerror(errno) << "\n";
    return {};
  }
  struct stat s {};
  if (fstat(fd.get(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != geteuid() || (s.st_mode & 07777) != 0600) {
    std::cerr << "keldad: " << path << " is not a 0600 file of this user; not used\n";
    return {};
  }
  return fd;
}

// Whether the process is this user's and runs a program named keldad.
bool is_our_daemon(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat s {};
  if (stat(proc.c_str(), &s) != 0 || s.st_uid != geteuid()) return false;
  char target[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  std::string program(target, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (program.size() > deleted.size() && program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
    program.resize(program.size() - deleted.size());
  return program.substr(program.find_last_of('/') + 1) == "keldad";
}

// SIGTERM to the daemon whose pid the lock file holds. The process is pinned by a pid file
// descriptor before it is checked, so a pid used again in between gets no signal.
bool daemon_signal(pid_t pid) {
  const plat::unique_fd_t process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!process) return false;
  const bool ours = is_our_daemon(pid);
  const bool sent = ours && syscall(SYS_pidfd_send_signal, process.get(), SIGTERM, nullptr, 0) == 0;
  if (!ours) std::cerr << "keldad: process " << pid << " is not a keldad of this user; not stopped\n";
  return sent;
}

int port_from_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return -1;
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string s = text.str();
  if (!std::regex_search(s, m, std::regex("port\\s*=\\s*\"([0-9]{1,5})\""))) return -1;
  return std::stoi(m[1]);
}

int stop(int port) {
  const plat::unique_fd_t file = lock_open(port, false);
  const int fd = file.get();
  if (!file || flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::cerr << "keldad: not running on port " << port << "\n";
    return 1;
  }
  char buffer[32] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  const long pid = n > 0 ? std::strtol(buffer, nullptr, 10) : 0;
  if (pid <= 0 || pid == getpid() || !daemon_signal(static_cast<pid_t>(pid))) return 1;
  for (int i = 0; i < 500; ++i) {  // the lock goes with the process
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::cerr << "keldad: the daemon on port " << port << " did not stop\n";
  return 1;
}

// The pid file of the port served: locked while the daemon runs and removed, still locked, when
// it ends, so that a daemon ending never leaves it behind and never removes a successor's.
class pid_file_t {
public:
  // Takes the port's file and writes our pid in it: false when another daemon holds it or it is
  // not a file of ours.
  bool claim(int port) {
    std::lock_guard guard(lock_);
    for (int attempt = 0; attempt < 10; ++attempt) {
      plat::unique_fd_t file = lock_open(port, true);
      const int fd = file.get();
      if (!file || flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
      // A daemon ending removes its file before it lets go of the lock: ours may be that removed
      // file, which no one would find. Then the path names a new one (or none): take that.
      const std::string path = lock_path(port);
      struct stat held {}, named {};
      if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        const std::string pid = std::to_string(getpid()) + "\n";
        fd_ = std::move(file);
        path_ = path;
        return ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
      }
    }
    return false;
  }

  void remove() {
    std::lock_guard guard(lock_);
    if (!fd_) return;
    unlink(path_.c_str());
    fd_.reset();
  }

private:
  std::mutex lock_;
  plat::unique_fd_t fd_;
  std::string path_;
};

// Used by the thread that takes the signals too, which may run while main returns: never destroyed.
pid_file_t& pid_file() {
  static auto* file = new pid_file_t;
  return *file;
}

// SIGTERM ("-k", the parent's end), SIGINT and the time limit's SIGALRM: blocked in every thread,
// so before any starts, and taken by one, which removes what the daemon made and leaves at once.
void endings_take(const sigset_t& endings) {
  std::thread([endings] {
    int number = 0;
    while (sigwait(&endings, &number) != 0) {
    }
    sim::connections_reset();
    pid_file().remove();
    plat::runtime_folder_remove_own();
    _exit(0);
  }).detach();
}

// Each new connection: only a client whose end of it is a socket of this user is served (the
// daemon listens on loopback, so both ends are in this computer's tables). Another user's
// connection is closed before any request: no publish, unpublish or test-control call of a
// stranger reaches the servants.
CORBA::Boolean on_accept(omni::omniInterceptors::serverAcceptConnection_T::info_T& info) {
  const char* peer = info.peeraddress();
  const char* mine = info.myaddress();
  const std::optional<ox::net::endpoint_t> client = ox::net::parse_giop_address(peer ? peer : "");
  const std::optional<ox::net::endpoint_t> server = ox::net::parse_giop_address(mine ? mine : "");
  std::optional<uid_t> owner;
  if (client && server) owner = ox::net::connection_owner(ox::net::socket_rows(), *client, *server);
  if (owner == geteuid()) return true;
  info.reject = 1;
  info.why = "not a client of this user";
  std::string who = "its owner is unknown";
  if (owner) who = "a client of another user (uid " + std::to_string(owner.value_or(0)) + ")";
  std::cerr << "keldad: refused a connection from " << (peer ? peer : "an unknown address") << ": " << who << "\n";
  return false;
}

// Whether another program listens on the loopback port: what keeps the ORB from serving there.
bool port_taken(int port) {
  const plat::unique_fd_t s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
}

int usage() {
  std::cerr << "usage: keldad -d|-k [-f FILE] [--port N] [--max-seconds S] [--parent PID]\n";
  return 2;
}

// Serves the repository (and the test control) on the port until a signal ends the process; the
// exit code when it cannot.
int serve(int port) {
  try {
    const std::string endpoint = "giop:tcp:127.0.0.1:" + (port == 0 ? std::string() : std::to_string(port));
    const char* options[][2] = {{"endPoint", endpoint.c_str()}, {nullptr, nullptr}};
    int no_args = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr, "omniORB4", options);
    omniORB::getInterceptors()->serverAcceptConnection.add(on_accept);
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(object.in());
    sim::set_root_poa(root.in());
    object = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var ins = PortableServer::POA::_narrow(object.in());
    auto fixed = [&](const char* key, PortableServer::ServantBase* servant) {
      PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(key);
      ins->activate_object_with_id(id.in(), servant);
      servant->_remove_ref();
      return ins->id_to_reference(id.in());
    };
    CORBA::Object_var repository = fixed("kelda", new sim::repository_t);
    CORBA::Object_var control = fixed("sim_control", new sim::control_t_servant);
    root->the_POAManager()->activate();
    ins->the_POAManager()->activate();

    const int bound = sim::port_of(repository.in());
    if (port == 0 && !pid_file().claim(bound)) {
      std::cerr << "keldad: already running on port " << bound << "\n";
      return already_running;
    }
    std::cout << "ready " << bound << std::endl;
    orb->run();
  } catch (const CORBA::Exception& e) {
    if (port != 0 && port_taken(port))
      std::cerr << "keldad: port " << port << " is taken by another program; not serving there\n";
    else
      std::cerr << "keldad: " << e._name() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "keldad: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t parent = getppid();  // before anything else: ends with the process that started it
  char mode = 0;
  std::string file;
  int port = -1;
  unsigned max_seconds = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const bool has_value = i + 1 < argc;
      if (a == "-d" || a == "-k") mode = a[1];
      else if (a == "-f" && has_value) file = argv[++i];
      else if (a == "--port" && has_value) port = std::stoi(argv[++i]);
      else if (a == "--max-seconds" && has_value) max_seconds = static_cast<unsigned>(std::stoul(argv[++i]));
      else if (a == "--parent" && has_value) parent = static_cast<pid_t>(std::stoi(argv[++i]));
      else return usage();
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (!mode || port > 65535) return usage();
  if (port < 0 && !file.empty()) port = port_from_file(file);
  if (port < 0) {
    const char* env = std::getenv("OX_KELDA_PORT");
    port = env && *env ? std::atoi(env) : 4000;
  }
  if (mode == 'k') return stop(port);

  sigset_t endings;
  sigemptyset(&endings);
  for (int number : {SIGTERM, SIGINT, SIGALRM}) sigaddset(&endings, number);
  // Ours whatever the parent set ("-k" and the time limit); SIGINT keeps an ignoring it inherited.
  signal(SIGTERM, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);
  endings_take(endings);

  // The parent may be pid 1 (a container's init, a subreaper): what counts is that it is still
  // the one we started under, or it died before the death signal was asked for.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 1;
  if (max_seconds) alarm(max_seconds);

  // A fixed port is claimed before it is bound; port 0 once the system has chosen one.
  const bool claimed = port == 0 || pid_file().claim(port);
  if (!claimed) std::cerr << "keldad: already running on port " << port << "\n";
  const int code = claimed ? serve(port) : already_running;
  pid_file().remove();
  return code;
}
