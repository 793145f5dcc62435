// Built with -fnon-call-exceptions: faults translated by ox::wse are thrown from the faulting
// instruction and must unwind through these frames.
#include "oxcman/polling_thread.h"

#include "oxcman/credentials.h"
#include "oxcman/link_shared.h"

#include "ox/cm/proxy.h"
#include "ox/corba/exception.h"
#include "ox/errorcode.h"
#include "ox/pm/kelda_pump.h"
#include "ox/sec/exception.h"
#include "ox/wse.h"
#include "plat/win32.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace fun {

namespace cs = connection_status;

namespace {

bool is_code(const ox::errorcode_t& e, std::int32_t code) { return e.code() == code; }

}  // namespace

oxcman_if_thread_t::oxcman_if_thread_t(std::string name, std::string key, std::int32_t poll_period_ms)
    : name_(std::move(name)), key_(std::move(key)), status_(name_), poll_period_ms_(poll_period_ms),
      logon_event_(false) {}

// The thread is stopped before its members go. The credential store has been given the address of
// logon_event_ and must forget it before the event is destroyed.
oxcman_if_thread_t::~oxcman_if_thread_t() {
  try {
    stop();
  } catch (...) {
  }
  oxcman::credential_store().forget(&logon_event_);
}

// The latest request wins: adding withdraws a pending removal, and request_remove does the
// reverse, so a pruid is never pending both ways.
void oxcman_if_thread_t::request_add(const std::string& pruid) {
  lock_t lock(set_lock_);
  pending_add_.insert(pruid);
  pending_remove_.erase(pruid);
}

void oxcman_if_thread_t::request_remove(const std::string& pruid) {
  lock_t lock(set_lock_);
  pending_remove_.insert(pruid);
  pending_add_.erase(pruid);
}

// This list outlasts a connection, unlike the pending sets, which rectify_change_group empties.
void oxcman_if_thread_t::add_target_control(const std::string& pruid) {
  lock_t lock(set_lock_);
  target_controls_.insert(pruid);
}

std::set<std::string> oxcman_if_thread_t::pending_add() {
  lock_t lock(set_lock_);
  return pending_add_;
}

std::set<std::string> oxcman_if_thread_t::pending_remove() {
  lock_t lock(set_lock_);
  return pending_remove_;
}

// The gate is held over both the test and the write, so no line appears once retire() has passed
// the gate.
void oxcman_if_thread_t::console_line(const std::string& text) {
  std::lock_guard lock(gate_);
  if (!stop_requested()) oxcman::console_line("control thread: " + name_ + ": " + text);
}

// Every use of what is shared with the GUI goes through here. With the gate taken, stop_point()
// throws if a stop was requested, and unwinding releases the gate again. The returned lock must
// not be held during a remote call, or retire() would have to wait for the server.
std::unique_lock<std::recursive_mutex> oxcman_if_thread_t::shared_section() {
  std::unique_lock lock(gate_);
  stop_point();
  return lock;
}

// The order counts: the stop is requested first, then the gate is taken once and released. A
// shared section already open ends before that, and a later one sees the request and throws. So on
// return the thread can no longer touch shared data, even if it is still inside a remote call.
void oxcman_if_thread_t::retire() {
  request_stop();
  { std::lock_guard fence(gate_); }
  status_.withdraw();
  oxcman::credential_store().forget(&logon_event_);
}

