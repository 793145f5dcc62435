/*
 * Shows one text line per registered connection status in a small window that fits its height to
 * the number of lines. A one-second timer rereads the registry, reuses the line windows by
 * position and creates or destroys those at the end. The layout runs again when that number
 * changes or the window is resized. The window also records its position in the shared status
 * display, which points back to it while it lives.
 */
#include "oxcman/connection_status.h"
#include "oxcman/status_display.h"

#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/window.h"

namespace oxcman {

namespace {

constexpr UINT_PTR refresh_timer = 1;
constexpr int line_height = 18;

// Registered with the toolkit's classes when the library loads.
const connection_status_window_creator_t creator;

}  // namespace

connection_window_t::connection_window_t(HWND hwnd) : lwin::window_t(hwnd, true) { status_display().window = this; }

connection_window_t::~connection_window_t() {
  // Clears the pointer only if it is still ours, so a window created later stays registered.
  if (status_display().window == this) status_display().window = nullptr;
}

LRESULT connection_window_t::on_create(CREATESTRUCTA*) {
  plat::controls::register_classes();  // the lines are "Static" windows
  layout();
  ShowWindow(hwnd_, SW_SHOWNA);
  SetTimer(hwnd_, refresh_timer, 1000, nullptr);
  return 0;
}

LRESULT connection_window_t::on_size(WPARAM, POINT) {
  layout();
  return 0;
}

LRESULT connection_window_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER: update_lines(); return 0;
    // Passing this on to DefWindowProcA would destroy the window.
    case WM_CLOSE: return 0;  // hidden by the display, never closed by the user
    case WM_MOVE:
      status_display().remembered_x = GET_X_LPARAM(lparam);
      status_display().remembered_y = GET_Y_LPARAM(lparam);
      break;
    default: break;
  }
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}

void connection_window_t::update_lines() {
  const bool subtle = status_display().subtle;
  bool changed = false;
  connection_status::registry_t& r = connection_status::registry();
  {
    // Holding the registry lock keeps each status alive during the loop, as its destructor must
    // take this lock to withdraw. describe takes the status's own lock inside it, so code holding
    // a status lock must not ask for the registry lock.
    ox::pproc::critical_section_t::lock_t lock(r.lock);
    std::size_t n = 0;
    for (connection_status::shared_t* status : r.statuses) {
      std::string described;
      status->describe(described);
      const std::string text = subtle ? "Connection lost ..." : status->name() + " - " + described;
      if (n < lines_.size()) {
        SetWindowTextA(lines_[n], text.c_str());
      } else {
        HWND line = CreateWindowExA(0, "Static", text.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_, nullptr,
                                    lwin::get_instance(), nullptr);
        // Here n equals lines_.size(), so the clean-up loop below removes nothing.
        if (!line) break;  // tried again on the next tick
        SendMessageA(line, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        lines_.push_back(line);
        changed = true;
      }
      ++n;
    }
    while (lines_.size() > n) {
      DestroyWindow(lines_.back());
      lines_.pop_back();
      changed = true;
    }
  }
  if (changed) layout();
}

void connection_window_t::layout() {
  // SetWindowPos below sends WM_SIZE before it returns, which leads back here through on_size.
  if (busy_) return;
  busy_ = true;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int width = client.right - client.left;
  if (!lines_.empty()) {
    HDWP batch = BeginDeferWindowPos(static_cast<int>(lines_.size()));
    // DeferWindowPos returns null on failure, which ends the loop and skips EndDeferWindowPos.
    for (std::size_t k = 0; k < lines_.size() && batch; ++k)
      batch = DeferWindowPos(batch, lines_[k], nullptr, 4, 4 + line_height * static_cast<int>(k), width - 8,
                             line_height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (batch) EndDeferWindowPos(batch);
  }
  // No line or one line gives 26 pixels, three give 8 + 3 * 18 = 62.
  const int wanted = std::max(8 + line_height * static_cast<int>(lines_.size()), 26);
  const int height = client.bottom - client.top;
  if (height != wanted) {
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    // The outer height changes by the client difference, which leaves room for the frame: from 26
    // to 62, it grows by 36.
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + wanted - height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  busy_ = false;
}

}  // namespace oxcman
