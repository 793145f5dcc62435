// The control table: one record per placed control while the link is up, where the GUI thread
// and the polling threads meet. The table lock guards the arrays and counts; each record's
// values are guarded by its stripe lock (control_lock). The table lock is never held while a
// record lock is taken.
#pragma once

#include "kiv/kiv.h"
#include "ox/pproc/sync.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxcman {

// What a record asks of its target's polling thread; called with the record's lock held.
class control_thread_if {
public:
  virtual ~control_thread_if() = default;
  virtual void request_add(const std::string& pruid) = 0;
  virtual void request_remove(const std::string& pruid) = 0;
};

// "//devices/<device_id>/controls/<ruid>": the server's identifier of a control.
std::string make_pruid(std::int32_t device_id, const std::string& ruid);

// A document instance bound to a record, which a delivery writes to.
struct bound_instance_t {
  kiv::instance_ref_t instance;
  bool redraw = false;  // it has a "redraw" member, set at each delivery
};

struct control_info_t {
  static constexpr int spec_slots = 4;

  std::string pruid;
  std::int32_t index = 0;  // position in the table, stored in the instances' plugin_data
  bool rejected = false;   // the server refused a value: never sent again while the link lasts
  std::string received_text;
  float received_position = 0;
  std::int32_t delivery_state = 0;  // 2 waiting for the GUI thread, 1 delivered, 0 nothing yet
  // While the record waits in a control_queue_t: the number of that queue's present contents, in
  // the mark of the queue's kind (its thread's send queue, gui_queue). Under the queue's lock;
  // next to the received values, which whoever queues or takes the record touches too.
  std::uint64_t send_mark = 0;
  std::uint64_t gui_mark = 0;
  std::string outgoing_text;
  float outgoing_position = 0;
  std::int32_t outgoing_kind = 0;  // 0 nothing, 1 the text, 2 the position; the latest counts
  // Kinds (bits 1 and 2, as outgoing_kind) of values asked for that the link dropped unsent: their
  // connection failed, or it was down when they were queued. The next delivery puts the server's
  // values back into the controls' requests, so that none keeps a value the server never took.
  std::int32_t dropped_kinds = 0;
  // A value asked for is queued or on its way and the server's reply to it is not recorded yet.
  // Until then a delivery says nothing of the request; afterwards each delivery brings the
  // controls' requests into step with the server's values (another operator or the hardware moves
  // them too), so that a control writing what it asked for before is still a change.
  bool awaiting = false;
  // 0 not watched; 1 watched, nothing delivered since; 2..6 deliveries since the last paint.
  std::int32_t watch_state = 0;
  control_info_t* specs[spec_slots] = {};  // from the front, null after the last
  control_thread_if* thread = nullptr;
  control_info_t* next = nullptr;  // hash chain
  bool linked = false;             // stays in its change group although not painted
  // GUI thread only: the instances bound to the record (bind_control_instance), so that a delivery
  // finds them without searching the document. One removed since stays (an undo may bring it
  // back) and is passed over; one freed since is let go at the next delivery.
  std::vector<bound_instance_t> bound;

  // The value waiting to be sent, dropped: noted in dropped_kinds. With the record's lock held.
  void drop_outgoing() {
    dropped_kinds |= outgoing_kind;
    outgoing_kind = 0;
    awaiting = false;
  }

  // Watch-state steps, each with the record's lock held.
  void request_watch();
  void age_watch();
  // True when nothing has been delivered since the control was (re)added to its change group.
  bool note_paint();
  void note_fake_paint();
};

// The record's slot of spec, added when absent; "spec info array overflow!" when all four slots
// hold other records. GUI thread.
int add_spec(control_info_t& control, control_info_t* spec);

inline constexpr int control_lock_stripe_count = 13;
// The 13 record locks, made when the library loads.
ox::pproc::named_critical_section_t* control_lock_stripes();
// The lock of a record: a fixed stripe by its index.
ox::pproc::named_critical_section_t& control_lock(const control_info_t& record);
// The number of that stripe, 0 .. control_lock_stripe_count - 1.
inline std::uint32_t control_lock_stripe(const control_info_t& record) {
  return static_cast<std::uint32_t>(record.index) % control_lock_stripe_count;
}

class control_info_manager_t {
public:
  control_info_manager_t() = default;
  control_info_manager_t(const control_info_manager_t&) = delete;
  control_info_manager_t& operator=(const control_info_manager_t&) = delete;

  // Room for n records (indexes 1..n) in at least 2n + 1 buckets, a power of two, so that a
  // bucket is a mask of the hash instead of a division; the previous arrays go.
  void reset(std::int32_t n);
  // The next free record with the pruid, at the head of its chain.
  control_info_t* create(const std::string& pruid);
  // The record created last with exactly this pruid, or null.
  control_info_t* lookup(const std::string& pruid);
  // What lookup gives for each pruid, into `out` of the same size, in order, under one lock and
  // with the buckets, records and texts fetched ahead of their comparison: a read of thousands of
  // changes waits on memory once per stage instead of once per pruid.
  void lookup_all(std::span<const std::string_view> pruids, std::span<control_info_t*> out);
  void lookup_all(const std::vector<std::string_view>& pruids, std::vector<control_info_t*>& out) {
    out.resize(pruids.size());
    lookup_all(std::span<const std::string_view>(pruids), std::span<control_info_t*>(out));
  }
  // What an earlier lookup_all found, position by position, while the table had the generation
  // noted here: a caller that reads the same pruids in the same order again finds them there
  // without hashing. Taken only while no record was made since.
  struct hints_t {
    std::uint64_t generation = 0;
    std::span<control_info_t*> records;  // the caller's, as long as the pruids; updated
  };
  void lookup_all(std::span<const std::string_view> pruids, std::span<control_info_t*> out, hints_t& hints);
  // The record when 0 < index < used, else null.
  control_info_t* get(std::int32_t index);
  // Records 1 .. used - 1 in a circle; null while there are none.
  control_info_t* next();
  void clear();

  std::int32_t used() const { return used_; }

private:
  std::size_t bucket_of(std::string_view pruid) const;
  // lookup_all of the pruids at the positions `which` (all when null), under the table lock.
  void lookup_hashed(std::span<const std::string_view> pruids, std::span<control_info_t*> out,
                     const std::vector<std::uint32_t>* which);

  std::unique_ptr<control_info_t[]> info_vector_;
  std::int32_t capacity_ = 0;
  std::unique_ptr<control_info_t*[]> buckets_;
  std::int32_t bucket_count_ = 0;
  std::vector<control_info_t**> heads_;  // lookup_all's, under the table lock
  std::vector<std::uint32_t> misses_;     // likewise
  // Counts reset, create and clear, so that hints from before any of them are not taken.
  std::uint64_t generation_ = 1;
  std::int32_t used_ = 0;
  std::int32_t cursor_ = 0;
  ox::pproc::named_critical_section_t lock_;
};

// The plug-in's one table.
control_info_manager_t& control_info_manager();

}  // namespace oxcman
