// Periodic ticks on the GUI thread through thread timers. The same ticks run the idle actions
// every N-th time (the personality's "how_many_timer_events_before_performing_idle_actions",
// default 5), so that they run while the queue never empties.
#pragma once

#include "plat/window.h"

namespace tmr {

class event_t {
public:
  // Starts a thread timer with the interval; throws ox::exception_t when the system gives none.
  explicit event_t(UINT interval_ms);
  // Kills the timer: no tick reaches the object after this.
  virtual ~event_t();
  event_t(const event_t&) = delete;
  event_t& operator=(const event_t&) = delete;

  // Called on each tick. An exception is written to the console; the timer keeps running.
  virtual void on_timer() = 0;

  UINT_PTR id() const { return id_; }

private:
  UINT_PTR id_;
};

// While one of these lives, ticks do nothing: they are neither delivered nor counted, and missed
// ones are not made up. Nests.
class suspend_t {
public:
  suspend_t();
  ~suspend_t();
  suspend_t(const suspend_t&) = delete;
  suspend_t& operator=(const suspend_t&) = delete;
};

// Kills every timer still running (at shutdown); the event objects stay with their owners.
void kill_all();

// Forgets the idle interval read on the first tick and the tick count, so that the next tick
// reads the personality again (for a process that runs more than one session, like a test).
void reset_idle_interval();

}  // namespace tmr
