/*
 * Client side of the publication repository: each method passes its strings to one remote call
 * inside translated and copies any results out. repository_proxy_create resolves a locator through
 * the ORB singleton, so orb_t::init must have run before. The default locator and the connection
 * policy both take the port from repository_port, which keeps the address dialled and the port
 * checked in step.
 */
#include "ox/pm/repository_proxy.h"

#include "ox/corba/translate.h"

#include <cstdlib>
#include <string_view>

namespace ox::pm {

using ox::corba::translated;

void repository_proxy_t::publish(const std::string& key, const std::string& value) {
  translated([&] { repository_->publish(key.c_str(), value.c_str()); });
}

void repository_proxy_t::publish_ex(const std::string& key, const std::string& value, std::int32_t lifetime) {
  translated([&] { repository_->publish_ex(key.c_str(), value.c_str(), lifetime); });
}

void repository_proxy_t::unpublish(const std::string& key) {
  translated([&] { repository_->unpublish(key.c_str()); });
}

// value is written only when the key was found, so a caller's default survives a miss. String_var
// frees the returned string.
bool repository_proxy_t::value_get(const std::string& key, std::string& value) {
  CORBA::String_var found_value;
  bool found = translated([&] { return repository_->value_get(key.c_str(), found_value.out()); });
  if (found) value = found_value.in() ? found_value.in() : "";
  return found;
}

// Appends to keys. The pump, which may run this twice for one read, therefore cuts the vector back
// to its earlier size before each run.
void repository_proxy_t::keys_get(const std::string& pattern, std::vector<std::string>& keys, bool flag) {
  oxc::pm::key_seq_t_var found;
  translated([&] { repository_->keys_get(pattern.c_str(), flag, found.out()); });
  for (CORBA::ULong i = 0; i < found->length(); ++i) keys.emplace_back(found[i].in());
}

void repository_proxy_t::notify(const std::string& key, const std::string& value, std::uint32_t code,
                                std::int32_t argument) {
  translated([&] { repository_->notify(key.c_str(), value.c_str(), code, argument); });
}

void repository_proxy_t::notify_ex(const std::string& key, const std::string& value, const std::string& extra,
                                   std::uint32_t code, std::int32_t argument) {
  translated([&] { repository_->notify_ex(key.c_str(), value.c_str(), extra.c_str(), code, argument); });
}

void repository_proxy_t::ping() {
  translated([&] { repository_->ping(); });
}

std::unique_ptr<repository_proxy_t> repository_proxy_create(const std::string& locator) {
  oxc::pm::repository_i_ptr repository =
      translated([&] { return ox::corba::orb_t::get().object_get<oxc::pm::repository_i>(locator); });
  return std::make_unique<repository_proxy_t>(repository);
}

// The environment value counts only if it is 1 to 5 digits and within 1 to 65535: "0", "65536" and
// "+80" all fall back to 4000. The length limit also keeps stoul from overflowing. It is read
// afresh on each call.
int repository_port() {
  if (const char* value = std::getenv("OX_KELDA_PORT")) {
    std::string_view v = value;
    bool digits = !v.empty() && v.size() <= 5 && v.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits && std::stoul(std::string(v)) >= 1 && std::stoul(std::string(v)) <= 65535) return std::stoi(std::string(v));
  }
  return 4000;
}

std::string repository_locator() { return "corbaloc:iiop:127.0.0.1:" + std::to_string(repository_port()) + "/kelda"; }

std::unique_ptr<repository_proxy_t> repository_proxy_create() { return repository_proxy_create(repository_locator()); }

}  // namespace ox::pm
