/*
 * Client side of the control manager: each method turns its C++ arguments into CORBA types, makes
 * one remote call inside translated and copies the answer back into standard containers. A session
 * starts with manager_proxy_create, whose proxy can log on to get a second manager proxy, and
 * either can create change groups. Proxies made by logon and change group proxies send destroy to
 * their remote object when deleted; the one made from a reference does not. Results held in _var
 * types are freed when the method returns, so everything the caller keeps is copied out first.
 */
#include "ox/cm/proxy.h"

#include "ox/corba/translate.h"
#include "ox/sec/exception.h"

namespace ox::cm {

using ox::corba::translated;

namespace {

// The length must be set before the elements are written, as a CORBA sequence does not grow on
// indexing. Assigning a const char* makes the sequence copy the string, so the list does not
// depend on pruids afterwards.
oxc::cm::pruid_list_t pruid_list(const std::vector<std::string>& pruids) {
  oxc::cm::pruid_list_t list;
  list.length(static_cast<CORBA::ULong>(pruids.size()));
  for (CORBA::ULong i = 0; i < list.length(); ++i) list[i] = pruids[i].c_str();
  return list;
}

void copy(const oxc::cm::control_value_t& from, control_value_t& to) {
  to.position = from.position;
  to.str = from.str.in();
}

}  // namespace

// The static form has no manager to ask, so it fails whatever it is given; a working logon goes
// through an existing manager_proxy_t.
std::unique_ptr<manager_if_t> manager_if_t::logon(const std::string&, const std::string&) {
  throw ox::sec::logon_fail_t();
}

// Tells the server to drop the group. An exception must not leave a destructor, so a server that
// is already gone is ignored here, and the call needs no translation.
change_group_proxy_t::~change_group_proxy_t() {
  try {
    group_->destroy();
  } catch (...) {
  }
}

void change_group_proxy_t::control_add(const std::string& pruid) {
  translated([&] { group_->control_add(pruid.c_str()); });
}

void change_group_proxy_t::controls_add(const std::vector<std::string>& pruids) {
  oxc::cm::pruid_list_t list = pruid_list(pruids);
  translated([&] { group_->controls_add(list); });
}

void change_group_proxy_t::control_remove(const std::string& pruid) {
  translated([&] { group_->control_remove(pruid.c_str()); });
}

void change_group_proxy_t::controls_remove(const std::vector<std::string>& pruids) {
  oxc::cm::pruid_list_t list = pruid_list(pruids);
  translated([&] { group_->controls_remove(list); });
}

// Appends to changes, unlike controls_get, which replaces its output. The remote call comes first,
// so when it throws the caller's vector is untouched.
void change_group_proxy_t::changes_read(std::vector<change_value_t>& changes) {
  oxc::cm::change_group_value_list_t_var list = translated([&] { return group_->changes_read(); });
  changes.reserve(changes.size() + list->length());
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const oxc::cm::change_group_value_t& v = list[i];
    changes.push_back({v.position, v.str.in(), v.pruid.in()});
  }
}

void change_group_proxy_t::invalidate() {
  translated([&] { group_->invalidate(); });
}

// Only an owning proxy ends the remote object: logon passes true because the session was made for
// it, manager_proxy_create passes false because the object was there before.
manager_proxy_t::~manager_proxy_t() {
  if (!owning_) return;
  try {
    manager_->destroy();
  } catch (...) {
  }
}

// Without a result the plain set is called. With one, the setget operation sets and reads back in
// a single remote call, and result is written only after that call succeeded.
void manager_proxy_t::control_position_set(const std::string& pruid, float position, control_value_t* result) {
  if (!result) return translated([&] { manager_->control_position_set(pruid.c_str(), position); });
  oxc::cm::control_value_t_var v = translated([&] { return manager_->control_position_setget(pruid.c_str(), position); });
  copy(v.in(), *result);
}

void manager_proxy_t::control_string_set(const std::string& pruid, const std::string& str, control_value_t* result) {
  if (!result) return translated([&] { manager_->control_string_set(pruid.c_str(), str.c_str()); });
  oxc::cm::control_value_t_var v = translated([&] { return manager_->control_string_setget(pruid.c_str(), str.c_str()); });
  copy(v.in(), *result);
}

void manager_proxy_t::control_value_get(const std::string& pruid, control_value_t& value) {
  oxc::cm::control_value_t_var v = translated([&] { return manager_->control_value_get(pruid.c_str()); });
  copy(v.in(), value);
}

// Replaces the contents: a vector of 5 names that meets a reply of 3 ends up with 3.
void manager_proxy_t::controls_get(std::vector<std::string>& pruids) {
  oxc::cm::pruid_list_t_var list = translated([&] { return manager_->controls_get(); });
  pruids.resize(list->length());
  for (CORBA::ULong i = 0; i < list->length(); ++i) pruids[i] = list[i].in();
}

// Deleting the returned proxy destroys the remote group, so the caller must keep it for as long as
// the group is needed.
std::unique_ptr<change_group_if_t> manager_proxy_t::change_group_create() {
  oxc::cm::change_group_i_ptr group = translated([&] { return manager_->change_group_create(); });
  return std::make_unique<change_group_proxy_t>(group);
}

std::uint32_t manager_proxy_t::preset_issue(std::uint32_t operation, const std::string& scope, std::uint32_t argument) {
  return translated([&] { return manager_->preset_issue(operation, scope.c_str(), argument); });
}

std::uint32_t manager_proxy_t::preset_query(std::uint32_t handle) {
  return translated([&] { return manager_->preset_query(handle); });
}

// The returned proxy is separate from this one and owning: deleting it sends destroy to the
// logged-on manager and leaves this proxy usable.
std::unique_ptr<manager_if_t> manager_proxy_t::logon(const std::string& user, const std::string& hash) {
  oxc::cm::manager_i_ptr manager = translated([&] { return manager_->logon(user.c_str(), hash.c_str()); });
  return std::make_unique<manager_proxy_t>(manager, true);
}

std::unique_ptr<manager_if_t> manager_proxy_create(const std::string& reference) {
  oxc::cm::manager_i_ptr manager =
      translated([&] { return ox::corba::orb_t::get().object_get<oxc::cm::manager_i>(reference); });
  return std::make_unique<manager_proxy_t>(manager, false);
}

}  // namespace ox::cm
