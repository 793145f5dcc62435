// The command button: a borderless push button showing only an icon, one command of the command
// manager under an id of its own (from 10000), kept enabled and checked by whichever command
// window knows the id.
#pragma once

#include "cmd/item.h"
#include "win/idle.h"
#include "win/window.h"

#include <string>

namespace cmd {

class button_item_t : public item_t, public win::window_t, public win::idle_action_t {
public:
  static constexpr int first_id = 10000;
  // The next button id; counts up from first_id and never reuses one.
  static int next_id();

  // Loads the icon from the file (none when empty or unreadable) and makes its disabled form.
  button_item_t(const std::string& text, const std::string& function, const args_t& args,
                const std::string& icon_file);
  ~button_item_t() override;  // leaves the command manager, destroys both icons

  void enable(bool enabled) override;
  void check(bool checked) override;

  const char* get_class_name() const override;
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_paint() override;
  LRESULT on_enable(bool enabled) override;
  LRESULT on_mouse_move(unsigned keys, geo::api_point_t point) override;
  LRESULT on_mouse_hover(unsigned keys, geo::api_point_t point) override;
  LRESULT on_mouse_leave() override;
  LRESULT on_left_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_up(unsigned keys, geo::api_point_t point) override;
  // Asks the command window that knows the id for the state; disabled when none does.
  void on_idle() override;

  // The id the button is entered under in the command manager, which it leaves when deleted.
  void set_command_id(int id) { command_id_ = id; }
  int command_id() const { return command_id_; }

  HICON icon() const { return icon_; }
  HICON disabled_icon() const { return disabled_icon_; }
  bool pressed() const { return pressed_; }
  bool hot() const { return hot_; }
  bool checked() const { return checked_; }

  // The disabled form of an icon: its opaque pixels in button-highlight with a button-shadow copy
  // one pixel up and left, embossed; the mask unchanged. Null when the icon has no bitmaps.
  static HICON make_disabled_icon(HICON icon);

private:
  bool update_hot(geo::api_point_t point);
  void repaint() { InvalidateRect(hwnd_, nullptr, TRUE); }

  int command_id_ = 0;
  HICON icon_ = nullptr;
  HICON disabled_icon_ = nullptr;
  bool pressed_ = false;
  bool hot_ = false;
  bool checked_ = false;
};

}  // namespace cmd
