/*
 * Serves the simulator's CORBA operations from the one shared state_t. The manager, group and
 * repository operations first pass state().enter, which counts the call and may delay it or throw,
 * and lock state().mutex only afterwards; enter locks that same non-recursive mutex, so the order
 * cannot be swapped. A write through a manager ends in state().changed, which queues the control
 * in each change group holding it until that group's changes_read empties the queue. The
 * control_t_servant operations bypass enter, so steering a test does not alter its counts or
 * journal.
 */
#include "servants.h"

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

PortableServer::POA_var root_poa;

using lock_t = std::lock_guard<std::mutex>;

}  // namespace

// root_poa releases what it holds, so it needs a reference of its own. This must run before the
// first activate.
void set_root_poa(PortableServer::POA_ptr poa) { root_poa = PortableServer::POA::_duplicate(poa); }

// activate_object adds the POA's own reference to the servant, and _remove_ref then drops the
// creator's. The POA is left as sole owner, so a deactivated servant is deleted once the calls
// running on it have ended. The caller must release the returned object reference.
CORBA::Object_ptr activate(PortableServer::ServantBase* servant) {
  PortableServer::ObjectId_var id = root_poa->activate_object(servant);
  servant->_remove_ref();
  return root_poa->id_to_reference(id.in());
}

void deactivate(PortableServer::ServantBase* servant) {
  PortableServer::ObjectId_var id = root_poa->servant_to_id(servant);
  root_poa->deactivate_object(id.in());
}

// Change groups.

group_t::group_t() {
  // The lock keeps state().changed on another thread from walking the set while it grows. Since it
  // is taken here, no group may be created with the mutex held.
  lock_t lock(state().mutex);
  state().groups.insert(this);
  ++state().live;
}

group_t::~group_t() {
  lock_t lock(state().mutex);
  state().groups.erase(this);
}

// dirty_ keeps the order of the first change and dirty_set_ keeps each pruid in it once: changes
// to a, b, a queue a, b. Only the pruid is queued, so a read reports the latest value and not the
// steps in between.
void group_t::mark(const std::string& pruid) {
  if (dirty_set_.insert(pruid).second) dirty_.push_back(pruid);
}

void group_t::changed(const std::string& pruid) {
  if (members_.count(pruid)) mark(pruid);
}

void group_t::control_add(const char* pruid) {
  state().enter("control_add");
  lock_t lock(state().mutex);
  if (!state().controls.count(pruid)) state_t::raise(code::bad_ruid, "bad ruid");
  if (members_.insert(pruid).second) mark(pruid);  // the first value follows every add
}

void group_t::controls_add(const oxc::cm::pruid_list_t& pruids) {
  state().enter("controls_add", static_cast<long>(pruids.length()));
  lock_t lock(state().mutex);
  // One unknown control refuses the whole batch.
  for (CORBA::ULong i = 0; i < pruids.length(); ++i)
    if (!state().controls.count(pruids[i].in())) state_t::raise(code::bad_ruid, "bad ruid");
  // A pruid listed twice, or already a member, is not inserted again and so queues nothing more.
  for (CORBA::ULong i = 0; i < pruids.length(); ++i)
    if (members_.insert(pruids[i].in()).second) mark(pruids[i].in());
}

void group_t::control_remove(const char* pruid) {
  state().enter("control_remove");
  lock_t lock(state().mutex);
  if (!state().controls.count(pruid)) state_t::raise(code::bad_ruid, "bad ruid");
  // Removing a known control that is not a member does nothing. A queued entry stays in dirty_,
  // where changes_read skips it.
  members_.erase(pruid);
}

void group_t::controls_remove(const oxc::cm::pruid_list_t& pruids) {
  state().enter("controls_remove", static_cast<long>(pruids.length()));
  lock_t lock(state().mutex);
  for (CORBA::ULong i = 0; i < pruids.length(); ++i)
    if (!state().controls.count(pruids[i].in())) state_t::raise(code::bad_ruid, "bad ruid");
  for (CORBA::ULong i = 0; i < pruids.length(); ++i) members_.erase(pruids[i].in());
}

