// How far each polling thread has got with its target, and the registry the status display and
// is_connected read all of them through.
#pragma once

#include "ox/pproc/sync.h"

#include <cstdint>
#include <string>
#include <vector>

namespace connection_status {

enum : std::int32_t {
  idle = 0,
  discovering = 1,
  connecting = 2,
  authorizing = 3,
  connected = 4,
  error = 5,
  warning = 6,  // never set: a busy state without a sign of life for more than warning_after_ms
  invalid = 7,
};
inline constexpr std::uint32_t warning_after_ms = 5000;

// "idle", "discovering", ... "invalid"; empty for other values.
const char* state_name(std::int32_t state);

// One per polling thread, registered in the registry for its lifetime.
class shared_t {
public:
  explicit shared_t(std::string name);
  ~shared_t();  // withdraws
  // Takes the status out of the registry before its end (idempotent).
  void withdraw();
  shared_t(const shared_t&) = delete;
  shared_t& operator=(const shared_t&) = delete;

  // Polling threads.
  void set_state(std::int32_t state);
  void touch();

  // GUI thread: the effective state; the text is its name and, for states 1 to 4, a blank and
  // the next character of the spinner "/-\|" (each call advances it).
  std::int32_t describe(std::string& text);

  const std::string& name() const { return name_; }

private:
  std::int32_t effective_state() const;  // lock held

  std::string name_;
  std::int32_t spinner_ = 0;
  ox::pproc::named_critical_section_t lock_;
  std::int32_t state_ = idle;
  std::uint32_t last_sign_of_life_;
};

// The one registry. The lock guards the list; the flags belong to the GUI thread. Lock order:
// the registry lock, then a status's own lock.
struct registry_t {
  ox::pproc::critical_section_t lock;
  std::vector<shared_t*> statuses;  // creation order
  bool connected = false;
  bool show_window = false;
  bool alarm = false;  // some status in state 1, 2, 5 or 6 at the last refresh
};
registry_t& registry();

}  // namespace connection_status
