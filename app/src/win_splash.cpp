// The splash window and the factory class "win::splash_t".
#include "win/splash.h"

#include "kiv/draw.h"
#include "win/factory.h"

#include "ox/gdi/dc.h"
#include "ox/pref/item_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace win {

// Shows a centred pop-up, painted by a named draw function, until a timer fires or the left button
// is pressed. The factory function reads timeout and draw function from the attributes and settles
// size and place. on_create() then shows and paints the window, captures the mouse and starts the
// timer; both ways out end in dismiss().
splash_t::splash_t(double timeout, const std::string& draw_function)
    : window_t(true), timeout_(timeout), draw_function_(draw_function) {}

const char* splash_t::get_class_name() const { return "oxw::splash"; }

LRESULT splash_t::on_create(tagCREATESTRUCTA*) {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  // Painted at once, without waiting for a message loop to deliver WM_PAINT.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  SetCapture(hwnd_);
  // A timeout of 0 sets no timer, so the window waits for a click.
  if (timeout_ != 0) {
    // Seconds to milliseconds, truncated and kept within what a timer takes.
    const double ms = std::clamp(timeout_ * 1000.0, 0.0, static_cast<double>(std::numeric_limits<UINT>::max()));
    // Clamping lets a NaN through, and converting one to an integer is undefined. A timeout of 2.5
    // gives 2500, and -1 gives 0, which SetTimer() raises to its minimum.
    SetTimer(hwnd_, 0, std::isnan(ms) ? 0 : static_cast<UINT>(ms), nullptr);
  }
  return 0;
}

LRESULT splash_t::dismiss() {
  ReleaseCapture();
  DestroyWindow(hwnd_);
  return 0;
}

LRESULT splash_t::on_timer(WPARAM) { return dismiss(); }

LRESULT splash_t::on_left_down(unsigned, geo::api_point_t) { return dismiss(); }

LRESULT splash_t::on_paint() {
  PAINTSTRUCT ps{};
  HDC paint_dc = BeginPaint(hwnd_, &ps);
  // Ends the painting also when the draw function throws (the window procedure reports it).
  struct end_paint_t {
    HWND hwnd;
    PAINTSTRUCT* ps;
    ~end_paint_t() { EndPaint(hwnd, ps); }
  } end{hwnd_, &ps};
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Declared after the guard, so it is destroyed before EndPaint() gives up the device context
  // beneath it.
  ox::gdi::dc_t dc(paint_dc, {client.left, client.top, client.right - client.left, client.bottom - client.top}, true,
                   nullptr);
  draw_context_t context;
  context.dc = &dc;
  context.x = client.left;
  context.y = client.top;
  context.width = client.right - client.left;
  context.height = client.bottom - client.top;
  context.draw(draw_function_, false);
  dc.flush();
  return 0;
}

namespace {

window_t* create_splash(window_spec_t* request) {
  ox::pref::item_map_t attributes;
  attributes.insert(request->attributes.begin(), request->attributes.end());
  request->style = WS_POPUP;
  const int area_w = GetSystemMetrics(SM_CXFULLSCREEN), area_h = GetSystemMetrics(SM_CYFULLSCREEN);
  if (request->width == CW_USEDEFAULT) request->width = area_w / 3;
  if (request->height == CW_USEDEFAULT) request->height = area_h / 3;
  // Replaces any position asked for. An area of 1920 by 1040 with default sizes gives 640 by 346
  // at (640, 347).
  request->x = (area_w - request->width) / 2;
  request->y = (area_h - request->height) / 2;
  return new splash_t(attributes.get_double("timeout", 3), attributes.get("draw_func", ""));
}

const factory_registrar_t splash_registrar("win::splash_t", &create_splash);

}  // namespace

}  // namespace win
