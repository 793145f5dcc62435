// A window that divides its client area between two child windows, its panes: one pane has a
// size of its own (the fixed pane), the other takes the rest. The bar between them can be
// dragged, and may carry the fixed pane's title and a button that shows or hides it. Panes are
// the first two children created inside the splitter; hosts talk to it with the messages below.
#pragma once

#include "lwin/window.h"

#include <cstdint>
#include <functional>

namespace lwin::splitter {

// Private messages (WM_USER + n).
inline constexpr UINT msg_configure = WM_USER + 1;         // LPARAM: config_t*
inline constexpr UINT msg_get_first = WM_USER + 2;
inline constexpr UINT msg_get_second = WM_USER + 3;
inline constexpr UINT msg_toggle = WM_USER + 4;
inline constexpr UINT msg_is_collapsed = WM_USER + 5;
inline constexpr UINT msg_sync_visibility = WM_USER + 6;
inline constexpr UINT msg_get_size = WM_USER + 7;
inline constexpr UINT msg_set_size = WM_USER + 8;          // LPARAM: the size
inline constexpr UINT msg_get_first_visible = WM_USER + 9;
inline constexpr UINT msg_get_second_visible = WM_USER + 10;
inline constexpr UINT msg_get_bar_rect = WM_USER + 11;     // LPARAM: RECT*

// Modes: which pane is fixed and where.
inline constexpr std::int32_t first_left = 0;
inline constexpr std::int32_t first_top = 1;
inline constexpr std::int32_t second_right = 2;
inline constexpr std::int32_t second_bottom = 3;

#pragma pack(push, 1)
struct config_t {
  std::int32_t mode;
  std::int32_t size;
  std::uint8_t bar;
  std::uint8_t button;
  std::uint8_t title;
  std::uint8_t first_visible;
  std::uint8_t second_visible;
};
#pragma pack(pop)

inline constexpr int default_min_pane = 24;

// The arrangement of panes, bar and button; separate from the window so that it can be reasoned
// about on its own.
struct geometry_t {
  std::int32_t mode = first_left;
  std::int32_t size = 200;
  bool bar = true;
  bool button = false;
  bool title = false;
  bool first_visible = true;
  bool second_visible = true;

  std::int32_t arrow = 0;  // 0 left, 1 up, 2 right, 3 down: where the button moves the bar
  RECT first_rect{0, 0, 0, 0};
  RECT second_rect{0, 0, 0, 0};
  RECT bar_rect{0, 0, 0, 0};
  RECT button_rect{0, 0, 0, 0};

  int thickness() const { return title ? 16 : 5; }
  // 20 steps of thickness - 1 pixels fit along the bar.
  int button_length() const { return 20 * thickness() - 19; }
  bool vertical_bar() const { return mode == first_left || mode == second_right; }
  bool fixed_is_first() const { return mode == first_left || mode == first_top; }

  // Lays out the client rectangle. first/second say which panes exist; `limits` lets the fixed
  // pane change its minimum and maximum track size (asked only when it exists and is visible).
  void compute(const RECT& client, bool first_exists, bool second_exists,
               const std::function<void(MINMAXINFO&)>& limits);
};

class splitter_t : public window_t {
public:
  explicit splitter_t(HWND hwnd);

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  virtual void layout();
  virtual void sync_visibility();
  virtual void on_paint();
  virtual void on_parent_notify(WPARAM wparam, HWND child);
  virtual void on_mouse_move(WPARAM keys, int x, int y);
  virtual void on_left_down(WPARAM keys, int x, int y);
  virtual void on_left_up(WPARAM keys, int x, int y);
  virtual void on_mouse_leave();
  virtual void on_get_min_max_info(MINMAXINFO* info);
  virtual HWND get_first() const { return first_; }
  virtual HWND get_second() const { return second_; }
  virtual void toggle();
  virtual bool is_collapsed() const;
  virtual void configure(const config_t& config);

  const geometry_t& geometry() const { return geometry_; }
  bool dragging() const { return dragging_; }
  const RECT& feedback_rect() const { return feedback_; }

private:
  HWND fixed_pane() const { return geometry_.fixed_is_first() ? first_ : second_; }
  bool both_visible() const;
  void invalidate_button(bool erase, int grow = 0);
  void show_feedback(bool show);

  geometry_t geometry_;
  HWND first_ = nullptr;
  HWND second_ = nullptr;
  POINT drag_start_{0, 0};
  bool dragging_ = false;
  RECT feedback_{0, 0, 0, 0};
  bool feedback_shown_ = false;
  bool hover_ = false;
  bool pressed_ = false;
  bool pressed_inside_ = false;
};

// Registers "lwin::splitter_t" with register_classes. A program that creates splitters only by
// class name refers to this object, so that a static link keeps it.
class splitter_creator_t : public creator_t<splitter_t> {
public:
  splitter_creator_t();
  void fill_class(WNDCLASSA& wc) override;
};

extern splitter_creator_t splitter_creator;

}  // namespace lwin::splitter
