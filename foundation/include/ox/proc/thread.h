// Worker threads with a stop event that turns a stop request into an exception inside the
// worker, and a variant with a request/reply handshake.
//
// The body (run) waits only through wait_for_objects or check_stop; the next such wait after
// stop() throws thread_stop_exception_t, which unwinds run. A subclass whose run uses its own
// members calls stop() in its own destructor, before those members go.
#pragma once

#include "ox/exception.h"
#include "ox/proc/handle.h"

#include <atomic>

namespace ox::proc {

class exception_t : public ox::exception_t {
public:
  using ox::exception_t::exception_t;
};

class thread_stop_exception_t : public ox::exception_t {
public:
  thread_stop_exception_t() : ox::exception_t(std::string("thread stop signaled")) {}
};

class thread_t {
public:
  // How long stop() waits for the worker by default.
  static constexpr DWORD default_stop_timeout = 30000;

  thread_t();
  virtual ~thread_t();
  thread_t(const thread_t&) = delete;
  thread_t& operator=(const thread_t&) = delete;

  // Does nothing while running; otherwise starts run on a new thread.
  void start();
  // Does nothing when not running; otherwise signals the stop event and waits for the worker.
  // A worker that has not ended within the time raises exception_t "WAIT_TIMEOUT in
  // thread_t::stop" and keeps running.
  void stop(DWORD milliseconds = default_stop_timeout);
  bool running() const { return running_.load(); }
  HANDLE thread_handle() const { return thread_.get(); }

protected:
  virtual void run() = 0;

  // For run: true when the handle was signalled (or abandoned), false on time-out; throws
  // thread_stop_exception_t when a stop was requested first.
  bool wait_for_objects(HANDLE handle, DWORD milliseconds);
  // For run: throws thread_stop_exception_t when a stop is requested within the time.
  bool check_stop(DWORD milliseconds);
  // For destructors: stops, reporting on the console (and then waiting without limit) when the
  // worker does not end in time, since the object cannot go while its worker runs.
  void stop_for_destruction() noexcept;

private:
  static unsigned entry(void* self);

  std::atomic<bool> running_{false};
  handle_t stop_event_;
  handle_t thread_;
};

class handshake_thread_t : public thread_t {
public:
  handshake_thread_t();
  ~handshake_thread_t() override;

  // Owner side.
  void request();
  // The raw wait result: 0 the worker replied, 1 the worker ended, WAIT_TIMEOUT, WAIT_FAILED.
  DWORD request_and_wait(DWORD milliseconds);

protected:
  // Worker side.
  void reply();
  bool reply_and_wait(DWORD milliseconds);
  bool wait_for_request(DWORD milliseconds);

private:
  handle_t reply_event_;
  handle_t request_event_;
};

}  // namespace ox::proc
