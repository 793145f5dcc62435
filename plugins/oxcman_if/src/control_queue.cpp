#include "oxcman/control_queue.h"

namespace oxcman {

using lock_t = ox::pproc::named_critical_section_t::lock_t;

control_queue_t::control_queue_t() : event_(true) {}

void control_queue_t::push(control_info_t* record) {
  lock_t lock(lock_);
  if (waiting_.insert(record).second) list_.push_back(record);
  event_.set();
}

control_info_t* control_queue_t::pop(DWORD wait_ms) {
  {
    lock_t lock(lock_);
    if (!list_.empty()) {
      control_info_t* record = list_.front();
      list_.pop_front();
      waiting_.erase(record);
      return record;
    }
    event_.reset();
  }
  if (wait_ms == 0 || !event_.wait(wait_ms)) return nullptr;
  return pop(0);
}

void control_queue_t::flush() {
  lock_t lock(lock_);
  list_.clear();
  waiting_.clear();
}

bool control_queue_t::empty() {
  lock_t lock(lock_);
  return list_.empty();
}

control_queue_t& gui_queue() {
  static control_queue_t queue;
  return queue;
}

}  // namespace oxcman
