// Watching the editor folder: a change notification for last-write changes of the files directly
// in one folder, and a worker thread that tells its handlers each time it is signalled.
#pragma once

#include "quorin/windows/event.h"
#include "quorin/windows/worker_thread.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorin::brevik {

class directory_monitor_t : public windows::waitable_handle_t {
public:
  // Throws windows_exception_t "Could not get change notification.".
  explicit directory_monitor_t(const std::string& folder);
  ~directory_monitor_t() override;

  // Re-arms a signalled notification. Throws exception_t "Change notification is not currently
  // signalled." or windows_exception_t "Could not find next change notification.".
  void find_next_change_notification();
};

struct directory_changed_event_args_t {
  std::string folder;
};

class directory_monitor_thread_t : public windows::worker_thread_t {
public:
  using handler_t = std::function<void(directory_monitor_thread_t&, directory_changed_event_args_t&)>;

  explicit directory_monitor_thread_t(const std::string& folder);
  ~directory_monitor_thread_t() override;

  void add_directory_changed_handler(handler_t handler);
  const std::string& folder() const { return folder_; }

private:
  // Worker thread: the re-arm, then every handler in the order added.
  void on_change_notification();

  std::string folder_;
  directory_monitor_t monitor_;
  std::mutex handlers_lock_;
  std::vector<handler_t> directory_changed_;
};

}  // namespace quorin::brevik
