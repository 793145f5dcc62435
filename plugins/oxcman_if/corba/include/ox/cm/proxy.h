// The control manager and change-group proxies: one remote call per operation, every remote
// failure translated (see ox/corba/translate.h). Not locked: one thread at a time.
#pragma once

#include "ox/cm/manager_if.h"

#include <oxc.hh>

namespace ox::cm {

class change_group_proxy_t : public change_group_if_t {
public:
  explicit change_group_proxy_t(oxc::cm::change_group_i_ptr group) : group_(group) {}
  ~change_group_proxy_t() override;  // destroys the server's group; failures swallowed

  void control_add(const std::string& pruid) override;
  void controls_add(const std::vector<std::string>& pruids) override;
  void control_remove(const std::string& pruid) override;
  void controls_remove(const std::vector<std::string>& pruids) override;
  void changes_read(std::vector<change_value_t>& changes) override;
  void invalidate() override;

private:
  oxc::cm::change_group_i_var group_;
};

class manager_proxy_t : public manager_if_t {
public:
  // An owning proxy destroys the server's manager when deleted (failures swallowed).
  manager_proxy_t(oxc::cm::manager_i_ptr manager, bool owning) : manager_(manager), owning_(owning) {}
  ~manager_proxy_t() override;

  void control_position_set(const std::string& pruid, float position, control_value_t* result) override;
  void control_string_set(const std::string& pruid, const std::string& str, control_value_t* result) override;
  void control_value_get(const std::string& pruid, control_value_t& value) override;
  void controls_get(std::vector<std::string>& pruids) override;
  std::unique_ptr<change_group_if_t> change_group_create() override;
  std::uint32_t preset_issue(std::uint32_t operation, const std::string& scope, std::uint32_t argument) override;
  std::uint32_t preset_query(std::uint32_t handle) override;
  // The hash word crosses the wire in clear because the server expects it so; never logged.
  std::unique_ptr<manager_if_t> logon(const std::string& user, const std::string& hash) override;

private:
  oxc::cm::manager_i_var manager_;
  bool owning_;
};

// A non-owning proxy on the manager named by a stringified reference or locator.
std::unique_ptr<manager_if_t> manager_proxy_create(const std::string& reference);

}  // namespace ox::cm
