// Tool windows (property editor, status cells, panel viewer) learn through this that a viewer's
// selection changed.
#pragma once

#include <cstdint>

namespace doc {

class selection_provider_t;

// Watchers register themselves while they live and are told in the order in which they were made.
class selection_watcher_t {
public:
  selection_watcher_t();
  virtual ~selection_watcher_t();
  selection_watcher_t(const selection_watcher_t&) = delete;
  selection_watcher_t& operator=(const selection_watcher_t&) = delete;

  virtual void selection_changed(selection_provider_t* provider) = 0;

  // Calls selection_changed on every live watcher; the viewer passes itself.
  static void notify_all(selection_provider_t* provider);

private:
  std::uint64_t sequence_;
};

}  // namespace doc
