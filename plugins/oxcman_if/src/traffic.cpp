// Control traffic on the GUI thread: the user's values to the threads, the threads' values into
// the document, and the tint of controls that wait for their first value. None of these handlers
// touch the event's result flag.
#include "oxcman/link.h"

#include "oxcman/control_queue.h"
#include "oxcman/credentials.h"
#include "oxcman/link_shared.h"
#include "oxcman/plugin_state.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace oxcman {

namespace {

using lock_t = ox::pproc::named_critical_section_t::lock_t;

control_info_t* record_of(const kiv::instance_ref_t& instance) {
  if (!instance || !instance->is_valid() || !instance->has_member("plugin_data")) return nullptr;
  return control_info_manager().get(instance->get_int("plugin_data"));
}

// Under the record's lock: queues the record for its thread.
void queue_for_send(control_info_t& record) {
  record.request_watch();
  if (auto* thread = dynamic_cast<fun::oxcman_if_thread_t*>(record.thread)) thread->send_queue().push(&record);
}

// Names made once, so that no write builds one.
struct delivery_names_t {
  const std::string ctl_str = "ctl_str";
  const std::string ctl_pos = "ctl_pos";
  const std::string redraw = "redraw";
  const std::string ctl_pos_next = "ctl_pos_next";
  const std::string ctl_str_next = "ctl_str_next";
};

// Under the record's lock: calls `write` with each of its bound instances that is in the document,
// letting go of those freed since.
template <class F>
void for_each_bound(control_info_t& record, F write) {
  std::vector<bound_instance_t>& bound = record.bound;
  for (std::size_t k = 0; k < bound.size();) {
    if (!bound[k].instance->is_valid()) {
      bound[k] = std::move(bound.back());
      bound.pop_back();
      continue;
    }
    const bound_instance_t& b = bound[k++];
    if (b.instance->is_inserted()) write(b);
  }
}

// Under the record's lock: its instances' requests of the kinds (outgoing_kind's bits: 1 the
// text, 2 the position) set to what the record received, as the server holds them. A request the
// server never took, or one another operator or the hardware has since overridden, would
// otherwise stay, and a control writing it again (a button's press) would change nothing and send
// nothing. This is no edit of the user's: the writes are untracked (no undo step, the redo list
// kept, the document not modified, and no change handler runs to send them back). Requests
// already in step are set to the same value, which changes nothing and tells no one: reading them
// first would cost as much.
void bring_into_step(const bound_instance_t& b, const control_info_t& record, std::int32_t kinds) {
  static const delivery_names_t names;
  // A position the server reported as no number is no request to take.
  if ((kinds & 2) && std::isfinite(record.received_position))
    b.instance->set_double_untracked(names.ctl_pos_next, record.received_position);
  if (kinds & 1) b.instance->set_string_untracked(names.ctl_str_next, record.received_text);
}

// Under the record's lock: writes its values into its instances and brings their requests of the
// kinds into step with them.
void deliver(control_info_t& record, std::int32_t kinds) {
  static const delivery_names_t names;
  for_each_bound(record, [&](const bound_instance_t& b) {
    try {
      b.instance->set_string(names.ctl_str, record.received_text);
      b.instance->set_double(names.ctl_pos, record.received_position);
      if (b.redraw) b.instance->set_int(names.redraw, 1);
      bring_into_step(b, record, kinds);
    } catch (const std::exception& e) {
      console_line(std::string("control: exception in control_watcher - on_timer: ") + e.what());
    } catch (...) {
      console_line("control: exception in control_watcher - on_timer: unknown");
    }
  });
}

void timer_tick(kiv::event_if* event) {
  link_state_t& link = link_state();
  if (plugin_state().link_up) {
    kiv::ref_t<kiv::context_if> context = event->get_context();
    context->begin_operation("timer");
    try {
      // Records that arrive meanwhile come in the next batch, as they would to a pop each.
      std::vector<control_info_t*> batch;
      while (gui_queue().pop_all(batch)) {
        for (std::size_t k = 0; k < batch.size(); ++k) {
          control_info_t* record = batch[k];
          try {
            lock_t lock(control_lock(*record));
            if (record->delivery_state != 2) continue;
            record->age_watch();
            // The requests come into step with what the server holds: those dropped unsent, and
            // all of them while none of ours is awaited.
            deliver(*record, record->dropped_kinds | (record->awaiting ? 0 : 3));
            record->dropped_kinds = 0;
            record->delivery_state = 1;
          } catch (...) {
            // The rest of the batch waits for the next tick, as it would have in the queue.
            for (std::size_t j = k + 1; j < batch.size(); ++j) gui_queue().push(batch[j]);
            throw;
          }
        }
      }
      if (++link.tick_counter >= link.ticks_per_step) {
        link.tick_counter = 0;
        for (std::int32_t i = 0; i < link.controls_per_step; ++i) {
          if (control_info_t* record = control_info_manager().next()) {
            lock_t lock(control_lock(*record));
            record->request_watch();
          }
        }
      }
    } catch (...) {
      context->commit_operation();  // what was written stays; the operation never stays open
      throw;
    }
    context->commit_operation();
    if (take_repaint_request()) event->execute("@KIV:repaint");
  }
  if (!credential_store().prompt(event)) {
    if (link.disconnect_function.empty()) link.disconnect_function = disconnect_reference;
    event->execute(link.disconnect_function);
  }
}

}  // namespace

