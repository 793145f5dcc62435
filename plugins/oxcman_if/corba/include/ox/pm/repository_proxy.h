// The repository proxy: one remote call per operation, every remote failure translated.
#pragma once

#include "ox/pm/repository_if.h"

#include <oxc.hh>

#include <memory>

namespace ox::pm {

// Where the local network daemon serves the repository: "corbaloc:iiop:127.0.0.1:4000/kelda", the
// port taken from OX_KELDA_PORT when that holds one (so test programs run side by side).
std::string repository_locator();
int repository_port();

class repository_proxy_t : public repository_if_t {
public:
  explicit repository_proxy_t(oxc::pm::repository_i_ptr repository) : repository_(repository) {}
  virtual ~repository_proxy_t() = default;

  void publish(const std::string& key, const std::string& value) override;
  void publish_ex(const std::string& key, const std::string& value, std::int32_t lifetime) override;
  void unpublish(const std::string& key) override;
  bool value_get(const std::string& key, std::string& value) override;
  void keys_get(const std::string& pattern, std::vector<std::string>& keys, bool flag) override;
  void notify(const std::string& key, const std::string& value, std::uint32_t code, std::int32_t argument) override;
  void notify_ex(const std::string& key, const std::string& value, const std::string& extra, std::uint32_t code,
                 std::int32_t argument) override;
  void ping() override;

private:
  oxc::pm::repository_i_var repository_;
};

std::unique_ptr<repository_proxy_t> repository_proxy_create(const std::string& locator);
std::unique_ptr<repository_proxy_t> repository_proxy_create();

}  // namespace ox::pm
