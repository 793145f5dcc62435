#include "ox/pm/kelda_pump.h"

#include "ox/corba/exception.h"
#include "ox/corba/orb.h"

#include <cstdlib>

namespace ox::pm {

kelda_pump_t::kelda_pump_t(std::string locator) : locator_(std::move(locator)) {}

kelda_pump_t::~kelda_pump_t() {
  stop();
  lock_t lock(lock_);
  proxy_.reset();
  cache_.clear();
}

kelda_pump_t& kelda_pump_t::get() {
  // Never destroyed: a polling thread left to finish its call at exit may still be inside it.
  static kelda_pump_t* pump = new kelda_pump_t;
  return *pump;
}

namespace {

// The port of "corbaloc:iiop:HOST:PORT/KEY"; -1 when there is none.
int locator_port(const std::string& locator) {
  const std::size_t slash = locator.find('/', locator.find("iiop:"));
  const std::size_t colon = locator.rfind(':', slash);
  if (slash == std::string::npos || colon == std::string::npos) return -1;
  return std::atoi(locator.substr(colon + 1, slash - colon - 1).c_str());
}

}  // namespace

void kelda_pump_t::republish() {
  for (const auto& [key, value] : cache_) proxy_->publish(key, value);
  published_on_ = ox::corba::connections_opened(port_);
}

void kelda_pump_t::ensure() {
  if (proxy_) return;
  try {
    const std::string locator = locator_.empty() ? repository_locator() : locator_;
    port_ = locator_port(locator);
    proxy_ = repository_proxy_create(locator);
    republish();
  } catch (const ox::corba::exception_t&) {
    proxy_.reset();
  }
}

template <class F>
void kelda_pump_t::forward(F&& call, bool rethrow, bool repeat) {
  if (!proxy_) return;
  try {
    call(*proxy_);
    // The ORB opened a new connection to the daemon since the cache was last sent: it may be a
    // restarted daemon that holds nothing, met without any failure. A read is asked again.
    if (ox::corba::connections_opened(port_) != published_on_) {
      republish();
      if (repeat) call(*proxy_);
    }
  } catch (const ox::corba::exception_t&) {
    proxy_.reset();
    if (rethrow) throw;
  }
}

void kelda_pump_t::publish(const std::string& key, const std::string& value) { publish_ex(key, value, 0); }

void kelda_pump_t::publish_ex(const std::string& key, const std::string& value, std::int32_t lifetime) {
  lock_t lock(lock_);
  ensure();
  auto it = cache_.find(key);
  if (it != cache_.end() && it->second == value) return;
  cache_[key] = value;
  forward([&](repository_proxy_t& p) { p.publish_ex(key, value, lifetime); });
  start();
}

void kelda_pump_t::unpublish(const std::string& key) {
  bool empty = false;
  {
    lock_t lock(lock_);
    ensure();
    cache_.erase(key);
    forward([&](repository_proxy_t& p) { p.unpublish(key); });
    empty = cache_.empty();
  }
  // Stopped outside the lock: the keep-alive's ping may be waiting for it, and stop joins.
  if (!empty) return;
  stop();
  lock_t lock(lock_);
  if (!cache_.empty()) start();  // published again meanwhile
}

bool kelda_pump_t::value_get(const std::string& key, std::string& value) {
  lock_t lock(lock_);
  ensure();
  bool found = false;
  forward([&](repository_proxy_t& p) { found = p.value_get(key, value); }, false, true);
  return found;
}

void kelda_pump_t::keys_get(const std::string& pattern, std::vector<std::string>& keys, bool flag) {
  lock_t lock(lock_);
  ensure();
  const std::size_t kept = keys.size();
  forward(
      [&](repository_proxy_t& p) {
        keys.resize(kept);  // a repeated read replaces the first one's keys
        p.keys_get(pattern, keys, flag);
      },
      false, true);
}

void kelda_pump_t::notify(const std::string& key, const std::string& value, std::uint32_t code, std::int32_t argument) {
  lock_t lock(lock_);
  ensure();
  forward([&](repository_proxy_t& p) { p.notify(key, value, code, argument); }, true);
}

void kelda_pump_t::notify_ex(const std::string& key, const std::string& value, const std::string& extra,
                             std::uint32_t code, std::int32_t argument) {
  lock_t lock(lock_);
  ensure();
  forward([&](repository_proxy_t& p) { p.notify_ex(key, value, extra, code, argument); }, true);
}

void kelda_pump_t::ping() {
  lock_t lock(lock_);
  ensure();
  forward([](repository_proxy_t& p) { p.ping(); });
}

bool kelda_pump_t::connected() {
  lock_t lock(lock_);
  return proxy_ != nullptr;
}

void kelda_pump_t::run() {
  for (;;) {
    try {
      ping();
      check_stop(2000);
    } catch (const ox::pproc::thread_stop_exception_t&) {
      return;
    } catch (...) {
    }
  }
}

}  // namespace ox::pm
