// The GUI thread's side of the control link: connect reads the placement, makes one polling
// thread per target and fills the control table; the value handlers queue the user's changes;
// the timer writes received values into the document; disconnect stops the threads and empties
// the table. GUI thread only, except where said.
#pragma once

#include "kiv/kiv.h"
#include "oxcman/polling_thread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxcman {

inline constexpr std::int32_t default_poll_period_ms = 100;
inline constexpr std::size_t default_max_targets = 64;
// How long stop_threads waits, for all threads together, before retiring those still running.
inline constexpr DWORD stop_grace_ms = 250;
inline constexpr const char* on_timer_reference = "@DLL:oxcman_if.dll:on_timer";
inline constexpr const char* disconnect_reference = "@DLL:oxcman_if.dll:disconnect";
inline constexpr COLORREF tint_colour = 0x00FFFF;
inline constexpr std::int32_t tint_alpha = 128;

struct link_state_t {
  std::vector<std::unique_ptr<fun::oxcman_if_thread_t>> threads;  // creation order
  std::string disconnect_function;
  std::optional<std::int32_t> timer_id;  // host timer ids start at 0
  bool indicate_failed_visually = true;
  // The sweep asks every control back into its change group about once an hour.
  std::int32_t ticks_per_step = 1;
  std::int32_t controls_per_step = 0;
  std::int32_t tick_counter = 0;
  // Presets: one command at a time; a disconnect asked for inside its window waits for it.
  bool preset_running = false;
  bool disconnect_deferred = false;
  HWND preset_window = nullptr;
};
link_state_t& link_state();

// 1000 / "oxcman_poll_rate" of the document's settings; 100 when absent, unreadable or outside
// 1..1000 (with a console line for the latter two).
std::int32_t compute_poll_period_ms(kiv::event_if* event);
// Connects; the event's result true on success, false on failure with nothing left.
void polling_thread_start(kiv::event_if* event);
void disconnect_all(kiv::event_if* event);
// Asks every thread to stop, then joins and deletes them in list order; a thread that has not
// ended within stop_grace_ms (stuck in a remote call) is retired and left to end on its own,
// then deleted by a later call here or of threads_finishing.
void stop_threads();
// Retired threads not yet ended.
std::size_t threads_finishing();
// After stop_threads: the requests of controls whose values were dropped or never sent go back
// to what the server last reported, as after a dropped value while the link is up.
void restore_unsent_requests(kiv::context_if& context);

// Handlers.
void on_connect(kiv::event_if* event);
void on_disconnect(kiv::event_if* event);
void on_change_value(kiv::event_if* event);
void on_change_text(kiv::event_if* event);
void on_timer(kiv::event_if* event);
void poll_all(kiv::event_if* event);
void poll_all_init(kiv::event_if* event);
void on_fake_paint(kiv::event_if* event);
void on_paint(kiv::draw_if* drawing);

}  // namespace oxcman
