// The simulated server objects. Every operation counts itself and may carry an injected fault
// before it does its work.
#pragma once

#include "state.h"

#include <oxc.hh>
#include <sim.hh>

namespace sim {

namespace code {
inline constexpr std::int32_t generic = 0x20000001;
inline constexpr std::int32_t bad_ruid = 0x20000107;
inline constexpr std::int32_t readonly = 0x20000108;
inline constexpr std::int32_t access_denied = 0x20000401;
inline constexpr std::int32_t logon_fail = 0x20000402;
}  // namespace code

class group_t : public POA_oxc::cm::change_group_i {
public:
  group_t();
  ~group_t() override;

  // Under the state's lock.
  void changed(const std::string& pruid);

  void control_add(const char* pruid) override;
  void controls_add(const oxc::cm::pruid_list_t& pruids) override;
  void control_remove(const char* pruid) override;
  void controls_remove(const oxc::cm::pruid_list_t& pruids) override;
  oxc::cm::change_group_value_list_t* changes_read() override;
  void invalidate() override;
  void destroy() override;

private:
  void mark(const std::string& pruid);

  std::set<std::string> members_;
  std::vector<std::string> dirty_;
  std::set<std::string> dirty_set_;
};

class manager_t : public POA_oxc::cm::manager_i {
public:
  // The root manager (rights "none") answers logon and the control list only, and lives on.
  explicit manager_t(std::string rights, bool root) : rights_(std::move(rights)), root_(root) {}

  void control_position_set(const char* pruid, CORBA::Float position) override;
  void control_string_set(const char* pruid, const char* str) override;
  oxc::cm::control_value_t* control_position_setget(const char* pruid, CORBA::Float position) override;
  oxc::cm::control_value_t* control_string_setget(const char* pruid, const char* str) override;
  oxc::cm::control_value_t* control_value_get(const char* pruid) override;
  oxc::cm::pruid_list_t* controls_get() override;
  oxc::cm::change_group_i_ptr change_group_create() override;
  CORBA::ULong preset_issue(CORBA::ULong operation, const char* scope, CORBA::ULong argument) override;
  CORBA::ULong preset_query(CORBA::ULong handle) override;
  oxc::cm::manager_i_ptr logon(const char* user, const char* hash) override;
  void destroy() override;

private:
  // Under the state's lock: the control, after the rights and the pruid are checked.
  control_t& writable(const std::string& pruid);
  oxc::cm::control_value_t* value_of(const std::string& pruid);

  std::string rights_;
  bool root_;
};

class repository_t : public POA_oxc::pm::repository_i {
public:
  void publish(const char* key, const char* value) override;
  void publish_ex(const char* key, const char* value, CORBA::Long lifetime) override;
  void unpublish(const char* key) override;
  CORBA::Boolean value_get(const char* key, CORBA::String_out value) override;
  void keys_get(const char* pattern, CORBA::Boolean flag, oxc::pm::key_seq_t_out keys) override;
  void notify(const char* key, const char* value, CORBA::ULong code, CORBA::Long argument) override;
  void notify_ex(const char* key, const char* value, const char* extra, CORBA::ULong code, CORBA::Long argument) override;
  void ping() override;
};

class control_t_servant : public POA_oxsim::control_i {
public:
  void value_move(const char* pruid, CORBA::Float position, const char* str) override;
  CORBA::Boolean value_get(const char* pruid, CORBA::Float& position, CORBA::String_out str) override;
  CORBA::ULong calls(const char* operation) override;
  CORBA::ULong live_objects() override;
  void fault_set(const char* operation, const char* kind, CORBA::ULong code, const char* msg, CORBA::ULong delay_ms,
                 CORBA::ULong count) override;
  void faults_clear() override;
  void fault_clear(const char* operation) override;
  oxsim::control_i::journal_t* journal_take() override;
  void read_append(const char* pruid, CORBA::Float position, const char* str) override;
  void churn(CORBA::Boolean on) override;
};

// Activates a servant under a system id in the root POA, which then owns it.
CORBA::Object_ptr activate(PortableServer::ServantBase* servant);
void deactivate(PortableServer::ServantBase* servant);
void set_root_poa(PortableServer::POA_ptr poa);

// The IIOP port of a reference of ours.
int port_of(CORBA::Object_ptr object);
// Makes every socket of the process reset its connection when it closes, rather than hold the port
// in FIN_WAIT2 until the client notices: a restart on the port then binds at once.
// Async-signal-safe.
void connections_reset();
// SIGTERM: resets every connection and leaves at once.
extern "C" void on_terminate(int);

}  // namespace sim