// Each pass of the loop is one connection. connection() is left only by an exception; the handler
// sets the state to show, and the next pass sets up again. Only a stop ends the loop. step is
// passed by reference, so that the messages can name the step that failed.
void oxcman_if_thread_t::run() {
  ox::wse::install_translator();
  bool reconnect_delay = false;
  bool keep_running = true;
  while (keep_running) {
    const char* step = "(unknown)";
    try {
      step = "setup A";
      std::set<std::string> targets;
      {
        lock_t lock(set_lock_);
        // A new connection gets a new change group, so all target controls have to be added again.
        // This replaces whatever was still pending from the previous connection.
        pending_add_ = target_controls_;
        pending_remove_.clear();
        targets = target_controls_;
      }
      step = "setup B";
      // The gate is taken before a record lock, here as in the other methods; the opposite order
      // in one place could deadlock.
      std::unique_lock shared = shared_section();
      for (const std::string& pruid : targets) {
        if (oxcman::control_info_t* record = oxcman::control_info_manager().lookup(pruid)) {
          lock_t lock(oxcman::control_lock(*record));
          record->watch_state = 1;
        }
      }
      step = "setup C";
      oxcman::request_repaint();
      shared.unlock();
      step = "setup D";
      // The first connection starts without a delay. Later ones wait five units of wait_unit_ms,
      // in pieces, so that the status stays fresh and a stop is noticed early.
      if (reconnect_delay) {
        for (int i = 0; i < 5; ++i) {
          status_.touch();
          check_stop(oxcman::wait_unit_ms.load());
        }
      }
      reconnect_delay = true;
      connection(step);
    } catch (const ox::pproc::thread_stop_exception_t&) {
      status_.set_state(cs::invalid);
      keep_running = false;
    } catch (const ox::sec::access_denied_t& e) {
      console_line(std::string(e.what()) + " during " + step);
      status_.set_state(cs::authorizing);
      // A denial skips the delay on the next pass, which goes straight to discovery and then asks
      // the store for credentials.
      reconnect_delay = false;
    } catch (const ox::corba::exception_t& e) {
      if (oxcman::comms_console_messages.load())
        console_line(std::string("corba exception: ") + e.what() + " during " + step);
      status_.set_state(cs::error);
    } catch (const std::exception& e) {
      console_line(std::string("exception: ") + e.what() + " during " + step);
      status_.set_state(cs::error);
    } catch (...) {
      // Of no known type: the connection ends like any other failure, the thread goes on.
      console_line(std::string("exception: unknown during ") + step);
      status_.set_state(cs::error);
    }
    // The group is released before the manager that made it. Each has its own try, so that a
    // release that throws stops neither the other one nor the loop.
    try {
      change_group_.reset();
    } catch (...) {
    }
    try {
      manager_.reset();
    } catch (...) {
    }
  }
}

void oxcman_if_thread_t::connection(const char*& step) {
  step = "discover_and_connect()";
  discover_and_connect();
  step = "change_group_create()";
  change_group_ = manager_->change_group_create();
  step = "send_queue.flush()";
  // Requests queued before this connection are not sent to the new server; each record drops its
  // own.
  drop_send_queue();
  status_.set_state(cs::connected);
  smoothed_latency_ = 0;
  // Has no normal exit: a stop or a failure leaves it by an exception that run() handles. The stop
  // points keep a stop from waiting for the remaining steps.
  for (;;) {
    stop_point();
    step = "rectify_change_group()";
    rectify_change_group();
    stop_point();
    step = "poll_change_group()";
    poll_change_group();
    stop_point();
    step = "process_send_queue()";
    process_send_queue();
    stop_point();
    step = "process_preset()";
    process_preset();
  }
}

void oxcman_if_thread_t::discover_and_connect() {
  status_.set_state(cs::discovering);
  std::string reference;
  for (int attempt = 0;; ++attempt) {
    // The reference used last may belong to a server that is gone, so attempts 0 to 4 take only a
    // different one, and attempt 5 accepts the same one again. While the pump has no value, the
    // loop goes on waiting.
    if (ox::pm::kelda_pump_t::get().value_get(key_, reference) && (reference != last_reference_ || attempt > 4))
      break;
    status_.touch();
    check_stop(oxcman::wait_unit_ms.load());
  }
  // Stored before connecting, so that a reference whose connect fails also counts as used.
  last_reference_ = reference;
  status_.set_state(cs::connecting);
  manager_ = ox::cm::manager_proxy_create(reference);
  status_.set_state(cs::authorizing);
  std::string user, hash_word;
  const auto next_credentials = [&] {
    // Within the shared section, a retired thread cannot hand its event to the store after
    // retire() had it forgotten. The section ends before the wait below.
    const auto shared = shared_section();
    return oxcman::credential_store().next_credentials(user, hash_word, &logon_event_);
  };
  for (;;) {
    while (!next_credentials()) wait_for_objects(logon_event_, INFINITE);
    try {
      // logon() returns another proxy, which replaces the first, so all later calls go through the
      // logged-on one.
      std::unique_ptr<ox::cm::manager_if_t> logged_on = manager_->logon(user, hash_word);
      manager_ = std::move(logged_on);
      return;
    } catch (const ox::sec::exception_t& e) {
      // A refused logon does not end the connection: the loop asks for the next credentials and
      // tries the same manager again.
      console_line("logon( " + user + " ) - " + e.what());
      status_.set_state(cs::authorizing);
    }
  }
}

