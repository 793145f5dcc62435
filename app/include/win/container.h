// A tool container: square children of one size in a grid, filled row by row in child order with
// a border around and between them. Interactive sizing snaps to whole columns and rows.
#pragma once

#include "win/window.h"

namespace win {

class container_t : public window_t {
public:
  container_t(int tool_size, int border);

  const char* get_class_name() const override;
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_get_min_max_info(tagMINMAXINFO* info) override;
  LRESULT on_sizing(unsigned edge, geo::api_rect_t* rect) override;
  LRESULT on_parent_notify(unsigned event_and_child_id, long data) override;

  // Snaps a proposed window rectangle for the edge (WMSZ_*) being dragged to whole cells of
  // `count` children. Signed throughout: a rectangle narrower than the border gives one column.
  static void snap(unsigned edge, RECT& rect, int count, int tool_size, int border);

  int tool_size() const { return tool_size_; }
  int border() const { return border_; }

private:
  void layout();
  int child_count() const;

  int tool_size_;
  int border_;
};

}  // namespace win