oxc::cm::change_group_value_list_t* group_t::changes_read() {
  state().enter("changes_read");
  lock_t lock(state().mutex);
  auto* list = new oxc::cm::change_group_value_list_t;
  CORBA::ULong n = 0;
  // With churn on, each read reports all members, changed or not.
  if (state().churn)
    for (const std::string& pruid : members_) mark(pruid);
  // This is an upper bound, trimmed to n at the end. With a, b, c queued and b removed since, the
  // length starts at 3 and n reaches 2; one appended entry then takes n to 3.
  list->length(static_cast<CORBA::ULong>(dirty_.size()));
  for (const std::string& pruid : dirty_) {
    if (!members_.count(pruid)) continue;  // removed since it changed
    const control_t& control = state().controls[pruid];
    (*list)[n].pruid = pruid.c_str();
    (*list)[n].position = control.position;
    (*list)[n].str = control.str.c_str();
    ++n;
  }
  // Appended entries skip the membership check and go to whichever group reads first; clearing
  // them below keeps them from a second read.
  for (const state_t::appended_t& a : state().appended) {
    list->length(n + 1);
    (*list)[n].pruid = a.pruid.c_str();
    (*list)[n].position = a.position;
    (*list)[n].str = a.str.c_str();
    ++n;
  }
  state().appended.clear();
  list->length(n);
  dirty_.clear();
  dirty_set_.clear();
  return list;
}

void group_t::invalidate() {
  state().enter("invalidate");
  lock_t lock(state().mutex);
  // Queues each member again, so the next read returns the group's full set of values.
  for (const std::string& pruid : members_) mark(pruid);
}

void group_t::destroy() {
  state().enter("group_destroy");
  {
    // live falls here and not in the destructor, so the count drops at once even if the servant
    // lingers. The block ends before deactivate because the destructor locks the same mutex.
    lock_t lock(state().mutex);
    --state().live;
  }
  deactivate(this);
}

// Managers.

control_t& manager_t::writable(const std::string& pruid) {
  // The order of the checks decides the error: without "rw" rights even an unknown pruid gives
  // access_denied, and readonly is raised only for a control that exists. Callers hold the lock
  // while they use the returned reference.
  if (rights_ != "rw") state_t::raise(code::access_denied, "access denied");
  auto it = state().controls.find(pruid);
  if (it == state().controls.end()) state_t::raise(code::bad_ruid, "bad ruid");
  if (it->second.readonly) state_t::raise(code::readonly, "read only");
  return it->second;
}

oxc::cm::control_value_t* manager_t::value_of(const std::string& pruid) {
  if (rights_ == "none") state_t::raise(code::access_denied, "access denied");
  auto it = state().controls.find(pruid);
  if (it == state().controls.end()) state_t::raise(code::bad_ruid, "bad ruid");
  auto* value = new oxc::cm::control_value_t;
  value->position = it->second.position;
  value->str = it->second.str.c_str();
  return value;
}

void manager_t::control_position_set(const char* pruid, CORBA::Float position) {
  state().enter("control_position_set");
  lock_t lock(state().mutex);
  writable(pruid).position = position;
  state().changed(pruid);
}

void manager_t::control_string_set(const char* pruid, const char* str) {
  state().enter("control_string_set");
  lock_t lock(state().mutex);
  writable(pruid).str = str;
  state().changed(pruid);
}

// The write and the read back share one lock, so the caller gets the value it has just set, never
// one from another client in between.
oxc::cm::control_value_t* manager_t::control_position_setget(const char* pruid, CORBA::Float position) {
  state().enter("control_position_setget");
  lock_t lock(state().mutex);
  writable(pruid).position = position;
  state().changed(pruid);
  return value_of(pruid);
}

oxc::cm::control_value_t* manager_t::control_string_setget(const char* pruid, const char* str) {
  state().enter("control_string_setget");
  lock_t lock(state().mutex);
  writable(pruid).str = str;
  state().changed(pruid);
  return value_of(pruid);
}

oxc::cm::control_value_t* manager_t::control_value_get(const char* pruid) {
  state().enter("control_value_get");
  lock_t lock(state().mutex);
  return value_of(pruid);
}

