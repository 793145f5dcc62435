// The polling thread of one control target: finds the target's manager through the repository,
// logs on, keeps a change group in step with the controls the document shows, reads its changes,
// sends the values the user sets and runs preset commands. It never touches the document: values
// travel through the control records, its send queue and gui_queue. A failure ends the current
// connection and the thread starts over, so the link heals when the server comes back.
#pragma once

#include "oxcman/connection_status.h"
#include "oxcman/control_info.h"
#include "oxcman/control_queue.h"

#include "ox/cm/manager_if.h"
#include "ox/pproc/sync.h"
#include "ox/pproc/thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fun {

class oxcman_if_thread_t : public ox::pproc::thread_t, public oxcman::control_thread_if {
public:
  static constexpr std::size_t batch_size = 256;

  // Preset fields, under preset_lock(): see the preset commands.
  struct preset_t {
    std::int32_t result = 3;
    std::int32_t handle = 0;
    std::int32_t request = 0;
    bool updated = false;
    bool operation5_allowed = false;
    bool operation4_allowed = false;
  };

  // The smoothed latency after a read that took `elapsed` ms: it rises quickly and falls slowly.
  // Each idle cycle waits the poll period plus this.
  static std::uint32_t next_smoothed_latency(std::uint32_t old, std::uint32_t elapsed) {
    return elapsed > old ? (elapsed + 4 * old) / 5 : (elapsed + 9 * old) / 10;
  }

  oxcman_if_thread_t(std::string name, std::string key, std::int32_t poll_period_ms);
  ~oxcman_if_thread_t() override;

  // GUI thread, record lock held: membership wishes for the change group.
  void request_add(const std::string& pruid) override;
  void request_remove(const std::string& pruid) override;

  // Connect, before start: a control placed on this target.
  void add_target_control(const std::string& pruid);

  // GUI thread, for a thread stopped but not ended (still inside a remote call): once this
  // returns, the body touches nothing the GUI thread frees or reuses (records, queues, the table,
  // the console, the credential store, the status registry), so it may end on its own later.
  void retire();

  const std::string& name() const { return name_; }
  const std::string& key() const { return key_; }
  std::int32_t poll_period_ms() const { return poll_period_ms_; }
  oxcman::control_queue_t& send_queue() { return send_queue_; }
  connection_status::shared_t& status() { return status_; }
  ox::pproc::named_critical_section_t& preset_lock() { return preset_lock_; }
  preset_t& preset() { return preset_; }

  // For tests: the sets under the set lock.
  std::set<std::string> pending_add();
  std::set<std::string> pending_remove();

protected:
  void run() override;

private:
  using lock_t = ox::pproc::named_critical_section_t::lock_t;

  void connection(const char*& step);
  void discover_and_connect();
  void rectify_change_group();
  // Sends one batch; a batch refused for an unknown control is retried one control at a time.
  void add_batch(const std::vector<std::string>& batch);
  void remove_batch(const std::vector<std::string>& batch);
  void poll_change_group();
  // Writes received values, the changes at `position` of the read, into their records and
  // queues them on gui_queue.
  static constexpr std::size_t delivery_run = 256;
  void deliver_run(ox::cm::change_value_t* changes, std::size_t count, std::size_t position);
  void process_send_queue();
  // Empties the send queue, each record noting the value it drops (values queued while the link
  // was down are not sent).
  void drop_send_queue();
  // The value of the kind taken from the record was not sent: the connection failed with it.
  void note_dropped(oxcman::control_info_t& record, std::int32_t kind);
  void process_preset();
  // Raises the stop exception once stop was asked, whatever the time: between remote calls.
  void stop_point() { check_stop(0); }
  // Held while the body touches what it shares with the GUI thread; raises the stop exception
  // instead once stop was asked, so retire's pass through it fences the body off.
  std::unique_lock<std::recursive_mutex> shared_section();
  // Nothing once stop was asked.
  void console_line(const std::string& text);

  std::string name_;
  std::string key_;
  oxcman::control_queue_t send_queue_;
  ox::pproc::named_critical_section_t set_lock_;
  std::set<std::string> target_controls_;
  std::set<std::string> pending_add_;
  std::set<std::string> pending_remove_;
  ox::pproc::named_critical_section_t preset_lock_;
  preset_t preset_;
  connection_status::shared_t status_;
  std::unique_ptr<ox::cm::manager_if_t> manager_;
  std::unique_ptr<ox::cm::change_group_if_t> change_group_;
  std::string last_reference_;
  std::int32_t poll_period_ms_;
  std::uint32_t smoothed_latency_ = 0;
  // poll_change_group's lists, kept from read to read so that their memory is reused.
  std::vector<ox::cm::change_value_t> changes_;
  std::vector<oxcman::control_info_t*> delivered_;
  std::vector<oxcman::control_info_t*> hints_;  // lookup_all's, by position in the read
  std::uint64_t hints_generation_ = 0;
  ox::pproc::event_t logon_event_;
  std::recursive_mutex gate_;
};

}  // namespace fun
