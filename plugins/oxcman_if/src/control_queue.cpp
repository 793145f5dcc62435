#include "oxcman/control_queue.h"

namespace oxcman {

using lock_t = ox::pproc::named_critical_section_t::lock_t;

control_queue_t::control_queue_t() : event_(true) {}

void control_queue_t::push(control_info_t* record) {
  lock_t lock(lock_);
  if (!waiting_.insert(record).second) return;
  list_.push_back(record);
  // Only a pop that finds the list empty resets the event: while records wait it is set already,
  // and setting it again would cost a system call per record.
  if (list_.size() == 1) event_.set();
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

bool control_queue_t::pop_all(std::vector<control_info_t*>& out) {
  out.clear();
  lock_t lock(lock_);
  if (list_.empty()) {
    event_.reset();
    return false;
  }
  out.assign(list_.begin(), list_.end());
  list_.clear();
  waiting_.clear();
  return true;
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