void restore_unsent_requests(kiv::context_if& context) {
  // Observers hear of the requests at a commit; the operation made for it holds no step.
  const auto show = [&] {
    context.begin_operation("control requests brought into step");
    context.commit_operation();
  };
  bool written = false;
  try {
    control_info_manager_t& table = control_info_manager();
    for (std::int32_t index = 1; control_info_t* record = table.get(index); ++index) {
      lock_t lock(control_lock(*record));
      // None while nothing was received.
      const std::int32_t kinds = record->dropped_kinds | record->outgoing_kind;
      if (kinds != 0 && record->delivery_state != 0) {
        for_each_bound(*record, [&](const bound_instance_t& b) { bring_into_step(b, *record, kinds); });
        written = true;
      }
      record->dropped_kinds = 0;
      record->outgoing_kind = 0;
      record->awaiting = false;
    }
  } catch (...) {
    if (written) show();
    throw;
  }
  if (written) show();
}

void on_change_value(kiv::event_if* event) {
  if (!plugin_state().link_up) return;
  kiv::instance_ref_t instance = event->get_instance();
  control_info_t* record = record_of(instance);
  if (!record) return;
  const float position = static_cast<float>(instance->get_double("ctl_pos_next"));
  lock_t lock(control_lock(*record));
  if (!std::isfinite(position)) {
    console_line("on_change_value: " + record->pruid + ": non-finite position dropped");
    return;
  }
  record->outgoing_position = position;
  record->outgoing_kind = 2;
  record->dropped_kinds &= ~2;  // this request replaces the one dropped
  record->awaiting = true;
  queue_for_send(*record);
}

void on_change_text(kiv::event_if* event) {
  if (!plugin_state().link_up) return;
  kiv::instance_ref_t instance = event->get_instance();
  control_info_t* record = record_of(instance);
  if (!record) return;
  std::string text = instance->get_string("ctl_str_next");
  lock_t lock(control_lock(*record));
  record->outgoing_text = std::move(text);
  record->outgoing_kind = 1;
  record->dropped_kinds &= ~1;
  record->awaiting = true;
  queue_for_send(*record);
}

void on_timer(kiv::event_if* event) {
  try {
    timer_tick(event);
  } catch (const std::exception& e) {
    console_line(std::string("control: timer: exception: ") + e.what());
  } catch (...) {
    console_line("control: timer: exception: unknown");
  }
}

void poll_all(kiv::event_if*) {
  if (!plugin_state().link_up) return;
  control_info_manager_t& table = control_info_manager();
  for (std::int32_t index = 1;; ++index) {
    control_info_t* record = table.get(index);
    if (!record) break;
    lock_t lock(control_lock(*record));
    record->request_watch();
  }
}

void poll_all_init(kiv::event_if* event) {
  event->enabled = plugin_state().link_up;
  event->checked = false;
}

void on_fake_paint(kiv::event_if* event) {
  if (!plugin_state().link_up) return;
  std::int32_t index = 0;
  const std::string& text = event->argument;
  if (std::from_chars(text.data(), text.data() + text.size(), index).ec != std::errc()) index = 0;
  if (control_info_t* record = control_info_manager().get(index)) {
    lock_t lock(control_lock(*record));
    record->note_fake_paint();
  }
}

void on_paint(kiv::draw_if* drawing) {
  bool fresh = false;
  kiv::instance_ref_t instance = drawing->get_instance();
  if (plugin_state().link_up) {
    if (control_info_t* record = record_of(instance)) {
      control_info_t* specs[control_info_t::spec_slots] = {};
      {
        lock_t lock(control_lock(*record));
        fresh = record->note_paint();
        std::copy(std::begin(record->specs), std::end(record->specs), specs);
      }
      for (control_info_t* spec : specs) {
        if (!spec) break;
        lock_t lock(control_lock(*spec));
        fresh = spec->note_paint() || fresh;
      }
    }
  }
  if (instance && instance->is_valid() && instance->has_member("on_paint_fwd"))
    drawing->draw(instance->get_string("on_paint_fwd"));
  if (fresh && link_state().indicate_failed_visually) {
    drawing->set_brush_alpha(tint_colour, tint_alpha);
    drawing->fill_rectangle(drawing->bounds, false);
  }
}

}  // namespace oxcman
