/*
 * Queues control records in order, each at most once at a time, for consumers that may wait on an
 * event. A record counts as queued when its mark equals the queue's current contents number.
 * Taking a record out zeroes the mark, so it can be queued again. The lock covers list, head and
 * marks, and the event is reset only when a pop finds the list empty.
 */
#include "oxcman/control_queue.h"

#include <atomic>

namespace oxcman {

using lock_t = ox::pproc::named_critical_section_t::lock_t;

std::uint64_t control_queue_t::contents_next() {
  static std::atomic<std::uint64_t> last{0};
  // Numbers start at 1 and are shared by all queues, so a zero mark never matches.
  return ++last;
}

control_queue_t::control_queue_t(std::uint64_t control_info_t::*mark)
    : event_(true), mark_(mark), contents_(contents_next()) {}

bool control_queue_t::append(control_info_t* record) {
  std::uint64_t& mark = record->*mark_;
  if (mark == contents_) return false;
  mark = contents_;
  list_.push_back(record);
  return true;
}

void control_queue_t::push(control_info_t* record) {
  lock_t lock(lock_);
  // Only a pop that finds the list empty resets the event: while records wait it is set already,
  // and setting it again would cost a system call per record.
  if (append(record) && list_.size() - head_ == 1) event_.set();
}

void control_queue_t::push_all(const std::vector<control_info_t*>& records) {
  lock_t lock(lock_);
  const bool was_empty = head_ == list_.size();
  for (control_info_t* record : records) append(record);
  if (was_empty && head_ < list_.size()) event_.set();
}

control_info_t* control_queue_t::pop(DWORD wait_ms) {
  {
    lock_t lock(lock_);
    if (head_ < list_.size()) {
      control_info_t* record = list_[head_++];
      if (head_ == list_.size()) {
        list_.clear();
        // With head_ at 1024 and 2048 entries, 1024 are dropped and 1024 moved: an erase never
        // moves more records than were popped since the last one.
        head_ = 0;
      } else if (head_ >= 1024 && 2 * head_ >= list_.size()) {
        // A queue that never runs empty does not grow without end.
        list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
      }
      record->*mark_ = 0;
      return record;
    }
    event_.reset();
  }
  // Waits without the lock, so that producers can push. If another consumer takes the record
  // first, the result is null before the time is up.
  if (wait_ms == 0 || !event_.wait(wait_ms)) return nullptr;
  return pop(0);
}

bool control_queue_t::pop_all(std::vector<control_info_t*>& out) {
  out.clear();
  lock_t lock(lock_);
  if (head_ == list_.size()) {
    event_.reset();
    return false;
  }
  if (head_ == 0) {
    out.swap(list_);
  } else {
    out.assign(list_.begin() + static_cast<std::ptrdiff_t>(head_), list_.end());
    list_.clear();
    head_ = 0;
  }
  for (control_info_t* record : out) record->*mark_ = 0;
  return true;
}

void control_queue_t::flush() {
  lock_t lock(lock_);
  list_.clear();
  head_ = 0;
  // A new number voids the old marks without touching the records: a mark of 5 no longer matches
  // once the contents number is 9.
  contents_ = contents_next();
}

bool control_queue_t::empty() {
  lock_t lock(lock_);
  return head_ == list_.size();
}

control_queue_t& gui_queue() {
  static control_queue_t queue(&control_info_t::gui_mark);
  return queue;
}

}  // namespace oxcman
