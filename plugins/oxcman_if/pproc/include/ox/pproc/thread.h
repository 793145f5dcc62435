// The thread base of the plug-ins' own threads. A body written as an endless loop of waits
// (check_stop, wait_for_objects) ends when its owner calls stop: the stop event turns the next
// wait into thread_stop_exception_t, which passes through the body's handlers for
// ox::exception_t and std::exception because it derives from neither publicly.
//
// Unlike ox::proc::thread_t, the running flag is cleared by stop only, stop waits without limit,
// and the entry swallows everything silently: a body reports its own failures.
#pragma once

#include "ox/exception.h"
#include "ox/pproc/sync.h"

#include <atomic>

namespace ox::pproc {

class thread_stop_exception_t : private ox::exception_t {
public:
  thread_stop_exception_t() = default;
};

class thread_t {
public:
  thread_t();
  virtual ~thread_t();  // stop, then close the handle
  thread_t(const thread_t&) = delete;
  thread_t& operator=(const thread_t&) = delete;

  // Does nothing while running; otherwise closes a previous run's handle, resets the stop event
  // and starts run on a new thread. Raises ox::pos::exception_t when no thread can be made.
  void start();
  // Does nothing when not running; otherwise clears running, signals the stop event and waits
  // for the thread to end (also after request_stop). The handle stays held.
  void stop();
  // The first half of stop, without the wait: owners of several threads ask them all before
  // joining any, so threads blocked in slow calls end together.
  void request_stop();
  // The wait of stop, bounded: true once the thread has ended (or none was asked to stop), false
  // when it is still running after the time; a later stop or join waits again.
  bool join(DWORD milliseconds);
  bool running() const { return running_.load(); }

protected:
  virtual void run() = 0;

  // Interruptible sleep: throws thread_stop_exception_t when the stop event is signalled within
  // the time, returns once it has passed otherwise.
  void check_stop(DWORD milliseconds);
  // Waits for the event or the stop event; the event wins when both are signalled. True for the
  // event (or abandoned), false on time-out, thread_stop_exception_t for the stop.
  bool wait_for_objects(event_t& event, DWORD milliseconds);
  // Throws thread_stop_exception_t once stop has begun.
  void check_running();
  // Whether the stop event is signalled, without waiting.
  bool stop_requested() const;

private:
  static unsigned entry(void* self);

  std::atomic<bool> running_{false};
  bool join_pending_ = false;  // stop requested, thread not yet joined; owner only
  event_t stop_event_;
  HANDLE thread_ = nullptr;
};

}  // namespace ox::pproc