// Swapping the sets out keeps the lock short, and requests made meanwhile gather for the next
// round. If a call throws, the sets taken are gone, and the next connection begins with the full
// target list again.
void oxcman_if_thread_t::rectify_change_group() {
  std::set<std::string> additions, removals;
  {
    lock_t lock(set_lock_);
    additions.swap(pending_add_);
    removals.swap(pending_remove_);
  }
  for (int pass = 0; pass < 2; ++pass) {
    const bool adding = pass == 0;
    const std::set<std::string>& set = adding ? additions : removals;
    if (set.empty()) continue;
    std::vector<std::string> batch;
    batch.reserve(std::min(set.size(), batch_size));
    for (const std::string& pruid : set) {
      batch.push_back(pruid);
      if (batch.size() < batch_size) continue;
      if (adding) {
        add_batch(batch);
        // Fetches values after each full batch, so that a long list is delivered in stages instead
        // of after the last addition.
        poll_change_group();
      } else {
        remove_batch(batch);
      }
      batch.clear();
      status_.touch();
    }
    // What remains is less than a full batch, and nothing when the set's size is a multiple of
    // batch_size.
    if (batch.empty()) continue;
    if (adding) add_batch(batch);
    else remove_batch(batch);
    status_.touch();
  }
}

// Tries one call for the whole batch. If the server reports a bad ruid, the controls are added
// singly and the bad ones logged; any other error goes up and ends the connection. A batch of one
// is logged at once, as a second try would tell nothing new.
void oxcman_if_thread_t::add_batch(const std::vector<std::string>& batch) {
  try {
    if (batch.size() == 1) change_group_->control_add(batch.front());
    else change_group_->controls_add(batch);
    return;
  } catch (const ox::errorcode_t& e) {
    if (!is_code(e, ox::errorcode_t::oxcman_bad_ruid)) throw;
    if (batch.size() == 1) {
      console_line(batch.front() + ": " + e.what());
      return;
    }
  }
  // One unknown control must not keep the others out.
  for (const std::string& pruid : batch) {
    stop_point();
    try {
      change_group_->control_add(pruid);
    } catch (const ox::errorcode_t& e) {
      if (!is_code(e, ox::errorcode_t::oxcman_bad_ruid)) throw;
      console_line(pruid + ": " + e.what());
    }
  }
}

// Works like add_batch, but logs nothing for a bad ruid: a control the server does not know needs
// no removal.
void oxcman_if_thread_t::remove_batch(const std::vector<std::string>& batch) {
  try {
    if (batch.size() == 1) change_group_->control_remove(batch.front());
    else change_group_->controls_remove(batch);
    return;
  } catch (const ox::errorcode_t& e) {
    if (!is_code(e, ox::errorcode_t::oxcman_bad_ruid)) throw;
    if (batch.size() == 1) return;
  }
  for (const std::string& pruid : batch) {
    stop_point();
    try {
      change_group_->control_remove(pruid);
    } catch (const ox::errorcode_t& e) {
      if (!is_code(e, ox::errorcode_t::oxcman_bad_ruid)) throw;
    }
  }
}

void oxcman_if_thread_t::poll_change_group() {
  changes_.clear();
  const DWORD before = GetTickCount();
  // The remote read comes before the shared section, so that a server that does not answer cannot
  // hold up retire(). The unsigned tick difference stays right when the counter wraps.
  change_group_->changes_read(changes_);
  smoothed_latency_ = next_smoothed_latency(smoothed_latency_, GetTickCount() - before);
  const auto shared = shared_section();
  // A change group reports its controls in much the same order every time: the records found at
  // each position last time are tried first.
  if (hints_.size() < changes_.size()) hints_.resize(changes_.size());
  // In runs of a few hundred, so that a run's changes and records are still in the cache when
  // they are written.
  for (std::size_t first = 0; first < changes_.size(); first += delivery_run)
    deliver_run(changes_.data() + first, std::min(delivery_run, changes_.size() - first), first);
  changes_.clear();
  status_.touch();
}

