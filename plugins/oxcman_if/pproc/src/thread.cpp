/*
 * Runs a virtual body on its own thread and ends it cooperatively: a stop request clears the
 * running flag and signals an event, and the body's checks turn that into an exception that
 * unwinds to the entry function. Running means that no stop was requested, so it stays true after
 * a body returns by itself. A requested stop stays pending until a stop, a join or the next start
 * has waited for the thread.
 */
#include "ox/pproc/thread.h"

#include "ox/wapi.h"
#include "plat/win32.h"

namespace ox::pproc {

thread_t::thread_t() : stop_event_(true) {}

thread_t::~thread_t() {
  try {
    stop();
  } catch (...) {
    // a destructor cannot report; the handle is still closed below
  }
  if (thread_) CloseHandle(thread_);
}

void thread_t::start() {
  if (running_.load()) return;
  // The old body must be joined before the event is reset below, or it could miss its stop and run
  // on beside the new one.
  if (join_pending_) stop();
  // Set before the thread exists, since the new body may call check_running at once.
  running_ = true;
  if (thread_) {
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  stop_event_.reset();
  const UINT_PTR h = _beginthreadex(nullptr, 0, &thread_t::entry, this, 0, nullptr);
  if (h == 0) {
    running_ = false;
    throw ox::pos::exception_t();
  }
  thread_ = reinterpret_cast<HANDLE>(h);
}

unsigned thread_t::entry(void* self) {
  if (!self) return 0;
  try {
    static_cast<thread_t*>(self)->run();
  } catch (...) {
    // the stop exception ends a body normally; anything else the body reports itself
  }
  return 0;
}

void thread_t::request_stop() {
  // The exchange lets just the first request through; later ones change nothing.
  if (!running_.exchange(false)) return;
  join_pending_ = true;
  stop_event_.set();
}

void thread_t::stop() {
  request_stop();
  if (!join_pending_) return;
  join_pending_ = false;
  switch (WaitForSingleObject(thread_, INFINITE)) {
    case WAIT_OBJECT_0: return;
    case WAIT_TIMEOUT: throw ox::exception_t("WAIT_TIMEOUT in thread_t::stop");
    case WAIT_FAILED: throw ox::pos::exception_t("WAIT_FAILED in thread_t::stop");
    default: throw ox::exception_t("unexpected failure in thread_t::stop");
  }
}

bool thread_t::join(DWORD milliseconds) {
  // Also true when no stop was requested, even if the body still runs. After a time-out the join
  // stays pending, so a later stop can finish it.
  if (!join_pending_) return true;
  switch (WaitForSingleObject(thread_, milliseconds)) {
    case WAIT_OBJECT_0: join_pending_ = false; return true;
    case WAIT_TIMEOUT: return false;
    case WAIT_FAILED: throw ox::pos::exception_t("WAIT_FAILED in thread_t::join");
    default: throw ox::exception_t("unexpected failure in thread_t::join");
  }
}

bool thread_t::stop_requested() const { return WaitForSingleObject(stop_event_.handle(), 0) == WAIT_OBJECT_0; }

void thread_t::check_stop(DWORD milliseconds) {
  if (WaitForSingleObject(stop_event_.handle(), milliseconds) == WAIT_OBJECT_0) throw thread_stop_exception_t();
}

bool thread_t::wait_for_objects(event_t& event, DWORD milliseconds) {
  const HANDLE handles[2] = {event.handle(), stop_event_.handle()};
  const DWORD result = WaitForMultipleObjects(2, handles, FALSE, milliseconds);
  // With both signalled, the lowest index is reported, so the event wins over the stop.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return true;
  if (result == WAIT_OBJECT_0 + 1 || result == WAIT_ABANDONED_0 + 1) throw thread_stop_exception_t();
  if (result == WAIT_TIMEOUT) return false;
  if (result == WAIT_FAILED) throw ox::pos::exception_t("WAIT_FAILED in thread_t::wait_for_objects");
  throw ox::exception_t("unexpected failure in thread_t::wait_for_objects");
}

void thread_t::check_running() {
  if (!running_.load()) throw thread_stop_exception_t();
}

}  // namespace ox::pproc
