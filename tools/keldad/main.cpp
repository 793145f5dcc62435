// keldad: the network daemon as the control link sees it, serving the property repository "kelda"
// (and the test-only "sim_control") over IIOP on 127.0.0.1, one daemon per port.
//
//   keldad -d [-f FILE] [--port N] [--max-seconds S]   serve; prints "ready <port>"
//   keldad -k [-f FILE] [--port N]                     stop the daemon serving the port
//
// The port: --port, else the port="N" attribute of the -f file, else OX_KELDA_PORT, else 4000.
// The daemon of a port holds a lock on "keldad.<port>.pid" in the runtime folder; a second one on
// the port exits with 3. It exits with its parent and after --max-seconds (0: never, the default).
#include "servants.h"
#include "state.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int already_running = 3;

std::string runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') return xdg;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/ox-runtime-" + std::to_string(geteuid());
  mkdir(folder.c_str(), 0700);
  return folder;
}

std::string lock_path(int port) { return runtime_folder() + "/keldad." + std::to_string(port) + ".pid"; }

// The lock file of the port, open; -1 when it cannot be opened.
int lock_open(int port) { return open(lock_path(port).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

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
  int fd = lock_open(port);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::cerr << "keldad: not running on port " << port << "\n";
    return 1;
  }
  char buffer[32] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  const pid_t pid = n > 0 ? static_cast<pid_t>(std::atoi(buffer)) : 0;
  if (pid > 0) kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {  // the lock goes with the process
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::cerr << "keldad: the daemon on port " << port << " did not stop\n";
  return 1;
}

int usage() {
  std::cerr << "usage: keldad -d|-k [-f FILE] [--port N] [--max-seconds S]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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

  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) return 1;
  if (max_seconds) alarm(max_seconds);
  signal(SIGTERM, sim::on_terminate);

  // A fixed port is claimed before it is bound; port 0 once the system has chosen one.
  int lock = -1;
  auto claim = [&](int p) {
    lock = lock_open(p);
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
