// The page strip: a row of slanted tabs along the bottom, one per child window (page), showing
// one page at a time above it. Tabs scroll when they do not fit, a double click renames the
// current page, dragging a tab asks the page to move, right clicks open the page or strip menu,
// and an optional title band shows the current page's title above the pages.
#pragma once

#include "win/command_window.h"
#include "win/content.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win {

// The registered messages between the strip and its pages.
struct tab_messages_t {
  UINT set_tab_order = 0;  // "tab::WM_SET_TAB_ORDER": to the dragged page; lParam the page to go before, or null
  UINT get_tab_order = 0;  // "tab::WM_GET_TAB_ORDER": lParam a std::int32_t* the page overwrites with its order
  UINT change_page = 0;    // "tab::WM_CHANGE_PAGE ": lParam 0 asks "are you a page strip?" (1), 1 or -1 moves
};
// Registers the three names (again, for a changed runtime folder) and returns their numbers.
const tab_messages_t& register_tab_messages();
const tab_messages_t& tab_messages();

class tab2_t : public window_t, public content_t, public idle_action_t {
public:
  static constexpr int title_band = 16;  // T

  struct rect_t {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  };
  struct page_t {
    rect_t rect;                // the tab's text area
    std::vector<POINT> outline; // the slanted tab
    std::string title;          // the page window's text at the last layout
    HWND window = nullptr;
  };

  explicit tab2_t(bool delete_on_destroy);
  ~tab2_t() override;

  // The personality's "skip_drawing_page_tabs" is read by the first strip constructed; after
  // this the next one reads it again.
  static void reread_settings();

  LRESULT dispatch(message_t& message) override;
  const char* get_class_name() const override;
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_paint() override;
  LRESULT on_kill_focus() override;
  LRESULT on_mouse_move(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_up(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_double(unsigned keys, geo::api_point_t point) override;
  LRESULT on_right_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_parent_notify(unsigned event_and_child_id, long data) override;
  void get_content_rect(RECT& rect) override;
  // Follows pages shown and retitled by others and, with reordering, the pages' own order.
  void on_idle() override;

  void layout(bool focus);
  // Makes the page current with wrap-around (below 0 the last, n and above the first) and gives
  // it the focus.
  void set_current(int index);
  // position -1 or beyond the end: at the end.
  void add_page(HWND window, int position);
  void remove_page(HWND window);

  void set_allow_rename(bool allow) { allow_rename_ = allow; }
  void set_allow_reorder(bool allow) { allow_reorder_ = allow; }
  void set_show_title(bool show) { show_title_ = show; }
  void set_menus(HMENU page_menu, HMENU strip_menu) {
    page_menu_ = page_menu;
    strip_menu_ = strip_menu;
  }

  const std::vector<std::unique_ptr<page_t>>& pages() const { return pages_; }
  int current() const { return current_; }
  int tab_height() const;    // H: 16, or 0 when page tabs are not drawn
  int marker_width() const;  // M: 8, or 0
  bool scroll_mode() const { return scroll_mode_; }
  int scroll_offset() const { return scroll_offset_; }
  int scroll_max() const { return scroll_max_; }
  int scroll_step() const { return scroll_step_; }
  const rect_t& left_button() const { return left_button_; }
  const rect_t& right_button() const { return right_button_; }
  bool drag_armed() const { return drag_armed_; }
  bool drag_started() const { return drag_started_; }
  int drop_index() const { return drop_index_; }
  const std::vector<POINT>& drop_marker() const { return drop_marker_; }

private:
  int hit_tab(int x, int y) const;

  std::vector<std::unique_ptr<page_t>> pages_;
  std::int32_t current_ = 0;
  bool allow_rename_ = false;
  HMENU page_menu_ = nullptr;
  HMENU strip_menu_ = nullptr;
  bool allow_reorder_ = false;
  bool show_title_ = false;
  bool drag_armed_ = false;
  bool drag_started_ = false;
  bool scroll_mode_ = false;
  std::int32_t scroll_offset_ = 0, scroll_max_ = 0, scroll_step_ = 0;
  rect_t left_button_, right_button_;
  std::int32_t drag_x_ = 0, drag_y_ = 0;
  std::int32_t drop_index_ = -1;
  std::vector<POINT> drop_marker_;
};

// The page strip of layout files: routes commands, and opens the window's menu as context menu.
class command_tab2_t : public command_window_t<tab2_t> {
public:
  command_tab2_t();
  LRESULT on_context_menu(HWND window, geo::api_point_t point) override;
};

// The in-place editor of a tab's title: a changed text that was not cancelled becomes the page
// window's text when the editor ends.
class tab_edit_t : public edit_t {
public:
  tab_edit_t(const std::string& title, HWND page);
  ~tab_edit_t() override;
  LRESULT on_kill_focus() override;

  // The editor that is open, or null.
  static tab_edit_t* open_editor();

private:
  HWND page_;
  bool ended_ = false;
};

}  // namespace win
