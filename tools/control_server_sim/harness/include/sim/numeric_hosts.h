// Include in exactly one file of a program: the program then runs as on a minimal system without
// a hosts file. Host names are never resolved, only numeric addresses, so a connection that names
// "localhost" fails as it would there, and no input reaches a name server.
#pragma once

#include <dlfcn.h>
#include <netdb.h>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using real_t = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "getaddrinfo"));
  addrinfo numeric{};
  if (hints) numeric = *hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  return real(node, service, &numeric, result);
}
