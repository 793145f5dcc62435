// keldad: the network daemon as the control link sees it, serving the property repository "kelda"
// (and the test-only "sim_control") over IIOP on 127.0.0.1, one daemon per port.
//
//   keldad -d [-f FILE] [--port N] [--max-seconds S]   serve; prints "ready <port>"
//   keldad -k [-f FILE] [--port N]                     stop the daemon serving the port
//
// The port: --port, else the port="N" attribute of the -f file, else OX_KELDA_PORT, else 4000.
// The daemon of a port holds a lock on "keldad.<port>.pid" in the user's private runtime folder
// (plat::runtime_folder); a second one on the port exits with 3. Only a 0600 pid file of this user
// is used, and "-k" signals only a process of this user whose program is keldad. It exits with
// its parent and after --max-seconds (0: never, the default).
#include "servants.h"
#include "state.h"

#include "plat/kernel.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int already_running = 3;

std::string lock_path(int port) { return plat::runtime_folder() + "/keldad." + std::to_string(port) + ".pid"; }

// The lock file of the port, open; -1 (and a message) when it cannot be opened or is not a 0600
// regular file of this user: a file someone else made, or a link, is never used.
int lock_open(int port, bool create) {
  const std::string path = lock_path(port);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    if (errno != ENOENT) std::cerr << "keldad: cannot open " << path << ": " << std::strerror(errno) << "\n";
    return -1;
  }
  struct stat s {};
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != geteuid() || (s.st_mode & 07777) != 0600) {
    std::cerr << "keldad: " << path << " is not a 0600 file of this user; not used\n";
    close(fd);
    return -1;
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
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return false;
  const bool ours = is_our_daemon(pid);
  const bool sent = ours && syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0) == 0;
  close(process);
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
  const int fd = lock_open(port, false);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::cerr << "keldad: not running on port " << port << "\n";
    if (fd >= 0) close(fd);
    return 1;
  }
  char buffer[32] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  const long pid = n > 0 ? std::strtol(buffer, nullptr, 10) : 0;
  if (pid <= 0 || pid == getpid() || !daemon_signal(static_cast<pid_t>(pid))) {
    close(fd);
    return 1;
  }
  for (int i = 0; i < 500; ++i) {  // the lock goes with the process
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      close(fd);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  std::cerr << "keldad: the daemon on port " << port << " did not stop\n";
  return 1;
}

int usage() {
  std::cerr << "usage: keldad -d|-k [-f FILE] [--port N] [--max-seconds S]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = getppid();  // before anything else: ends with the process that started it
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

  // The parent may be pid 1 (a container's init, a subreaper): what counts is that it is still
  // the one we started under, or it died before the death signal was asked for.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 1;
  if (max_seconds) alarm(max_seconds);
  signal(SIGTERM, sim::on_terminate);

  // A fixed port is claimed before it is bound; port 0 once the system has chosen one.
  int lock = -1;
  auto claim = [&](int p) {
    if (lock >= 0) close(lock);
    lock = lock_open(p, true);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return false;
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, pid.data(), pid.size(), 0) < 0) return false;
    return true;
  };
  if (port != 0 && !claim(port)) {
    std::cerr << "keldad: already running on port " << port << "\n";
    return already_running;
  }

  try {
    const std::string endpoint = "giop:tcp:127.0.0.1:" + (port == 0 ? std::string() : std::to_string(port));
    const char* options[][2] = {{"endPoint", endpoint.c_str()}, {nullptr, nullptr}};
    int no_args = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr, "omniORB4", options);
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
    if (port == 0 && !claim(bound)) {
      std::cerr << "keldad: already running on port " << bound << "\n";
      return already_running;
    }
    std::cout << "ready " << bound << std::endl;
    orb->run();
  } catch (const CORBA::Exception& e) {
    std::cerr << "keldad: " << e._name() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "keldad: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
