// The frame and the factory class "win::frame_t".
#include "win/frame.h"

#include "win/factory.h"

#include "ox/exception.h"

namespace win {

// Stretches one child over the window's client area. Parent notifications record the child and
// forget it when it goes, and these changes and a new size all end in layout(). When a frame
// without a parent is destroyed, the message loop gets its quit message. The registered factory
// function makes frames with an ordinary overlapped window style.
frame_t::frame_t(bool delete_on_destroy) : window_t(delete_on_destroy) {}

const char* frame_t::get_class_name() const { return "oxw::frame"; }

void frame_t::layout() {
  if (child_) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    SetWindowPos(child_, nullptr, client.left, client.top, client.right - client.left, client.bottom - client.top,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  // Done without a child too: the area it has just left must be painted again.
  InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT frame_t::on_parent_notify(unsigned event_and_child_id, long data) {
  const HWND child = reinterpret_cast<HWND>(data);
  if (GetParent(child) != hwnd_) return 0;  // ancestors hear of grandchildren too
  switch (LOWORD(event_and_child_id)) {
    case WM_CREATE:
      if (child_) throw ox::exception_t("only one child allowed per frame!");
      child_ = child;
      break;
    case WM_DESTROY:
      if (child != child_) return 0;
      // Cleared before layout(), which would otherwise move and show a window on its way out.
      child_ = nullptr;
      break;
    default:
      return 0;
  }
  layout();
  return 0;
}

LRESULT frame_t::on_size(unsigned, geo::api_point_t) {
  layout();
  return 0;
}

// The top-level frame is the application's window: its end ends the message loop.
LRESULT frame_t::on_destroy() {
  if (!GetParent(hwnd_)) PostQuitMessage(0);
  return default_handler();
}

namespace {

window_t* create_frame(window_spec_t* request) {
  request->style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  return new frame_t(true);
}

const factory_registrar_t frame_registrar("win::frame_t", &create_frame);

}  // namespace

}  // namespace win
