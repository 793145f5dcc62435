// control_server_sim: the control server and its repository as the control link sees them, on
// 127.0.0.1. Objects take fixed keys in the INS POA, so a restart on the same port keeps every
// reference: "kelda" (the repository), "sim_control" (the test-only control) and one root manager
// per "manager" line of the values file and per target of the --project folder, published in the
// repository under its key.
//
//   control_server_sim [--port N] [--values FILE] [--project FOLDER] [--publish LOCATOR]
//                      [--max-seconds S] [--garbage] [--garbage-port N] [--hang OPERATION]...
//
// --hang: the operation's first call hangs until the test lets it go (fault_clear), as the fault
// "hang" set through the control would, but from the start: before any client can call it.
// Prints "garbage <port>" (with --garbage: a raw port answering GIOP with garbage, on the port
// --garbage-port names, such as the one a killed simulator served on), then
// "ready <port>". Exits when its parent does and after --max-seconds (default 120).
//
// Users come from the values file's "user" lines. Without any, one account serves: the user
// "defaultuser" (the name the log-on dialog offers) with all rights and the password of the
// setting CONTROL_SERVER_SIM_PASSWORD, "secret" when it is not set. The password is never printed.
#include "ox/sha0.h"
#include "servants.h"
#include "state.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts connections and answers each with bytes that begin like GIOP and mean nothing.
int garbage_port_open(int port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t size = sizeof address;
  const int reuse = 1;
  if (listener >= 0) setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return -1;
  std::thread([listener] {
    for (;;) {
      int peer = accept(listener, nullptr, nullptr);
      if (peer < 0) continue;
      char request[256];
      (void)!read(peer, request, sizeof request);
      static const char garbage[] = "GIOP\x01\x02\x01\x07\xff\xff\xff\x7fgarbage";
      (void)!write(peer, garbage, sizeof garbage - 1);
      close(peer);
    }
  }).detach();
  return ntohs(address.sin_port);
}

constexpr const char* default_user = "defaultuser";
constexpr const char* default_password = "secret";
constexpr const char* password_setting = "CONTROL_SERVER_SIM_PASSWORD";

void default_account_add(sim::state_t& state) {
  if (!state.users.empty()) return;
  const char* password = std::getenv(password_setting);
  state.users[default_user] = {ox::password_hash(default_user, password ? password : default_password), "rw"};
}

int usage() {
  std::cerr << "usage: control_server_sim [--port N] [--values FILE] [--publish LOCATOR] [--max-seconds S] "
               "[--garbage] [--garbage-port N] [--project FOLDER] [--hang OPERATION]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  std::string port = "0", values, project, publish_locator;
  int garbage_port = 0;
  unsigned max_seconds = 120;
  bool garbage = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--port" && has_value) port = argv[++i];
    else if (a == "--values" && has_value) values = argv[++i];
    else if (a == "--project" && has_value) project = argv[++i];
    else if (a == "--publish" && has_value) publish_locator = argv[++i];
    else if (a == "--max-seconds" && has_value) max_seconds = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--garbage") garbage = true;
    else if (a == "--garbage-port" && has_value) garbage_port = std::stoi(argv[++i]);
    else if (a == "--hang" && has_value) sim::state().fault_set(argv[++i], sim::fault_t{"hang", 0, "", 0, 1});
    else return usage();
  }
  // Never outlive the test run that started us, whatever its pid (1 in a container of its own):
  // a parent gone before the death signal was asked for shows as another parent.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 1;
  alarm(max_seconds);
  signal(SIGTERM, sim::on_terminate);

  std::string error;
  if ((!values.empty() && !sim::state().load(values, error)) ||
      (!project.empty() && !sim::state().load_project(project, error))) {
    std::cerr << "control_server_sim: " << error << "\n";
    return 1;
  }
  default_account_add(sim::state());

  try {
    std::string endpoint = "giop:tcp:127.0.0.1:" + (port == "0" ? std::string() : port);
    const char* options[][2] = {{"endPoint", endpoint.c_str()}, {nullptr, nullptr}};
    int no_args = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr, "omniORB4", options);

    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(object.in());
    sim::set_root_poa(root.in());
    object = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var ins = PortableServer::POA::_narrow(object.in());

    auto fixed = [&](const std::string& key, PortableServer::ServantBase* servant) {
      PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(key.c_str());
      ins->activate_object_with_id(id.in(), servant);
      servant->_remove_ref();
      return ins->id_to_reference(id.in());
    };
    CORBA::Object_var repository = fixed("kelda", new sim::repository_t);
    CORBA::Object_var control = fixed("sim_control", new sim::control_t_servant);
    std::vector<std::pair<std::string, std::string>> managers;
    for (const std::string& key : sim::state().manager_keys) {
      CORBA::Object_var manager = fixed(key, new sim::manager_t("none", true));
      CORBA::String_var text = orb->object_to_string(manager.in());
      managers.emplace_back(key, text.in());
    }
    root->the_POAManager()->activate();
    ins->the_POAManager()->activate();

    if (publish_locator.empty()) {
      std::lock_guard lock(sim::state().mutex);
      for (const auto& [key, text] : managers) sim::state().repository[key] = text;
    } else {
      CORBA::Object_var target = orb->string_to_object(publish_locator.c_str());
      oxc::pm::repository_i_var remote = oxc::pm::repository_i::_narrow(target.in());
      for (const auto& [key, text] : managers) remote->publish(key.c_str(), text.c_str());
    }

    if (garbage) {
      int g = garbage_port_open(garbage_port);
      if (g < 0) throw std::runtime_error("no garbage port");
      std::cout << "garbage " << g << std::endl;
    }
    std::cout << "ready " << sim::port_of(repository.in()) << std::endl;
    orb->run();
  } catch (const CORBA::Exception& e) {
    std::cerr << "control_server_sim: " << e._name() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "control_server_sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
