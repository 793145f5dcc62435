/*
 * Sums up the state of the connections in the status bar and in a small status window.
 * update_status_display starts a timer on its first call and records whether the link is
 * connected; from then on each tick, and each toggle by the user, goes through
 * refresh_status_display, which counts the registered statuses, picks text and icon, and shows or
 * hides the window. The window and its position are kept in status_display(), the flags and the
 * list of statuses in the connection registry.
 */
#include "oxcman/status_display.h"

#include "oxcman/connection_status.h"

#include "ox/console.h"
#include "plat/window.h"

#include <algorithm>
#include <exception>

namespace oxcman {

namespace {

HWND main_frame_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> app = event->get_application();
  if (!app) return nullptr;
  kiv::ref_t<kiv::window_if> frame = app->get_window("main_frame");
  return frame ? frame->hwnd : nullptr;
}

}  // namespace

status_display_state_t& status_display() {
  static status_display_state_t state;
  return state;
}

void update_status_display(kiv::event_if* event, bool connected) {
  status_display_state_t& s = status_display();
  connection_status::registry_t& r = connection_status::registry();
  // Done once: later calls keep the running timer and the show_window value, which
  // on_status_toggle_window may have changed since.
  if (!s.timer_started) {
    kiv::ref_t<kiv::application_if> app = event->get_application();
    s.timer_id = app->set_timer("@DLL:oxcman_if.dll:on_status_timer", 2000);
    s.timer_started = true;
    r.show_window = app->get_preferences()->get("show_connect_window", "0") == "1";
  }
  // Must be set before the refresh, which reads it to choose between the counts and "Idle".
  r.connected = connected;
  refresh_status_display(event);
}

void refresh_status_display(kiv::event_if* event) {
  connection_status::registry_t& r = connection_status::registry();
  std::string icon = icon_idle;
  std::string summary = "Idle";
  if (r.connected) {
    int connected = 0, warning = 0, authorizing = 0, errored = 0;
    {
      // Held just for the counting, so no window or status bar call is made under the registry's
      // lock.
      ox::pproc::critical_section_t::lock_t lock(r.lock);
      std::string text;
      for (connection_status::shared_t* status : r.statuses) {
        switch (status->describe(text)) {
          case connection_status::authorizing: ++authorizing; break;
          case connection_status::connected: ++connected; break;
          case connection_status::warning: ++warning; break;
          // Connections still being discovered or set up count as errored too, so they also bring
          // the window up.
          case connection_status::discovering:
          case connection_status::connecting:
          case connection_status::error: ++errored; break;
          default: break;
        }
      }
    }
    std::string text;
    const auto add = [&](int count, const char* what, const char* its_icon) {
      if (count == 0) return;
      if (!text.empty()) text += " ; ";
      text += std::to_string(count) + what;
      // The last non-zero count decides the icon, so the calls below must run from mildest to
      // gravest: 2 connected and 1 errored give "2 connected ; 1 errored" with icon_error.
      icon = its_icon;
    };
    add(connected, " connected", icon_ok);
    add(warning, " warning", icon_warning);
    add(authorizing, " authorizing", icon_warning);
    add(errored, " errored", icon_error);
    // Not updated while disconnected; on_status_toggle_window_init therefore tests connected as
    // well.
    r.alarm = warning > 0 || errored > 0;
    if (!text.empty()) summary = text;
    // A warning alone does not open the window; an error does, whatever the user chose.
    show_or_hide_connection_window(event, errored > 0 || r.show_window);
  } else {
    show_or_hide_connection_window(event, false);
  }
  kiv::ref_t<kiv::window_if> bar = event->get_application()->get_window("status_bar");
  if (bar) bar->configure("*connection_status*" + summary + "*" + icon + "*" + summary);
}

void show_or_hide_connection_window(kiv::event_if* event, bool wanted) {
  HWND frame = main_frame_of(event);
  // While the main frame is minimized the window is left as it is; a later refresh catches up.
  if (frame && IsIconic(frame)) return;
  if (wanted) {
    show_connection_window(event);
  } else if (connection_window_t* window = status_display().window) {
    // Hidden, not destroyed, so the next show reuses the same window.
    ShowWindow(window->hwnd(), SW_HIDE);
  }
}

