/*
 * Keeps a list of live connection statuses and turns each into a short text for display. A status
 * registers itself on construction and leaves the list on withdrawal or destruction. State changes
 * and signs of life store a tick count, from which a silent connection is later shown as a
 * warning.
 */
#include "oxcman/connection_status.h"

#include "plat/time.h"

#include <algorithm>

namespace connection_status {

const char* state_name(std::int32_t state) {
  static const char* const names[] = {"idle",      "discovering", "connecting", "authorizing",
                                      "connected", "error",       "warning",    "invalid"};
  return state >= 0 && state < 8 ? names[state] : "";
}

registry_t& registry() {
  static registry_t the_registry;
  return the_registry;
}

shared_t::shared_t(std::string name) : name_(std::move(name)), last_sign_of_life_(GetTickCount()) {
  registry_t& r = registry();
  ox::pproc::critical_section_t::lock_t lock(r.lock);
  r.statuses.push_back(this);
}

shared_t::~shared_t() { withdraw(); }

void shared_t::withdraw() {
  registry_t& r = registry();
  ox::pproc::critical_section_t::lock_t lock(r.lock);
  // Removing an absent entry does nothing, so the destructor may follow an earlier withdraw.
  r.statuses.erase(std::remove(r.statuses.begin(), r.statuses.end(), this), r.statuses.end());
}

void shared_t::set_state(std::int32_t state) {
  ox::pproc::named_critical_section_t::lock_t lock(lock_);
  state_ = state;
  last_sign_of_life_ = GetTickCount();
}

void shared_t::touch() {
  ox::pproc::named_critical_section_t::lock_t lock(lock_);
  last_sign_of_life_ = GetTickCount();
}

std::int32_t shared_t::effective_state() const {
  if (state_ == idle || state_ == invalid) return state_;
  // Unsigned subtraction survives the wrap: from 0xFFFFFF00 to 0x00000100 gives 0x200, or 512 ms.
  // The caller holds lock_.
  const std::uint32_t silent = GetTickCount() - last_sign_of_life_;  // wraps like the tick count
  return silent > warning_after_ms ? warning : state_;
}

std::int32_t shared_t::describe(std::string& text) {
  ox::pproc::named_critical_section_t::lock_t lock(lock_);
  const std::int32_t state = effective_state();
  text = state_name(state);
  if (state >= discovering && state <= connected) {
    static const char spinner[] = "/-\\|";
    // The mask keeps the count non-negative, so the index below stays within 0 to 3.
    spinner_ = (spinner_ + 1) & 0x7fffffff;
    text += ' ';
    text += spinner[spinner_ % 4];
  }
  return state;
}

}  // namespace connection_status