oxc::cm::pruid_list_t* manager_t::controls_get() {
  state().enter("controls_get");
  lock_t lock(state().mutex);
  auto* list = new oxc::cm::pruid_list_t;
  // order gives the sequence in which the controls were first loaded; the controls map would give
  // them sorted by pruid.
  list->length(static_cast<CORBA::ULong>(state().order.size()));
  for (CORBA::ULong i = 0; i < list->length(); ++i) (*list)[i] = state().order[i].c_str();
  return list;
}

oxc::cm::change_group_i_ptr manager_t::change_group_create() {
  state().enter("change_group_create");
  if (rights_ == "none") state_t::raise(code::access_denied, "access denied");
  // No lock is held here, because the group_t constructor takes it. object releases its own
  // reference on return, while _narrow gives the caller a separate one.
  CORBA::Object_var object = activate(new group_t);
  return oxc::cm::change_group_i::_narrow(object.in());
}

CORBA::ULong manager_t::preset_issue(CORBA::ULong, const char*, CORBA::ULong) {
  state().enter("preset_issue");
  if (rights_ != "rw") state_t::raise(code::access_denied, "access denied");
  lock_t lock(state().mutex);
  // A handle is fixed to its end time at issue: with a duration of 500 ms, queries return 0 for
  // the first 500 ms and preset_result from then on.
  CORBA::ULong handle = state().next_preset++;
  state().presets[handle].done =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(state().preset_duration_ms);
  return handle;
}

// 0 while the preset runs, then the configured result.
CORBA::ULong manager_t::preset_query(CORBA::ULong handle) {
  state().enter("preset_query");
  lock_t lock(state().mutex);
  auto it = state().presets.find(handle);
  if (it == state().presets.end()) state_t::raise(code::generic, "unknown preset handle");
  // The entry is not erased, so a finished preset can be queried again.
  return std::chrono::steady_clock::now() < it->second.done ? 0 : state().preset_result;
}

oxc::cm::manager_i_ptr manager_t::logon(const char* user, const char* hash) {
  state().enter("logon");
  std::string rights;
  {
    lock_t lock(state().mutex);
    auto it = state().users.find(user);
    // An unknown user and a wrong hash give the same error. The rights are copied out so that the
    // new manager is activated after the lock is released.
    if (it == state().users.end() || it->second.hash != hash) state_t::raise(code::logon_fail, "logon failed");
    rights = it->second.rights;
    ++state().live;
  }
  CORBA::Object_var object = activate(new manager_t(rights, false));
  return oxc::cm::manager_i::_narrow(object.in());
}

void manager_t::destroy() {
  state().enter("manager_destroy");
  // The root manager was not counted in live by logon and has to stay reachable for later logons,
  // so a client's destroy leaves it active.
  if (root_) return;
  {
    lock_t lock(state().mutex);
    --state().live;
  }
  deactivate(this);
}

// The repository.

void repository_t::publish(const char* key, const char* value) {
  state().enter("publish");
  lock_t lock(state().mutex);
  state().repository[key] = value;
}

void repository_t::publish_ex(const char* key, const char* value, CORBA::Long) {
  state().enter("publish_ex");
  lock_t lock(state().mutex);
  state().repository[key] = value;
}

void repository_t::unpublish(const char* key) {
  state().enter("unpublish");
  lock_t lock(state().mutex);
  state().repository.erase(key);
}

CORBA::Boolean repository_t::value_get(const char* key, CORBA::String_out value) {
  state().enter("value_get");
  lock_t lock(state().mutex);
  auto it = state().repository.find(key);
  if (it == state().repository.end()) {
    // A CORBA out string may not be null, so a missing key still gets an allocated empty string;
    // the return value tells it from a key with empty text.
    value = CORBA::string_dup("");
    return false;
  }
  value = CORBA::string_dup(it->second.c_str());
  return true;
}

// A pattern ending in '*' matches by prefix, any other exactly.
void repository_t::keys_get(const char* pattern, CORBA::Boolean, oxc::pm::key_seq_t_out keys) {
  state().enter("keys_get");
  lock_t lock(state().mutex);
  std::string p = pattern;
  // "ab*" becomes the prefix "ab" and matches "ab" and "abc"; "*" leaves an empty prefix, which
  // matches every key. A '*' elsewhere is an ordinary character.
  bool prefix = !p.empty() && p.back() == '*';
  if (prefix) p.pop_back();
  auto* list = new oxc::pm::key_seq_t;
  for (const auto& [key, value] : state().repository) {
    if (prefix ? key.starts_with(p) : key == p) {
      list->length(list->length() + 1);
      (*list)[list->length() - 1] = key.c_str();
    }
  }
  keys = list;
}

