// The splash window: a pop-up that shows a drawing for a few seconds or until it is clicked.
#pragma once

#include "win/window.h"

#include "ox/gdi/dc.h"

#include <string>

namespace win {

// Runs a draw function reference over a rectangle of a drawing context. The draw manager
// installs it; without one the splash window shows its background only.
using draw_reference_t = void (*)(const std::string& reference, ox::gdi::dc_t& dc, const ox::gdi::rect_t& bounds);
draw_reference_t set_splash_drawer(draw_reference_t drawer);

class splash_t : public window_t {
public:
  // timeout in seconds; 0 keeps the window until it is clicked.
  splash_t(double timeout, const std::string& draw_function);

  const char* get_class_name() const override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_paint() override;
  LRESULT on_left_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_timer(WPARAM timer_id) override;

  double timeout() const { return timeout_; }
  const std::string& draw_function() const { return draw_function_; }

private:
  LRESULT dismiss();

  double timeout_;
  std::string draw_function_;
};

}  // namespace win
