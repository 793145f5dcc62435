// The control manager and its change groups as the polling threads, logon and presets see them:
// local interfaces with no ORB types, implemented over the remote objects by the proxies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ox::cm {

struct control_value_t {
  float position = 0;
  std::string str;
};

// One change read from a change group.
struct change_value_t {
  float position = 0;
  std::string str;
  std::string pruid;
};

class change_group_if_t {
public:
  virtual ~change_group_if_t() = default;
  virtual void control_add(const std::string& pruid) = 0;
  virtual void controls_add(const std::vector<std::string>& pruids) = 0;
  virtual void control_remove(const std::string& pruid) = 0;
  virtual void controls_remove(const std::vector<std::string>& pruids) = 0;
  // Appends the changes since the last read to the end of changes.
  virtual void changes_read(std::vector<change_value_t>& changes) = 0;
  virtual void invalidate() = 0;
};

class manager_if_t {
public:
  virtual ~manager_if_t() = default;
  // With a result holder the server's value after the set is copied into it.
  virtual void control_position_set(const std::string& pruid, float position, control_value_t* result) = 0;
  virtual void control_string_set(const std::string& pruid, const std::string& str, control_value_t* result) = 0;
  virtual void control_value_get(const std::string& pruid, control_value_t& value) = 0;
  // The caller's vector becomes exactly the server's list.
  virtual void controls_get(std::vector<std::string>& pruids) = 0;
  virtual std::unique_ptr<change_group_if_t> change_group_create() = 0;
  virtual std::uint32_t preset_issue(std::uint32_t operation, const std::string& scope, std::uint32_t argument) = 0;
  virtual std::uint32_t preset_query(std::uint32_t handle) = 0;
  // The manager of the logged-on user. Refuses every logon unless overridden (ox::sec::logon_fail_t).
  virtual std::unique_ptr<manager_if_t> logon(const std::string& user, const std::string& hash);
};

}  // namespace ox::cm