// Looks up the records of one run, groups them by lock, writes them and queues them for the GUI.
// The caller holds the shared section; count may not exceed delivery_run, the size of the arrays
// here, and position is where the run begins in hints_.
void oxcman_if_thread_t::deliver_run(ox::cm::change_value_t* changes, std::size_t count, std::size_t position) {
  constexpr std::size_t stripes = oxcman::control_lock_stripe_count;
  std::array<std::string_view, delivery_run> pruids;
  std::array<oxcman::control_info_t*, delivery_run> records;
  for (std::size_t k = 0; k < count; ++k) pruids[k] = changes[k].pruid;
  oxcman::control_info_manager_t::hints_t hints{hints_generation_, std::span(hints_).subspan(position, count)};
  oxcman::control_info_manager().lookup_all(std::span<const std::string_view>(pruids.data(), count),
                                            std::span<oxcman::control_info_t*>(records.data(), count), hints);
  // The generation returned by this lookup goes into the next one together with the hints.
  hints_generation_ = hints.generation;
  // The changes grouped by record lock, in the order returned within a lock, so that a lock is
  // taken once per run instead of once per change.
  delivered_.clear();
  std::array<std::uint16_t, stripes + 1> start{};
  for (std::size_t k = 0; k < count; ++k) {
    if (!records[k]) continue;
    if (!std::isfinite(changes[k].position)) {
      // console_line takes the gate a second time on this thread, which works because the gate is
      // recursive. Clearing the record keeps the change out of the second loop too.
      console_line(changes[k].pruid + ": non-finite position dropped");
      records[k] = nullptr;
      continue;
    }
    // Counts are stored one place further on, so that the running sum turns them into start
    // positions. Counts of 2, 0 and 3 for the first three locks give starts 0, 2, 2, 5; the second
    // lock has equal bounds and is not taken.
    ++start[oxcman::control_lock_stripe(*records[k]) + 1];
    delivered_.push_back(records[k]);
  }
  for (std::size_t s = 1; s <= stripes; ++s) start[s] = static_cast<std::uint16_t>(start[s] + start[s - 1]);
  // next advances as the slots of each lock are filled, while start keeps the bounds for the loop
  // below.
  std::array<std::uint16_t, stripes> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  std::array<std::uint16_t, delivery_run> by_lock;
  for (std::size_t k = 0; k < count; ++k)
    if (records[k]) by_lock[next[oxcman::control_lock_stripe(*records[k])]++] = static_cast<std::uint16_t>(k);
  for (std::size_t s = 0; s < stripes; ++s) {
    if (start[s] == start[s + 1]) continue;
    lock_t lock(oxcman::control_lock_stripes()[s]);
    for (std::size_t i = start[s]; i < start[s + 1]; ++i) {
      ox::cm::change_value_t& change = changes[by_lock[i]];
      oxcman::control_info_t* record = records[by_lock[i]];
      record->received_text = std::move(change.str);
      record->received_position = change.position;
      record->delivery_state = 2;
    }
  }
  // Queued in the order returned, after the record locks and under the queue's own lock once: a
  // record the timer takes meanwhile is delivered with its new value, and queued again only to be
  // passed over.
  oxcman::gui_queue().push_all(delivered_);
}

