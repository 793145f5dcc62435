// A frame: a window that fills its client area with its one child. Destroying a top-level frame
// ends the message loop.
#pragma once

#include "win/window.h"

namespace win {

class frame_t : public window_t {
public:
  explicit frame_t(bool delete_on_destroy = true);

  const char* get_class_name() const override;
  LRESULT on_destroy() override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  // Takes the first child created in it; a second one is refused with an exception (which the
  // window procedure logs) and stays where it was made.
  LRESULT on_parent_notify(unsigned event_and_child_id, long data) override;

  HWND child() const { return child_; }

protected:
  void layout();

private:
  HWND child_ = nullptr;
};

}  // namespace win