void show_connection_window(kiv::event_if* event) {
  event->result = true;
  try {
    status_display_state_t& s = status_display();
    HWND hwnd = nullptr;
    if (s.window) {
      hwnd = s.window->hwnd();
      // Returning here leaves a visible window where the user dragged it, since the timer comes
      // through here again and again.
      if (IsWindowVisible(hwnd)) return;
      ShowWindow(hwnd, SW_SHOWNA);
    } else {
      HWND frame = main_frame_of(event);
      int width = 300;
      // A zero in either coordinate means no position yet, and both are then computed. With no
      // usable frame, a 1920 by 1000 screen area gives (810, 400).
      if (s.remembered_x == 0 || s.remembered_y == 0) {
        if (!frame || IsIconic(frame)) {
          s.remembered_x = (GetSystemMetrics(SM_CXFULLSCREEN) - 300) / 2;
          s.remembered_y = (GetSystemMetrics(SM_CYFULLSCREEN) - 200) / 2;
        } else {
          RECT r{};
          GetWindowRect(frame, &r);
          s.remembered_x = (r.right - r.left - 300) / 2;
          s.remembered_y = (r.bottom - r.top - 200) / 2;
        }
      }
      s.subtle = event->get_application()->get_personality()->get("connection_window_subtle", "false") == "true";
      if (s.subtle) {
        // The subtle form overrides the remembered position and is narrower, with no caption.
        s.remembered_x = 10;
        s.remembered_y = 10;
        width = 120;
      }
      // Not WS_VISIBLE, which would activate it: on_create shows it beside the active frame, so
      // keys meant for the frame do not land in the status window.
      const DWORD style = WS_POPUP | WS_CLIPCHILDREN | (s.subtle ? 0 : WS_CAPTION);
      hwnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME, connection_window_class, "Connection Status",
                             style, s.remembered_x, s.remembered_y, width, 200, frame, nullptr,
                             lwin::get_instance(), event);
      if (!hwnd) throw std::runtime_error("the connection status window cannot be created");
    }
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Pulls the window back onto the screen: with a width of 300 on a 1920 wide area, a left edge
    // of 1900 becomes 1620 and one of -50 becomes 0.
    const int x = std::min(std::max(int(r.left), 0), GetSystemMetrics(SM_CXFULLSCREEN) - w);
    const int y = std::min(std::max(int(r.top), 0), GetSystemMetrics(SM_CYFULLSCREEN) - h);
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } catch (const std::exception& e) {
    event->environment["error"] = e.what();
    event->result = false;
  } catch (...) {
    event->environment["error"] = "unknown exception";
    event->result = false;
  }
}

void on_status_timer(kiv::event_if* event) {
  // The refresh reports through the event; nobody reads a timer's event, so say it here.
  event->result = true;
  try {
    refresh_status_display(event);
  } catch (const std::exception& e) {
    event->result = false;
    event->environment["error"] = e.what();
  } catch (...) {
    event->result = false;
    event->environment["error"] = "unknown exception";
  }
  // Covers both kinds of failure: exceptions caught above, and those show_connection_window
  // catches itself and reports only through the event.
  if (!event->result) ox::console << "connection status: " << event->environment["error"] << std::endl;
}

void on_status_toggle_window(kiv::event_if* event) {
  connection_status::registry_t& r = connection_status::registry();
  r.show_window = !r.show_window;
  // Stored as "1" or "0", the form update_status_display compares against when it first reads the
  // preference.
  event->get_application()->get_preferences()->set("show_connect_window", r.show_window ? "1" : "0");
  refresh_status_display(event);
}

void on_status_toggle_window_init(kiv::event_if* event) {
  const connection_status::registry_t& r = connection_status::registry();
  event->text = r.show_window ? "Hide Status" : "Show Status";
  // Disabled during an alarm, as errors keep the window shown regardless of show_window.
  event->enabled = r.connected && !r.alarm;
}

}  // namespace oxcman
