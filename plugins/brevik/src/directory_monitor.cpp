/*
 * Watches one folder, without its subfolders, for writes and calls the registered handlers on a
 * worker thread. One class owns the Win32 change handle; the other waits on it and, at each
 * signal, re-arms it before the handlers run. A mutex guards the handler list, so handlers can be
 * added while the thread runs.
 */
#include "quorin/brevik/directory_monitor.h"

#include "plat/change_notification.h"
#include "plat/win32.h"

namespace quorin::brevik {

directory_monitor_t::directory_monitor_t(const std::string& folder) {
  handle_ = FindFirstChangeNotificationA(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (handle_ == INVALID_HANDLE_VALUE)
    throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not get change notification.",
                                       static_cast<int>(GetLastError()));
}

directory_monitor_t::~directory_monitor_t() {
  if (handle_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(handle_);
}

void directory_monitor_t::find_next_change_notification() {
  if (check_state() != windows::waitable_handle_state_t::signalled)
    throw exception_t(QUORIN_FUNCTION, "Change notification is not currently signalled.");
  if (!FindNextChangeNotification(handle_))
    throw windows::windows_exception_t(QUORIN_FUNCTION, "Could not find next change notification.",
                                       static_cast<int>(GetLastError()));
}

directory_monitor_thread_t::directory_monitor_thread_t(const std::string& folder)
    : folder_(folder), monitor_(folder) {
  // The lambda holds this, so the object must stay at its address while the thread runs.
  set_handler(&monitor_, [this](windows::worker_thread_t&, windows::worker_thread_event_args_t&) {
    on_change_notification();
  });
}

directory_monitor_thread_t::~directory_monitor_thread_t() {
  try {
    // Stopped while the members still exist, because the worker uses monitor_ and the handler
    // list.
    stop_thread();
  } catch (...) {
    // the failure was the owner's to collect at its stop
  }
}

void directory_monitor_thread_t::add_directory_changed_handler(handler_t handler) {
  std::lock_guard<std::mutex> guard(handlers_lock_);
  directory_changed_.push_back(std::move(handler));
}

void directory_monitor_thread_t::on_change_notification() {
  std::vector<handler_t> handlers;
  {
    std::lock_guard<std::mutex> guard(handlers_lock_);
    // The handlers run from this copy with the lock released, so one may add another without
    // deadlock; the new one is first called at the next notification.
    handlers = directory_changed_;
  }
  // Re-armed first: a change made while the handlers run signals again, where re-arming after
  // them would swallow it.
  monitor_.find_next_change_notification();
  directory_changed_event_args_t args{folder_};
  for (handler_t& handler : handlers) handler(*this, args);
}

}  // namespace quorin::brevik
