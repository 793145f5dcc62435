// Two tool windows beside the page viewers: the colour palette ("win::palette_t") that the paint
// and eyedropper tools read and set, and the panel viewer ("doc::panel_viewer_t"), a page viewer
// that shows the inner page of the one selected block of the other viewers.
#pragma once

#include "doc/selection_watcher.h"
#include "doc/viewer.h"
#include "win/window.h"

#include "lwin/window.h"

#include <memory>

namespace doc {

class palette_t : public win::window_t {
public:
  palette_t();
  ~palette_t() override;

  const char* get_class_name() const override { return "oxw::palette_t"; }
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;

  COLORREF get_color();
  void set_color(COLORREF color);

  HWND palette_window() const { return palette_ ? palette_->hwnd() : nullptr; }

private:
  std::unique_ptr<lwin::base_t> palette_;
};

// The first palette window alive, or null: where the paint tools find the current colour.
palette_t* find_palette();

class panel_viewer_t : public viewer_t, public selection_watcher_t {
public:
  // A viewer of no page, on the application's database unless told otherwise.
  explicit panel_viewer_t(odb3::context_t* context = nullptr);

  // Stays open when the page it shows is removed.
  void instance_removed(odb3::instance_t* instance) override;
  // Shows the inner page of the one selected block of another viewer, else nothing.
  void selection_changed(selection_provider_t* provider) override;
  using viewer_t::selection_changed;
};

}  // namespace doc
