#include "sim/sim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include <utility>

namespace sim {

sim_process_t::sim_process_t(std::vector<std::string> args, std::string program, std::optional<user_t> user) {
  bool has_port = false;
  for (const std::string& a : args) has_port |= a == "--port";
  if (!has_port) args.insert(args.begin(), {"--port", "0"});
  args.insert(args.begin(), program);
  plat::pipe_ends_t ends = plat::make_pipe();
  if (!ends) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  child_ = plat::testkit::child_t::fork([&] {
    // Both ends close on exec; the copy on standard output stays.
    dup2(ends.write.get(), STDOUT_FILENO);
    if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) _exit(126);
    execv(argv[0], argv.data());
  });
  if (child_.pid() < 0) throw std::runtime_error("fork failed");
  ends.write.reset();
  output_ = std::move(ends.read);

  // The ready line comes once the program listens; only a program that ends or closes its output
  // fails early, the bound is for one that hangs (a loaded machine may take seconds to start it).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ready_timeout_ms);
  std::string text;
  while (port_ < 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{output_.get(), POLLIN, 0};
    const int polled = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    char buffer[256];
    const ssize_t n = polled > 0 ? read(output_.get(), buffer, sizeof buffer) : -1;
    if (n <= 0) {
      const std::string why = polled > 0 ? " ended before it reported ready"
                                         : " did not report ready within " + std::to_string(ready_timeout_ms / 1000) + " s";
      kill();
      throw std::runtime_error(program + why + (text.empty() ? "" : ": " + text));
    }
    text.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
      std::string line = text.substr(0, end);
      if (line.starts_with("garbage ")) garbage_port_ = std::stoi(line.substr(8));
      if (line.starts_with("ready ")) port_ = std::stoi(line.substr(6));
    }
  }
}

sim_process_t::~sim_process_t() { kill(); }

std::string sim_process_t::locator(const std::string& key) const {
  return "corbaloc:iiop:127.0.0.1:" + std::to_string(port_) + "/" + key;
}

int sim_process_t::kill() {
  // SIGTERM first: the program resets its connections, so its port is free at once.
  return child_.stop(SIGTERM, std::chrono::milliseconds(1000));
}

bool sim_process_t::signal(int number) { return child_.signal(number); }

int sim_process_t::wait_exit(int milliseconds) {
  return child_.wait_for(std::chrono::milliseconds(milliseconds)).value_or(-1);
}

}  // namespace sim
