// Tab windows: every child window created inside one is a page, titled with its window text, and
// one page shows at a time. win::tab_t wraps the tab control; the page strip of the document
// container is win::tab2_t (win/tab2.h).
#pragma once

#include "win/command_window.h"
#include "win/content.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/window.h"

namespace win {

class tab_t : public window_t, public content_t, public idle_action_t {
public:
  explicit tab_t(bool delete_on_destroy);

  const char* get_class_name() const override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_notify(int control_id, NMHDR* header) override;
  LRESULT on_parent_notify(unsigned event_and_child_id, long data) override;
  void get_content_rect(RECT& rect) override;
  // Follows pages shown and retitled by others.
  void on_idle() override;

  // Shows the current page over the display area and hides the others.
  void layout(bool focus);
  // position -1: at the end.
  void add_page(HWND page, int position);
  void remove_page(HWND page);
  HWND page(int index) const;
  int page_count() const;
  int current() const;  // 0 when the selection is out of range
  HWND control() const { return control_.hwnd(); }

private:
  subclass_t control_;
};

// The tab window of layout files: routes commands, and opens the window's menu as context menu.
class command_tab_t : public command_window_t<tab_t> {
public:
  command_tab_t();
  LRESULT on_context_menu(HWND window, geo::api_point_t point) override;
};

}  // namespace win