void repository_t::notify(const char*, const char*, CORBA::ULong, CORBA::Long) { state().enter("notify"); }

void repository_t::notify_ex(const char*, const char*, const char*, CORBA::ULong, CORBA::Long) {
  state().enter("notify_ex");
}

void repository_t::ping() { state().enter("ping"); }

// The test-only control.

void control_t_servant::value_move(const char* pruid, CORBA::Float position, const char* str) {
  // Unlike a manager's write, this checks neither rights nor readonly, so a test can move a
  // control that clients may only read.
  lock_t lock(state().mutex);
  auto it = state().controls.find(pruid);
  if (it == state().controls.end()) state_t::raise(code::bad_ruid, "bad ruid");
  it->second.position = position;
  it->second.str = str;
  state().changed(pruid);
}

CORBA::Boolean control_t_servant::value_get(const char* pruid, CORBA::Float& position, CORBA::String_out str) {
  lock_t lock(state().mutex);
  auto it = state().controls.find(pruid);
  const bool known = it != state().controls.end();
  position = known ? it->second.position : 0;
  str = CORBA::string_dup(known ? it->second.str.c_str() : "");
  return known;
}

CORBA::ULong control_t_servant::calls(const char* operation) {
  lock_t lock(state().mutex);
  // find rather than operator[], so asking about an operation that was never called adds no entry.
  auto it = state().calls.find(operation);
  return it == state().calls.end() ? 0 : it->second;
}

CORBA::ULong control_t_servant::live_objects() {
  lock_t lock(state().mutex);
  return state().live;
}

void control_t_servant::fault_set(const char* operation, const char* kind, CORBA::ULong code, const char* msg,
                                  CORBA::ULong delay_ms, CORBA::ULong count) {
  // No lock here: state_t::fault_set takes the mutex itself, as do the two clearing calls below.
  state().fault_set(operation, fault_t{kind, code, msg, delay_ms, count});
}

void control_t_servant::faults_clear() { state().faults_clear(); }

void control_t_servant::fault_clear(const char* operation) { state().fault_clear(operation); }

oxsim::control_i::journal_t* control_t_servant::journal_take() {
  // Copying and clearing under one lock hands out each journal entry exactly once, even while
  // other calls are being recorded.
  lock_t lock(state().mutex);
  auto* list = new oxsim::control_i::journal_t;
  list->length(static_cast<CORBA::ULong>(state().journal.size()));
  for (CORBA::ULong i = 0; i < list->length(); ++i) (*list)[i] = state().journal[i].c_str();
  state().journal.clear();
  return list;
}

void control_t_servant::churn(CORBA::Boolean on) {
  lock_t lock(state().mutex);
  state().churn = on;
}

void control_t_servant::read_append(const char* pruid, CORBA::Float position, const char* str) {
  lock_t lock(state().mutex);
  state().appended.push_back({pruid, position, str});
}

int port_of(CORBA::Object_ptr object) {
  omniIOR* ior = object->_PR_getobj()->_getIOR();
  const IOP::TaggedProfileList& profiles = ior->iopProfiles();
  int port = -1;
  // Stops at the first IIOP profile; the result stays -1 if the reference has none. profiles
  // refers into ior, so the release waits until after the loop.
  for (CORBA::ULong i = 0; i < profiles.length() && port < 0; ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    port = body.address.port;
  }
  ior->release();
  return port;
}

void connections_reset() {
  // Starts after the three standard streams. On a number that is closed or is no socket,
  // setsockopt just fails, and the result is ignored. Linger on with a time of 0 makes close send
  // a reset.
  for (int fd = 3; fd < 1024; ++fd) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
}

// _exit runs no destructors or exit handlers, which would not be allowed in a signal handler.
// Status 4 tells this end from the "die" fault, which exits with 3.
extern "C" void on_terminate(int) {
  connections_reset();
  _exit(4);
}

}  // namespace sim
