// The hover pop-up: a short text under the mouse, in a window of the application's own making.
// It holds the mouse while shown and hands the next click, key or larger move to the window
// beneath (the window that had the capture, else its owner), then goes.
#pragma once

#include "win/window.h"

#include <string>

namespace win {

class hover_t : public window_t {
public:
  hover_t(HWND owner, int move_tolerance);

  const char* get_class_name() const override;
  LRESULT on_activate_app(bool active, unsigned long thread_id) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_paint() override;
  LRESULT on_destroy() override;
  LRESULT on_kill_focus() override;
  LRESULT on_mouse_move(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_up(unsigned keys, geo::api_point_t point) override;
  LRESULT on_right_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_right_up(unsigned keys, geo::api_point_t point) override;
  LRESULT on_char(unsigned character, long key_data) override;
  LRESULT on_timer(WPARAM timer_id) override;

private:
  HWND target() const { return previous_capture_ ? previous_capture_ : owner_; }
  // Destroys the pop-up and sends the message to the target, the point in its client coordinates.
  void forward(UINT message, WPARAM wparam, geo::api_point_t point);

  bool first_move_ = true;
  int tolerance_;
  int first_x_ = 0, first_y_ = 0;
  HWND previous_capture_ = nullptr;
  HWND owner_;
};

// Shows the text under the point (client coordinates of the owner), inside the work area of the
// nearest monitor, replacing the pop-up shown before. Nothing while the preference
// "enable_hover" is false or for a text beginning with "HIDE_HOVER_VALUE".
void show_hover(HWND owner, POINT point, const std::string& text, int move_tolerance);
// Destroys the pop-up last shown, if any.
void hide_hover();
// The pop-up last shown, or null.
HWND current_hover();

// Where a pop-up of the size goes for a screen point: `below` pixels under it, pushed back inside
// the bounds at the right and the bottom.
POINT hover_position(POINT screen_point, SIZE size, int below, const RECT& bounds);

}  // namespace win
