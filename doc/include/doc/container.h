// Page containers: the window that shows the pages of one holder (the document root, or a block
// whose inner pages are opened) as an upper and a lower pane of tabbed viewers, rebuilt whenever
// pages come, go, show, hide or change pane; the viewers they make; and the floating containers
// opened over a viewer on its blocks.
#pragma once

#include "doc/page_monitor.h"
#include "doc/pages.h"
#include "doc/viewer.h"

#include "win/splitter.h"
#include "win/tab2.h"
#include "win/window.h"

#include "odb3/instance.h"

#include <memory>
#include <set>
#include <vector>

namespace doc {

class container_t;
class graphic_t;

// The viewers a container makes.
class child_viewer_t : public viewer_t {
public:
  using viewer_t::viewer_t;
};

// A viewer that owns the floating containers opened on blocks of its page; they show, hide and go
// with it.
class virtual_viewer_parent_t : public child_viewer_t {
public:
  using child_viewer_t::child_viewer_t;

  LRESULT on_destroy() override;
  LRESULT on_show_window(bool shown, long status) override;
  LRESULT on_window_pos_changing(tagWINDOWPOS* pos) override;

  std::vector<HWND> child_container_windows() override;

  void add_child(container_t* container);
  void remove_child(container_t* container);
  // In the order they were opened.
  const std::vector<container_t*>& children() const { return children_; }

private:
  std::vector<container_t*> children_;
};

// The bar between the upper and lower pane: no stored position, two shadow lines on the bar.
class splitter_t : public win::splitter_t {
public:
  splitter_t();
  LRESULT on_paint() override;
};

class container_t : public win::window_t, public odb3::instance_observer_t, public page_watcher_t {
public:
  container_t(odb3::context_t* context, odb3::instance_t* holder, HMENU menu, bool fit_to_content,
              bool destroy_when_empty);
  ~container_t() override;

  const char* get_class_name() const override;
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_destroy() override;
  LRESULT on_nc_left_down(unsigned hit, geo::api_point_t point) override;
  LRESULT on_nc_right_down(unsigned hit, geo::api_point_t point) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;

  // odb3::instance_observer_t
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  void instance_removed(odb3::instance_t* instance) override;
  // page_watcher_t
  void page_created(odb3::instance_t* parent, odb3::instance_t* page) override;

  // Builds the content again from the holder's pages.
  void rebuild();
  // One pane: a viewer of the lowest-indexed page without tabs, else a page strip with a viewer
  // per page; null for no pages.
  win::window_t* create_page_area(HWND parent, const page_map_t& pages, bool with_tabs, int initial_tab);
  win::tab2_t* get_upper_tabs() const;
  win::tab2_t* get_lower_tabs() const;
  HWND get_focus_window() const;

  odb3::instance_t* holder() const { return holder_; }
  win::window_t* content() const { return content_; }
  virtual_viewer_parent_t* parent_viewer = nullptr;

private:
  odb3::context_t* context_;
  odb3::instance_t* holder_;
  std::uint32_t holder_serial_;
  win::window_t* content_ = nullptr;
  bool fit_to_content_;
  HMENU menu_;
  std::set<odb3::instance_t*, odb3::instance_order_t> watched_pages_;
  odb3::instance_t* new_page_ = nullptr;
  bool destroy_when_empty_;
  std::shared_ptr<viewer_t*> pressed_viewer_;
};

// The open container of the holder, or null.
container_t* find_child_container(odb3::instance_t* holder);
// Opens the floating container of the block a graphic of the viewer shows, or shows the open one;
// with close, closes it instead.
void open_child_viewer(viewer_t* viewer, graphic_t* block, bool close);
// Closes the container open for the parent of the viewer's page unless that parent is the root.
void close_child_container_of(viewer_t* viewer);
// Each run of white space becomes one blank.
std::string collapse_whitespace(const std::string& text);
// When the holder has "child_window_open": sets it and repaints the holder where it is shown.
void set_child_window_open(odb3::instance_t* holder, bool open);

}  // namespace doc
