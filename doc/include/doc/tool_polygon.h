// The polygon tool edits the outline of one object: dragging a vertex moves it, ctrl-clicking an
// edge inserts a vertex, ctrl-clicking a vertex deletes it (three always remain). Every change is
// stored in the object's "polygon" children, eight vertices each, as one undoable operation
// "edit polygon". The "polyganizer" command switches a viewer into polygon editing for the
// selected object and remembers the tool to go back to (Escape or "Exit Polygon Edit").
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "odb3/instance.h"

namespace doc {

struct vertex_t {
  std::int32_t x = 0, y = 0;
  bool operator==(const vertex_t&) const = default;
};

class tool_polygon_t : public tool_t {
public:
  // Accepts objects with at least one polygon vertex.
  class can_edit_filter_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  explicit tool_polygon_t(viewer_t* viewer);
  // Leaves the viewer-to-tool map when it is the viewer's entry.
  ~tool_polygon_t() override;

  tool_t* clone(viewer_t* viewer) override { return new tool_polygon_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_keydown(std::int32_t key) override;
  void on_mouse_cancel() override {}
  void draw_feedback() override;

  // Takes the graphic's vertices, makes it the only selection and watches it and its polygons.
  void start_editing(graphic_t* g);
  // Back to the remembered tool; forgets the vertices and stops watching.
  void end_editing();
  // Stores the vertices in the object they were taken from, while it lives, as the operation
  // "edit polygon" (the selection may have moved on since); a failure aborts it and goes to the
  // console.
  void write_polygon();
  // The first vertex whose 9 x 9 handle holds the point; -1 if none.
  std::int32_t vertex_at(double x, double y) const;

  // The polygon tool of the viewer (the last one made for it); null if none.
  static tool_polygon_t* of_viewer(viewer_t* viewer);
  // The tool polygon editing returns to; empty at start.
  static std::string& return_tool_name();

  std::vector<vertex_t> vertices;
  std::int32_t active = -1;
  vertex_t grab;  // vertex minus mouse point at the press
  bool reload = true;
  bool moving = false;
  can_edit_filter_t filter;

private:
  // Changes to the edited object or its polygons make the tool reload before its next drawing.
  class watch_t : public odb3::instance_observer_t {
  public:
    watch_t(odb3::context_t* context, tool_polygon_t* tool) : odb3::instance_observer_t(context), tool_(tool) {}
    void update(odb3::instance_t*, const std::set<std::string>&) override { tool_->stale(); }
    void instance_removed(odb3::instance_t*) override { tool_->stale(); }

  private:
    tool_polygon_t* tool_;
  };

  void stale() {
    vertices.clear();
    reload = true;
  }
  // Takes the vertices again when the reload flag is set: from the object being edited while it
  // has a graphic, else from the first selected graphic.
  void reload_if_needed();
  // Takes the graphic's vertices and remembers its instance as the one they belong to.
  void take_vertices(graphic_t* g);
  // The instance the vertices were taken from, null once it is gone.
  odb3::instance_t* edited() const;
  void move_active(double x, double y);

  std::unique_ptr<watch_t> watch_;
  odb3::instance_t* edited_ = nullptr;
  std::uint32_t edited_serial_ = 0;
};

// Switches the viewer into polygon editing of its one selected top-level object with a polygon.
class command_polyganizer_t : public command_t {
public:
  // Accepts an object of the viewer's page with at least one polygon vertex.
  class can_edit_filter_t {
  public:
    bool accept(viewer_t* viewer, graphic_t* graphic) const;
  };

  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  can_edit_filter_t filter;
};

}  // namespace doc
