/*
 * Runs one thread that waits on a changing set of objects and calls the handler registered for
 * whichever is signalled. run holds handlers_lock_ while it waits, so set_handler first wakes it
 * through handlers_changed_, edits the map and then lets it continue through handlers_settled_.
 * stop_event_ leaves the loop, after which the stopped callback runs. An exception from a callback
 * ends the thread, is kept by record, and reaches the owner wrapped in a composite_exception_t
 * from start_thread or stop_thread.
 */
#include "quorin/windows/worker_thread.h"

#include "ox/console.h"

#include <vector>

namespace quorin::windows {
namespace {

constexpr std::size_t wait_limit = 64;

}  // namespace

worker_thread_t::worker_thread_t() {
  handlers_.max_load_factor(1.0f);
  // Both internal events are ordinary entries with empty handlers, so they take two of the 64
  // places.
  handlers_.emplace(&handlers_changed_, worker_thread_handler_t());
  handlers_.emplace(&stop_event_, worker_thread_handler_t());
}

worker_thread_t::~worker_thread_t() {
  if (state_.load() != not_started) {
    try {
      stop_event_.signal_event(true);
    } catch (const exception_t&) {
    }
    if (thread_.joinable()) thread_.join();
  }
}

void worker_thread_t::set_handler(waitable_handle_t* object, worker_thread_handler_t handler) {
  std::lock_guard<std::mutex> registration(registration_lock_);
  // Signalled before handlers_lock_ is requested, because the worker holds that lock during its
  // wait; the signal wakes it and makes it let go.
  handlers_changed_.signal_event(true);
  bool refused = false;
  {
    std::lock_guard<std::mutex> guard(handlers_lock_);
    auto found = handlers_.find(object);
    if (found != handlers_.end()) {
      found->second = std::move(handler);
    } else if (handlers_.size() < wait_limit) {
      handlers_.emplace(object, std::move(handler));
    } else {
      refused = true;
    }
    // Until this reset the worker stays parked on handlers_settled_, so it cannot retake the lock
    // and wait on the old set.
    handlers_changed_.reset_event();
  }
  handlers_settled_.notify_one();
  if (refused) throw precondition_exception_t(QUORIN_FUNCTION, "A worker waits on at most 64 objects.");
}

void worker_thread_t::start_thread() {
  std::lock_guard<std::mutex> guard(start_stop_lock_);
  if (state_.load() == failed)
    throw composite_exception_t(QUORIN_FUNCTION, "Worker thread raised an exception.", last_exception());
  if (thread_.joinable()) throw precondition_exception_t(QUORIN_FUNCTION, "Worker thread is currently running.");
  handlers_changed_.reset_event();
  stop_event_.reset_event();
  state_ = running;  // from here on, a stop or the destructor finds a thread to end
  thread_ = std::thread([this] { run(); });
}

void worker_thread_t::stop_thread() {
  std::lock_guard<std::mutex> guard(start_stop_lock_);
  const state_t now = state_.load();
  if (now == not_started) return;
  if (now == failed) {
    // The state stays failed after the join, so later calls to start_thread and stop_thread keep
    // throwing the stored failure.
    if (thread_.joinable()) thread_.join();
    throw composite_exception_t(QUORIN_FUNCTION, "Worker thread raised an exception.", last_exception());
  }
  if (!thread_.joinable()) throw precondition_exception_t(QUORIN_FUNCTION, "Worker thread is currently not running.");
  stop_event_.signal_event(true);
  thread_.join();
  if (state_.load() == failed)
    throw composite_exception_t(QUORIN_FUNCTION, "Worker thread raised an exception.", last_exception());
}

exception_t worker_thread_t::last_exception() const {
  std::lock_guard<std::mutex> guard(exception_lock_);
  return last_exception_;
}

void worker_thread_t::record(const exception_t& failure) {
  {
    std::lock_guard<std::mutex> guard(exception_lock_);
    last_exception_ = failure;
  }
  ox::console << "Worker thread exception : " << failure.what() << std::endl;
  // Set after the exception is stored, so a thread that sees failed can already read the matching
  // last_exception_.
  state_ = failed;
}

void worker_thread_t::run() {
  try {
    state_ = running;
    worker_thread_handler_t current;
    {
      std::lock_guard<std::mutex> guard(started_lock_);
      current = started_;
    }
    std::vector<waitable_handle_t*> objects;
    for (;;) {
      // The first pass runs the started callback here; later passes run the handler chosen by the
      // previous wait, or nothing after a change of handlers.
      if (current) {
        worker_thread_event_args_t args;
        current(*this, args);
      }
      std::unique_lock<std::mutex> lock(handlers_lock_);
      handlers_settled_.wait(lock,
                             [this] { return handlers_changed_.check_state() != waitable_handle_state_t::signalled; });
      objects.clear();
      for (const auto& entry : handlers_) objects.push_back(entry.first);
      waitable_handle_t* signalled = waitable_handle_t::wait_until_any_signalled(objects);
      // A copy, so the handler runs without the lock and may itself call set_handler. A handler
      // replaced at this moment can still run once more.
      current = handlers_.at(signalled);
      lock.unlock();
      if (signalled == &stop_event_) break;
    }
    {
      std::lock_guard<std::mutex> guard(stopped_lock_);
      current = stopped_;
    }
    if (current) {
      worker_thread_event_args_t args;
      current(*this, args);
    }
    state_ = finished;
  } catch (const exception_t& failure) {
    record(failure);
  } catch (const std::exception& failure) {
    record(exception_t(QUORIN_FUNCTION, failure.what()));  // foreign failures keep their text
  } catch (...) {
    record(exception_t(QUORIN_FUNCTION, "Unknown exception."));
  }
}

}  // namespace quorin::windows
