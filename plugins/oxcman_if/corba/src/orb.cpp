/*
 * Sets up the process's single ORB and keeps count of the connections it opens. init builds the
 * option list, creates the ORB and hooks two interceptors into connection opening: one asks
 * check_connection whether the server may be used, the other counts the connection under its
 * remote port. init must come before get, and start, which activates the root POA and the ORB
 * threads, comes after both. The repository pump compares connections_opened with an earlier value
 * to notice that it may be talking to a restarted daemon.
 */
#include "ox/corba/orb.h"

#include "ox/corba/peer_policy.h"

#include "ox/pproc/sync.h"
#include "ox/wapi.h"

#include <omniORB4/omniInterceptors.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>

namespace ox::corba {

namespace {

ox::pproc::named_critical_section_t& global_lock() {
  static ox::pproc::named_critical_section_t lock("corba_orb_singleton");
  return lock;
}

// Read and written under global_lock. It is set once by init and not deleted here, so the
// reference from get stays valid after the lock is released.
orb_t* singleton = nullptr;

using lock_t = ox::pproc::named_critical_section_t::lock_t;

// The totals only rise and are keyed by remote port alone, whatever the host.
struct opened_t {
  std::mutex lock;
  std::map<int, std::uint64_t> by_port;
};

opened_t& opened() {
  static opened_t* o = new opened_t;  // interceptors may run while the process ends
  return *o;
}

// Before anything is sent on a new connection: a server that is not this user's or approved gets
// nothing (the visit ends here, so the connection is not counted either).
CORBA::Boolean on_client_check(omni::omniInterceptors::clientOpenConnection_T::info_T& info) {
  const char* peer = info.peeraddress();
  const char* mine = info.myaddress();
  // An empty answer means the connection may be used; any other text is the reason for refusal,
  // which check_connection has already reported.
  if (check_connection(peer ? peer : "", mine ? mine : "").empty()) return true;
  info.reject = 1;
  info.why = "the control link does not trust this server";
  return false;
}

// "giop:tcp:HOST:PORT", HOST possibly "[v6]".
CORBA::Boolean on_client_open(omni::omniInterceptors::clientOpenConnection_T::info_T& info) {
  const char* peer = info.peeraddress();
  // The last colon is the one before the port, even with a bracketed IPv6 host:
  // "giop:tcp:[::1]:4000" gives 4000. An address without a colon is let through uncounted.
  const char* colon = peer ? std::strrchr(peer, ':') : nullptr;
  if (!colon) return true;
  const int port = std::atoi(colon + 1);
  opened_t& o = opened();
  std::lock_guard guard(o.lock);
  ++o.by_port[port];
  return true;
}

}  // namespace

// A port never connected to gives 0. The pump stores the total when it republishes: if it stored 1
// and now reads 2, a new connection was opened in between and the cache is sent again.
std::uint64_t connections_opened(int port) {
  opened_t& o = opened();
  std::lock_guard guard(o.lock);
  auto it = o.by_port.find(port);
  return it == o.by_port.end() ? 0 : it->second;
}

std::vector<std::string> orb_arguments(const std::string& endpoint, bool debug, unsigned threads) {
  if (endpoint.size() > endpoint_max) throw ox::exception_t("endpoint string too long");
  std::vector<std::string> args;
  if (debug) args.insert(args.end(), {"-ORBtraceLevel", "25", "-ORBtraceExceptions", "1"});
  // References carry dotted-decimal addresses, never host names.
  args.insert(args.end(), {"-ORBendPointPublish", "addr"});
  if (!endpoint.empty()) {
    std::string hosts = endpoint.starts_with("iiop://") ? endpoint.substr(7) : endpoint;
    std::size_t begin = 0;
    // The <= lets the last piece through, and begin then moves past the end to stop the loop: for
    // "a,b" begin is 0, 2, then 4. Empty pieces, as after a trailing comma, are skipped.
    while (begin <= hosts.size()) {
      std::size_t end = hosts.find(',', begin);
      if (end == std::string::npos) end = hosts.size();
      std::string host = hosts.substr(begin, end - begin);
      // A host without a port gets a bare colon, which makes omniORB take any free port.
      if (!host.empty())
        args.insert(args.end(), {"-ORBendPoint", "giop:tcp:" + host + (host.find(':') == std::string::npos ? ":" : "")});
      begin = end + 1;
    }
  }
  // One call per connection and blocking connection set-up, with enough connections per server
  // that no calling thread waits for another's call.
  args.insert(args.end(), {"-ORBoneCallPerConnection", "1", "-ORBmaxGIOPConnectionPerServer",
                           std::to_string(connections_per_server)});
  // Zero threads selects one server thread per connection; any other number selects a shared pool
  // of at most that many.
  if (threads == 0)
    args.insert(args.end(), {"-ORBthreadPerConnectionPolicy", "1"});
  else
    args.insert(args.end(), {"-ORBthreadPerConnectionPolicy", "0", "-ORBmaxServerThreadPoolSize", std::to_string(threads)});
  return args;
}

orb_t::orb_t(CORBA::ORB_ptr orb, unsigned threads)
    : orb_(orb), thread_manager_(std::make_unique<thread_manager_t>(threads)) {}

void orb_t::init(const std::string& endpoint, bool debug, unsigned threads) {
  lock_t lock(global_lock());
  if (singleton) throw ox::exception_t("orb_t::init - singleton already exists");
  std::vector<std::string> args = orb_arguments(endpoint, debug, threads);
  args.insert(args.begin(), "oxcman");
  std::vector<char*> argv;
  // argv borrows the strings' own buffers, so args must not change from here until ORB_init has
  // returned. The null added below ends the array and is not part of argc.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv.data());
  // A call on a connection the server has closed fails instead of being retried on a new one:
  // owners reconnect themselves, and the repository pump must see the restart to republish.
  omniORB::installTransientExceptionHandler(nullptr, [](void*, CORBA::ULong, const CORBA::TRANSIENT&) -> CORBA::Boolean {
    return false;
  });
  // The check goes in before the counter: it stops the visit on refusal, whereas the other order
  // would count refused connections and make the pump republish for nothing.
  omniORB::getInterceptors()->clientOpenConnection.add(on_client_check);
  omniORB::getInterceptors()->clientOpenConnection.add(on_client_open);
  // Set last, so a throw in any step above leaves singleton null and get keeps failing. _retn
  // hands the ORB reference over instead of letting orb release it.
  singleton = new orb_t(orb._retn(), threads);
}

orb_t& orb_t::get() {
  lock_t lock(global_lock());
  if (!singleton) throw ox::exception_t("orb_t::get - singleton does not exist");
  return *singleton;
}

// A second call does nothing. A POA manager begins in the holding state, so requests to local
// objects are not served until activate. started_ is set last, so it stays false if a step throws.
void orb_t::start() {
  if (started_) return;
  CORBA::Object_var object = orb_->resolve_initial_references("RootPOA");
  root_poa_ = PortableServer::POA::_narrow(object.in());
  PortableServer::POAManager_var manager = root_poa_->the_POAManager();
  manager->activate();
  thread_manager_->start(orb_.in());
  started_ = true;
}

// Sets omniORB's process-wide default for client calls, so it affects every proxy and not just the
// caller's; 0 means no limit.
void orb_t::set_round_trip_timeout(unsigned milliseconds) {
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(milliseconds));
}

// The caller owns the returned reference. A nil result becomes an exception, so callers need not
// test for it.
CORBA::Object_ptr orb_t::string_to_object(const std::string& text) {
  CORBA::Object_var object = orb_->string_to_object(text.c_str());
  if (CORBA::is_nil(object.in())) throw ox::pos::exception_t("orb_t:: could not get object");
  return object._retn();
}

void orb_t::thread_manager_t::start(CORBA::ORB_ptr orb) {
  for (unsigned i = 0; i < count_; ++i) {
    threads_.push_back(std::make_unique<orb_thread_t>(orb));
    threads_.back()->start();
  }
}

orb_t::thread_manager_t::orb_thread_t::~orb_thread_t() = default;

// Blocks in the ORB until it shuts down. No exception leaves this function: a stop request ends
// the thread silently, anything else is printed first.
void orb_t::thread_manager_t::orb_thread_t::run() {
  try {
    orb_->run();
  } catch (const ox::pproc::thread_stop_exception_t&) {
  } catch (const std::exception& e) {
    std::cout << "fatal exception in corba orb thread function: " << e.what() << std::endl;
  } catch (...) {
    std::cout << "fatal exception in corba orb thread function: unknown" << std::endl;
  }
}

}  // namespace ox::corba
