// The splash window: a pop-up that shows a drawing for a few seconds or until it is clicked. The
// drawing is a draw function reference run over the client area.
#pragma once

#include "win/window.h"

#include <string>

namespace win {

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
