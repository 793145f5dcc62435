// A thread that waits on a changing set of waitable objects and calls the handler registered for
// whichever one is signalled. Handlers can be set from any thread, also while the worker waits,
// and from inside a handler.
#pragma once

#include "quorin/exception.h"
#include "quorin/windows/event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quorin::windows {

class worker_thread_t;

struct worker_thread_event_args_t {};

using worker_thread_handler_t = std::function<void(worker_thread_t&, worker_thread_event_args_t&)>;

class worker_thread_t {
public:
  enum state_t : std::int32_t { not_started = 0, running = 1, finished = 2, failed = 3 };

  worker_thread_t();
  virtual ~worker_thread_t();
  worker_thread_t(const worker_thread_t&) = delete;
  worker_thread_t& operator=(const worker_thread_t&) = delete;

  // Replaces the handler of an object already registered. A new object beyond the wait's limit
  // of 64 is refused at once with precondition_exception_t.
  void set_handler(waitable_handle_t* object, worker_thread_handler_t handler);
  // Raise composite_exception_t "Worker thread raised an exception." once the worker failed.
  void start_thread();
  void stop_thread();

  state_t state() const { return state_.load(); }
  exception_t last_exception() const;

private:
  void run();
  void record(const exception_t& failure);

  worker_thread_handler_t started_;
  worker_thread_handler_t stopped_;
  std::unordered_map<waitable_handle_t*, worker_thread_handler_t> handlers_;
  std::mutex started_lock_;
  std::mutex stopped_lock_;
  std::mutex handlers_lock_;
  manual_reset_event_t handlers_changed_{not_signalled};
  std::mutex registration_lock_;
  std::condition_variable handlers_settled_;
  mutable std::mutex exception_lock_;
  exception_t last_exception_{"No exception.", "No exception."};
  std::atomic<state_t> state_{not_started};
  std::thread thread_;
  manual_reset_event_t stop_event_{not_signalled};
  std::mutex start_stop_lock_;
};

}  // namespace quorin::windows
