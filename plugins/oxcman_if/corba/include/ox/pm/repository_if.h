// The property repository of the network daemon, in which servers publish their references.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ox::pm {

class repository_if_t {
public:
  virtual void publish(const std::string& key, const std::string& value) = 0;
  virtual void publish_ex(const std::string& key, const std::string& value, std::int32_t lifetime) = 0;
  virtual void unpublish(const std::string& key) = 0;
  // False for an absent key, leaving value as it was.
  virtual bool value_get(const std::string& key, std::string& value) = 0;
  // Appends the matching keys to the end of keys.
  virtual void keys_get(const std::string& pattern, std::vector<std::string>& keys, bool flag) = 0;
  virtual void notify(const std::string& key, const std::string& value, std::uint32_t code, std::int32_t argument) = 0;
  virtual void notify_ex(const std::string& key, const std::string& value, const std::string& extra, std::uint32_t code,
                         std::int32_t argument) = 0;
  virtual void ping() = 0;

protected:
  ~repository_if_t() = default;  // deleted through the proxy
};

}  // namespace ox::pm
