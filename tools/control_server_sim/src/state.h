// The simulator's one state: controls, users, the repository's entries, call counts and faults,
// all under one lock (the ORB serves calls on many threads).
#pragma once

#include <oxc.hh>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct control_t {
  float position = 0;
  std::string str;
  bool readonly = false;
};

struct user_t {
  std::string hash;
  std::string rights;  // "rw", "ro" or "none"
};

struct fault_t {
  std::string kind;
  std::uint32_t code = 0;
  std::string msg;
  std::uint32_t delay_ms = 0;
  std::uint32_t count = 0;  // 0: every call
};

class group_t;

struct preset_t {
  std::chrono::steady_clock::time_point done;
};

class state_t {
public:
  // Lines: "user NAME HASH RIGHTS", "control PRUID POSITION rw|ro [TEXT]", "manager KEY",
  // "preset DURATION_MS RESULT"; '#' starts a comment. False with a reason on a bad line.
  bool load(const std::string& path, std::string& error);
  // A root manager per target of the folder's "manifest.xml" and "control_placement.xml", under
  // project/role/compile_id/deploy_id/control_man_v3, and every placed control (position 0,
  // writable) the values file did not set. False with a reason when a file cannot be read.
  bool load_project(const std::string& folder, std::string& error);

  // Counts and journals the call (a batch with its length) and carries out a fault set for the
  // operation (outside the lock).
  void enter(const std::string& operation, long batch = -1);
  void fault_set(const std::string& operation, const fault_t& fault);
  void faults_clear();
  void fault_clear(const std::string& operation);

  // Under mutex: the groups holding the control see it as changed.
  void changed(const std::string& pruid);
  [[noreturn]] static void raise(std::int32_t code, const char* msg);

  std::mutex mutex;
  std::map<std::string, control_t> controls;
  std::vector<std::string> order;
  std::map<std::string, user_t> users;
  std::vector<std::string> manager_keys;
  std::uint32_t preset_duration_ms = 0;
  std::uint32_t preset_result = 1;
  std::map<std::uint32_t, preset_t> presets;
  std::uint32_t next_preset = 1;
  std::map<std::string, std::string> repository;
  std::map<std::string, std::uint32_t> calls;
  std::vector<std::string> journal;
  struct appended_t {
    std::string pruid;
    float position;
    std::string str;
  };
  std::vector<appended_t> appended;  // for the next changes_read
  bool churn = false;
  std::set<group_t*> groups;
  std::uint32_t live = 0;

private:
  std::map<std::string, fault_t> faults_;
  std::uint64_t faults_generation_ = 0;
  std::map<std::string, std::uint64_t> cleared_;  // fault_clear calls by operation
};

state_t& state();

}  // namespace sim
