// A first-in first-out queue of control records in which a record waits at most once: values
// are coalesced, since a popped record is read for its newest values. One per polling thread for
// the values to send, and gui_queue for the values received.
#pragma once

#include "oxcman/control_info.h"
#include "ox/pproc/sync.h"

#include <deque>
#include <unordered_set>
#include <vector>

namespace oxcman {

class control_queue_t {
public:
  control_queue_t();
  control_queue_t(const control_queue_t&) = delete;
  control_queue_t& operator=(const control_queue_t&) = delete;

  // Appends the record unless it is already waiting, and sets the event.
  void push(control_info_t* record);
  // The first record, or null. When the queue is empty the event is reset and, with a wait,
  // the event is awaited that long and one more pop without waiting is tried.
  control_info_t* pop(DWORD wait_ms);
  // Every waiting record, in order, in place of what `out` held, as that many pops without
  // waiting would give them, under one lock; false (and the event reset) when none waits.
  bool pop_all(std::vector<control_info_t*>& out);
  void flush();
  bool empty();

  // Set by push, reset by a pop that found the queue empty: a thread that must also see its stop
  // event pops with 0 and waits on this itself.
  ox::pproc::event_t& event() { return event_; }

private:
  ox::pproc::named_critical_section_t lock_;
  ox::pproc::event_t event_;
  std::deque<control_info_t*> list_;
  std::unordered_set<control_info_t*> waiting_;
};

// Records whose received values wait for the GUI thread's timer.
control_queue_t& gui_queue();

}  // namespace oxcman
