// Object reference texts as a repository may hand them back (stringified references, corbaloc and
// corbaname locators), through object_get. Every connection is refused as by a closed loop-back
// port and host names are never looked up, so no input reaches the network or waits on it.
#include "ox/corba/orb.h"
#include "sim/numeric_hosts.h"

#include <oxc.hh>

#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

extern "C" int connect(int, const sockaddr* address, socklen_t) {
  errno = address && address->sa_family == AF_UNIX ? ENOENT : ECONNREFUSED;
  return -1;
}

// omniORB loses what it had read of a malformed reference or locator (the reference, its
// profiles, a host string) when it gives up on it: its leaks, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:omniObjRef::_unMarshal\nleak:cdrStream::unmarshalRawString\nleak:unmarshalProfile\nleak:corbalocURIHandler\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ox::corba::orb_t::init("", false, 0);
  ox::corba::orb_t::get().set_round_trip_timeout(200);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    CORBA::release(ox::corba::orb_t::get().object_get<oxc::cm::manager_i>(text));
  } catch (const CORBA::Exception&) {
  } catch (const ox::exception_t&) {
  }
  return 0;
}
