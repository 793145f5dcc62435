// A loopback port for a program under test to listen on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace plat::testkit {

// A loopback port nothing listens on now, in decimal ("1" when none could be had): given to a
// program's repository daemon, so that programs of runs side by side never share or stop each
// other's daemon.
inline std::string free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (s >= 0) ::close(s);
  return bound ? std::to_string(ntohs(address.sin_port)) : "1";
}

}  // namespace plat::testkit
