/*
 * Holds the shared state, loads it from the values file and carries out injected faults. Servants
 * call enter at the start of an operation: it records the call and copies a matching fault under
 * the lock, then sleeps, throws or exits with the lock released, so other calls go on meanwhile.
 * load takes no lock and so belongs before serving starts; changed expects its caller to hold the
 * mutex.
 */
#include "state.h"

#include "servants.h"

#include <sim.hh>

#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace sim {

state_t& state() {
  static state_t instance;
  return instance;
}

bool state_t::load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Cuts at the first '#' anywhere, so neither a key nor a control's text can contain one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    bool ok = true;
    if (kind == "user") {
      std::string name;
      user_t user;
      ok = static_cast<bool>(words >> name >> user.hash >> user.rights) &&
           (user.rights == "rw" || user.rights == "ro" || user.rights == "none");
      if (ok) users[name] = user;
    } else if (kind == "control") {
      std::string pruid, mode;
      control_t control;
      ok = static_cast<bool>(words >> pruid >> control.position >> mode) && (mode == "rw" || mode == "ro");
      if (ok) {
        control.readonly = mode == "ro";
        std::getline(words >> std::ws, control.str);
        // A repeated control replaces the earlier values but keeps its first place in order, so
        // order lists each pruid once.
        if (!controls.count(pruid)) order.push_back(pruid);
        controls[pruid] = control;
      }
    } else if (kind == "manager") {
      std::string key;
      ok = static_cast<bool>(words >> key);
      if (ok) manager_keys.push_back(key);
    } else if (kind == "preset") {
      ok = static_cast<bool>(words >> preset_duration_ms >> preset_result);
    } else {
      ok = false;
    }
    if (!ok) {
      // Entries from the lines before the bad one stay loaded.
      error = path + ":" + std::to_string(number) + ": bad line";
      return false;
    }
  }
  return true;
}

void state_t::enter(const std::string& operation, long batch) {
  fault_t fault;
  std::uint64_t generation = 0, cleared = 0;
  {
    std::lock_guard lock(mutex);
    ++calls[operation];
    journal.push_back(batch < 0 ? operation : operation + " " + std::to_string(batch));
    auto it = faults_.find(operation);
    if (it == faults_.end()) return;
    fault = it->second;
    // With count 2 the first call leaves 1 and the second erases the fault, so the third runs
    // normally. A count of 0 is never lowered and lasts until cleared.
    if (it->second.count > 0 && --it->second.count == 0) faults_.erase(it);
    // A hang with count 1 has already left faults_, so its absence there cannot signal a clear.
    // The waiting call compares these two counters instead.
    generation = faults_generation_;
    cleared = cleared_[operation];
  }
  if (fault.kind == "delay") {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
  } else if (fault.kind == "hang") {
    // Until the faults, or the operation's, are cleared; the process's own time limit ends it
    // otherwise.
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard lock(mutex);
      // After the break the operation goes on as if there had been no fault, as it does after a
      // delay.
      if (faults_generation_ != generation || cleared_[operation] != cleared) break;
    }
  } else if (fault.kind == "die") {
    connections_reset();
    _exit(3);
  } else if (fault.kind == "errorcode") {
    throw oxc::errorcode_x(fault.code, fault.msg.c_str());
  } else if (fault.kind == "exception") {
    throw oxc::exception_x(fault.msg.c_str());
  } else if (fault.kind == "other") {
    throw oxsim::other_x(fault.msg.c_str());
  } else if (fault.kind == "unknown") {
    throw CORBA::UNKNOWN(0, CORBA::COMPLETED_MAYBE);
  } else if (fault.kind == "system") {
    throw CORBA::NO_RESOURCES(fault.code, CORBA::COMPLETED_NO);
  }
}

void state_t::fault_set(const std::string& operation, const fault_t& fault) {
  std::lock_guard lock(mutex);
  faults_[operation] = fault;
}

void state_t::faults_clear() {
  std::lock_guard lock(mutex);
  faults_.clear();
  ++faults_generation_;
}

void state_t::fault_clear(const std::string& operation) {
  std::lock_guard lock(mutex);
  faults_.erase(operation);
  ++cleared_[operation];
}

// Each group ignores a pruid it does not hold.
void state_t::changed(const std::string& pruid) {
  for (group_t* group : groups) group->changed(pruid);
}

void state_t::raise(std::int32_t code, const char* msg) {
  throw oxc::errorcode_x(static_cast<CORBA::ULong>(code), msg);
}

}  // namespace sim
