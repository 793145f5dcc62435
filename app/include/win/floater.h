// A floating tool window: hosts one child, remembers its place (never a minimised one) and
// visibility in the preference section named by its id, hides instead of closing, keeps its
// caption looking active, hides while another application is active, and hands the focus it gets
// on to the control of it that had it last.
#pragma once

#include "win/idle.h"
#include "win/window.h"

#include <string>

namespace win {

class floater_t : public window_t, public idle_action_t {
public:
  enum state_t : int { hidden = 0, shown = 1, hidden_inactive = 2 };

  floater_t(const std::string& id, bool sizeable, bool closeable);

  const char* get_class_name() const override;
  LRESULT on_activate_app(bool active, unsigned long thread_id) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_destroy() override;
  LRESULT on_nc_activate(bool active) override;
  LRESULT on_nc_left_down(unsigned hit, geo::api_point_t point) override;
  LRESULT on_mouse_activate(HWND top_level, long hit_and_message) override;
  LRESULT on_get_min_max_info(tagMINMAXINFO* info) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_sizing(unsigned edge, geo::api_rect_t* rect) override;
  LRESULT on_parent_notify(unsigned event_and_child_id, long data) override;
  LRESULT on_sys_command(unsigned command, geo::api_point_t point) override;
  LRESULT on_private_parent_notify(HWND window, long data) override;
  LRESULT on_set_focus() override;
  // Notices shows and hides done by others.
  void on_idle() override;

  int state() const { return state_; }
  HWND hosted() const { return hosted_; }

private:
  std::string id_;
  HWND hosted_ = nullptr;
  bool sizeable_;
  bool closeable_;
  int state_ = hidden;
};

}  // namespace win
