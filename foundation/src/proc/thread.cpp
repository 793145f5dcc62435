/*
 * Runs a worker on its own operating system thread and ends it cooperatively. start launches
 * entry, which calls run and clears running_ on the way out; stop sets the stop event and waits on
 * the thread handle. The worker notices the request in wait_for_objects or check_stop, which throw
 * thread_stop_exception_t to unwind run back to entry. handshake_thread_t adds two events through
 * which a caller and the worker take turns.
 */
#include "ox/proc/thread.h"

#include "ox/console.h"
#include "ox/wapi.h"
#include "plat/win32.h"

namespace ox::proc {

thread_t::thread_t() : stop_event_(create_event(true, false)) {}

thread_t::~thread_t() { stop_for_destruction(); }

void thread_t::start() {
  if (running_.load()) return;
  // Set before the thread exists, because entry clears the flag: setting it afterwards could
  // overwrite the false left by a worker that ended quickly.
  running_ = true;
  thread_.assign(nullptr);
  try {
    stop_event_.reset();
  } catch (...) {
    running_ = false;
    throw;
  }
  const UINT_PTR h = _beginthreadex(nullptr, 0, &thread_t::entry, this, 0, nullptr);
  if (h == 0) {
    running_ = false;
    throw wapi::exception_t();
  }
  thread_.assign(reinterpret_cast<HANDLE>(h));
}

unsigned thread_t::entry(void* p) {
  auto* self = static_cast<thread_t*>(p);
  try {
    self->run();
  } catch (const thread_stop_exception_t&) {
    // the normal way out after stop()
  } catch (const std::exception& e) {
    ox::console << "exception in worker thread: " << e.what() << std::endl;
  } catch (...) {
    ox::console << "unknown exception in worker thread" << std::endl;
  }
  self->running_ = false;  // the last access to the object
  return 0;
}

void thread_t::stop(DWORD milliseconds) {
  if (!running_.load()) return;
  stop_event_.set();
  switch (WaitForSingleObject(thread_.get(), milliseconds)) {
    case WAIT_OBJECT_0: return;
    case WAIT_TIMEOUT: throw exception_t("WAIT_TIMEOUT in thread_t::stop");
    case WAIT_FAILED: throw wapi::exception_t("WAIT_FAILED in thread_t::stop");
    default: throw exception_t("unexpected failure in thread_t::stop");
  }
}

void thread_t::stop_for_destruction() noexcept {
  try {
    stop();
  } catch (const std::exception& e) {
    try {
      ox::console << e.what() << " (worker does not stop; waiting for it)" << std::endl;
    } catch (...) {
    }
    // Without this wait the members would be destroyed while the worker may still be using them.
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
  }
}

bool thread_t::wait_for_objects(HANDLE handle, DWORD milliseconds) {
  const HANDLE handles[2] = {handle, stop_event_.get()};
  const DWORD result = WaitForMultipleObjects(2, handles, FALSE, milliseconds);
  // The caller's handle sits at index 0 and the wait reports the lowest signalled index, so ready
  // work wins over a pending stop.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return true;
  if (result == WAIT_OBJECT_0 + 1) throw thread_stop_exception_t();
  if (result == WAIT_TIMEOUT) return false;
  if (result == WAIT_FAILED) throw wapi::exception_t("WAIT_FAILED in thread_t::wait_for_objects");
  throw exception_t("unexpected failure in thread_t::wait_for_objects");
}

bool thread_t::check_stop(DWORD milliseconds) {
  if (WaitForSingleObject(stop_event_.get(), milliseconds) == WAIT_OBJECT_0) throw thread_stop_exception_t();
  return false;
}

handshake_thread_t::handshake_thread_t()
    : reply_event_(create_event(false, false)), request_event_(create_event(false, false)) {}

// Called here as well as in the base destructor, so that the worker is stopped before the two
// events it waits on are destroyed.
handshake_thread_t::~handshake_thread_t() { stop_for_destruction(); }

void handshake_thread_t::request() { request_event_.set(); }

DWORD handshake_thread_t::request_and_wait(DWORD milliseconds) {
  request();
  // The thread handle ends the wait when the worker exits without replying: WAIT_OBJECT_0 means a
  // reply, WAIT_OBJECT_0 + 1 a finished thread.
  const HANDLE handles[2] = {reply_event_.get(), thread_handle()};
  return WaitForMultipleObjects(2, handles, FALSE, milliseconds);
}

void handshake_thread_t::reply() { reply_event_.set(); }

bool handshake_thread_t::reply_and_wait(DWORD milliseconds) {
  reply();
  return wait_for_objects(request_event_.get(), milliseconds);
}

bool handshake_thread_t::wait_for_request(DWORD milliseconds) {
  return wait_for_objects(request_event_.get(), milliseconds);
}

}  // namespace ox::proc
