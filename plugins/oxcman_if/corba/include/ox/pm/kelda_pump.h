// The repository as the polling threads use it: connects on demand, drops the connection on every
// CORBA failure and reconnects on the next call, republishes all it published on a new connection,
// skips a publication already made, and pings every 2 s while it holds publications.
#pragma once

#include "ox/pm/repository_if.h"
#include "ox/pm/repository_proxy.h"
#include "ox/pproc/sync.h"
#include "ox/pproc/thread.h"

#include <map>
#include <memory>

namespace ox::pm {

class kelda_pump_t : public repository_if_t, public ox::pproc::thread_t {
public:
  // An empty locator is the local daemon's (repository_locator, read at each connection).
  explicit kelda_pump_t(std::string locator = std::string());
  ~kelda_pump_t() override;

  // The process's one pump.
  static kelda_pump_t& get();

  void publish(const std::string& key, const std::string& value) override;
  void publish_ex(const std::string& key, const std::string& value, std::int32_t lifetime) override;
  void unpublish(const std::string& key) override;
  // False while disconnected or when the call failed with a CORBA error.
  bool value_get(const std::string& key, std::string& value) override;
  void keys_get(const std::string& pattern, std::vector<std::string>& keys, bool flag) override;
  // Unlike the others, these two raise a CORBA failure after dropping the connection.
  void notify(const std::string& key, const std::string& value, std::uint32_t code, std::int32_t argument) override;
  void notify_ex(const std::string& key, const std::string& value, const std::string& extra, std::uint32_t code,
                 std::int32_t argument) override;
  void ping() override;

  bool connected();

protected:
  void run() override;

private:
  using lock_t = ox::pproc::named_critical_section_t::lock_t;

  // Under the lock: a proxy when one can be made, with the cache republished.
  void ensure();
  // Under the lock, connected: the whole cache, and the connection count it was sent on.
  void republish();
  // After ensure: runs call on the proxy when connected; a CORBA failure drops the proxy and is swallowed
  // unless rethrow. A call that met a new connection republishes the cache, then runs again if repeat.
  template <class F>
  void forward(F&& call, bool rethrow = false, bool repeat = false);

  std::string locator_;
  ox::pproc::named_critical_section_t lock_;
  std::unique_ptr<repository_proxy_t> proxy_;
  std::map<std::string, std::string> cache_;
  int port_ = -1;                      // the repository's, from the locator
  std::uint64_t published_on_ = 0;     // connections_opened(port_) at the last republish
};

}  // namespace ox::pm
