// Tells the page containers that a page was created: inserted by a command, pasted, restored by
// undo or loaded from a file.
#pragma once

#include <cstdint>
#include <string>

#include "odb3/action.h"

namespace doc {

// An observer of page creation. Watchers register themselves while they live and are told in the
// order in which they were made.
class page_watcher_t {
public:
  page_watcher_t();
  virtual ~page_watcher_t();
  page_watcher_t(const page_watcher_t&) = delete;
  page_watcher_t& operator=(const page_watcher_t&) = delete;

  virtual void page_created(odb3::instance_t* parent, odb3::instance_t* page) = 0;

  // Calls page_created on every live watcher.
  static void notify_all(odb3::instance_t* parent, odb3::instance_t* page);

private:
  std::uint64_t sequence_;
};

class page_created_action_t : public odb3::action_t {
public:
  // Tells every watcher, with the page's "parent".
  void execute(odb3::instance_t* page) override;
  std::string dump() override { return "page_created_action_t"; }
};

// Attached to page_base and page_proxy_base: a page_created_action_t on create and on load.
class page_monitor_t : public odb3::action_monitor_t {
public:
  explicit page_monitor_t(odb3::context_t* context);
};

}  // namespace doc