// Sends until the queue is empty. Each request is copied out under the record lock, sent without
// it, and the reply written under it again, so the GUI can queue a newer value during the call.
void oxcman_if_thread_t::process_send_queue() {
  oxcman::control_info_t* record = send_queue_.pop(0);
  if (!record) {
    // The idle wait of the loop, cut short by a push; a stop ends it too.
    const DWORD wait = static_cast<DWORD>(poll_period_ms_) + smoothed_latency_;
    // A period of 100 and a latency of 40 give a wait of 140 ms, so a slow server is asked less
    // often.
    if (wait_for_objects(send_queue_.event(), wait)) record = send_queue_.pop(0);
  }
  for (; record; record = send_queue_.pop(0)) {
    std::string pruid, text;
    float position = 0;
    bool rejected = false;
    std::int32_t kind = 0;
    {
      const auto shared = shared_section();
      lock_t lock(oxcman::control_lock(*record));
      pruid = record->pruid;
      text = record->outgoing_text;
      position = record->outgoing_position;
      rejected = record->rejected;
      kind = record->outgoing_kind;
      // Cleared before the call, so that a kind other than 0 afterwards means a newer request has
      // arrived.
      record->outgoing_kind = 0;
      // Nothing to send (a value taken by an earlier pop, or a refused control): nothing awaited.
      if (rejected || (kind != 1 && kind != 2)) {
        record->awaiting = false;
        continue;
      }
    }
    ox::cm::control_value_t reply;
    try {
      if (kind == 1) manager_->control_string_set(pruid, text, &reply);
      else manager_->control_position_set(pruid, position, &reply);
      status_.touch();
    } catch (const ox::sec::access_denied_t& e) {
      console_line(pruid + ": " + e.what());
      const auto shared = shared_section();
      lock_t lock(oxcman::control_lock(*record));
      // While this flag is set, further requests for the control end at the test above without a
      // call.
      record->rejected = true;
      record->awaiting = false;
      status_.touch();
      continue;
    } catch (const ox::errorcode_t& e) {
      if (!is_code(e, ox::errorcode_t::oxcman_bad_ruid) && !is_code(e, ox::errorcode_t::oxcman_readonly)) {
        // The kind was taken from the record before the call, so the lost request has to be noted
        // here before the error ends the connection.
        note_dropped(*record, kind);
        throw;
      }
      const auto shared = shared_section();
      lock_t lock(oxcman::control_lock(*record));
      record->rejected = true;
      record->awaiting = false;
      status_.touch();
      continue;
    } catch (...) {
      note_dropped(*record, kind);
      throw;
    }
    // The document shows what the server settled on: both fields of its reply.
    {
      const auto shared = shared_section();
      lock_t lock(oxcman::control_lock(*record));
      record->received_text = reply.str;
      // A non-finite position is left out and the earlier one stays; the text is taken either way.
      if (std::isfinite(reply.position)) record->received_position = reply.position;
      record->delivery_state = 2;
      // The reply answers the request unless a newer one is queued meanwhile.
      if (record->outgoing_kind == 0) record->awaiting = false;
      oxcman::gui_queue().push(record);
    }
    status_.touch();
    stop_point();
  }
}

void oxcman_if_thread_t::drop_send_queue() {
  const auto shared = shared_section();
  while (oxcman::control_info_t* record = send_queue_.pop(0)) {
    lock_t lock(oxcman::control_lock(*record));
    record->drop_outgoing();
  }
}

// The kinds 1 and 2 are bits, so a dropped text and a dropped position together give 3. A newer
// request still queued keeps the record awaiting.
void oxcman_if_thread_t::note_dropped(oxcman::control_info_t& record, std::int32_t kind) {
  const auto shared = shared_section();
  lock_t lock(oxcman::control_lock(record));
  record.dropped_kinds |= kind;
  if (record.outgoing_kind == 0) record.awaiting = false;
}

// Takes a waiting command, issues it and follows its handle. The remote calls work on copies
// without preset_lock_, so the lock is not held while the server is slow. A pass queries at most
// once: while the result is 0 the handle is kept, and the next pass asks again.
void oxcman_if_thread_t::process_preset() {
  std::int32_t request, handle, result;
  {
    lock_t lock(preset_lock_);
    request = preset_.request;
    handle = preset_.handle;
    result = preset_.result;
    preset_.request = 0;
  }
  if (request == 0 && handle == 0) return;
  bool query = request == 0;
  if (request != 0) {
    // Request 3 first tries operations 5 and 4. A denial there only clears the matching flag, and
    // the request itself is still issued.
    if (request == 3) {
      for (std::uint32_t operation : {5u, 4u}) {
        try {
          manager_->preset_issue(operation, "global", 0);
        } catch (const ox::sec::access_denied_t&) {
          lock_t lock(preset_lock_);
          (operation == 5 ? preset_.operation5_allowed : preset_.operation4_allowed) = false;
          preset_.updated = true;
        }
      }
    }
    try {
      handle = static_cast<std::int32_t>(manager_->preset_issue(static_cast<std::uint32_t>(request), "global", 0));
      query = handle != 0;
    } catch (const ox::sec::access_denied_t&) {
      // A denied command is reported as result 2; query is still false, so nothing is asked about
      // it.
      result = 2;
      handle = 0;
    }
  }
  if (query) {
    result = static_cast<std::int32_t>(manager_->preset_query(static_cast<std::uint32_t>(handle)));
    if (result != 0) handle = 0;
  }
  lock_t lock(preset_lock_);
  if (preset_.request != 0) return;  // a newer command overwrites this one
  preset_.handle = handle;
  preset_.result = result;
  preset_.updated = true;
}

}  // namespace fun
