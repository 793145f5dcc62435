// The link's state on screen: a status bar cell with an icon and a summary over all targets,
// refreshed every 2 s by on_status_timer, and the "Connection Status" tool window with one line
// per target, refreshing itself every second. GUI thread only.
#pragma once

#include "kiv/kiv.h"
#include "lwin/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxcman {

class connection_window_t;

inline constexpr const char* icon_idle = "plugins/oxcman/icons/net_idle.ico";
inline constexpr const char* icon_ok = "plugins/oxcman/icons/net_ok.ico";
inline constexpr const char* icon_warning = "plugins/oxcman/icons/net_warning.ico";
inline constexpr const char* icon_error = "plugins/oxcman/icons/net_error.ico";
inline constexpr const char* connection_window_class = "ox::connection_status_win";

struct status_display_state_t {
  bool timer_started = false;  // host timer ids start at 0, so the id cannot say it
  std::int32_t timer_id = 0;
  int remembered_x = 0, remembered_y = 0;
  bool subtle = false;
  connection_window_t* window = nullptr;
};
status_display_state_t& status_display();

// Connect and disconnect: starts the status timer once (restoring the user's show-window
// choice), sets the registry's connected flag and refreshes.
void update_status_display(kiv::event_if* event, bool connected);
// Writes "*connection_status*<summary>*<icon>*<summary>" to the status bar and shows or hides
// the window.
void refresh_status_display(kiv::event_if* event);
void show_or_hide_connection_window(kiv::event_if* event, bool wanted);
// Creates or shows the window and pulls it back onto the screen. Failures go to the event
// ("error", result false).
void show_connection_window(kiv::event_if* event);

// Handlers.
void on_status_timer(kiv::event_if* event);
void on_status_toggle_window(kiv::event_if* event);
void on_status_toggle_window_init(kiv::event_if* event);

class connection_window_t : public lwin::window_t {
public:
  explicit connection_window_t(HWND hwnd);
  ~connection_window_t() override;

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_create(CREATESTRUCTA* create) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  const std::vector<HWND>& lines() const { return lines_; }
  void update_lines();

private:
  void layout();

  std::vector<HWND> lines_;
  bool busy_ = false;
};

// Registers connection_window_class with the toolkit when the library loads.
class connection_status_window_creator_t : public lwin::creator_t<connection_window_t> {
public:
  connection_status_window_creator_t() : lwin::creator_t<connection_window_t>(connection_window_class) {}
};

}  // namespace oxcman
