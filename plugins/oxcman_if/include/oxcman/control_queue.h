// A first-in first-out queue of control records in which a record waits at most once: values
// are coalesced, since a popped record is read for its newest values. One per polling thread for
// the values to send, and gui_queue for the values received.
#pragma once

#include "oxcman/control_info.h"
#include "ox/pproc/sync.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oxcman {

class control_queue_t {
public:
  // A queue whose records' `mark` tells whether they wait in it: a record waits in at most one
  // queue of a kind, so each kind has a mark of its own.
  explicit control_queue_t(std::uint64_t control_info_t::*mark = &control_info_t::send_mark);
  control_queue_t(const control_queue_t&) = delete;
  control_queue_t& operator=(const control_queue_t&) = delete;

  // Appends the record unless it is already waiting, and sets the event.
  void push(control_info_t* record);
  // push of each record in turn, under one lock.
  void push_all(const std::vector<control_info_t*>& records);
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
  // Under the lock: appends the record unless it waits already; true when it was appended.
  bool append(control_info_t* record);
  // A number no contents of any queue have had: a flush starts new contents without touching the
  // records it drops, which may be gone.
  static std::uint64_t contents_next();

  ox::pproc::named_critical_section_t lock_;
  ox::pproc::event_t event_;
  // The waiting records from head_ on; pop_all swaps the list with the caller's, so that the
  // two threads hand the same few buffers back and forth instead of allocating.
  std::vector<control_info_t*> list_;
  std::size_t head_ = 0;
  std::uint64_t control_info_t::*mark_;
  std::uint64_t contents_;
};

// Records whose received values wait for the GUI thread's timer.
control_queue_t& gui_queue();

}  // namespace oxcman
