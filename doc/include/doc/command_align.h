// Layout commands of the page viewer: "align_*" move the chosen edge of every selected item to the
// outermost one, "pack_*" line the edges up and close the items into a column or row one unit
// apart, "arrange" lays the whole page out by a force simulation (wires pull, margins push), and
// "add_clones" is a registered name that does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "doc/geometry.h"
#include "doc/graphic.h"
#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

// Weights of the four edges (left, top, right, bottom).
using edge_weights_t = std::array<double, 4>;

// The bounds' dot product with the weights.
double weigh(const rectd_t& bounds, const edge_weights_t& weights);

// Moves each graphic's instance so that bounds·position equals the running reference (shifting
// its four "rc_add_" members by shift × difference), then advances the reference by
// bounds·advance + gap, with the bounds from before the move. Runs inside the caller's operation.
void line_up(const std::vector<graphic_t*>& graphics, double reference, const edge_weights_t& position,
             const edge_weights_t& shift, const edge_weights_t& advance, double gap);

class command_align_t : public command_t {
public:
  // Items placed directly on the page whose "flags" hold "move".
  class filter_t : public graphic_filter_abc {
  public:
    explicit filter_t(odb3::instance_t* page) : page_(page) {}
    bool accept(graphic_t* graphic) override;

  private:
    odb3::instance_t* page_;
  };

  enum side_t : std::int32_t { left = 0, top = 1, right = 2, bottom = 3 };
  command_align_t(bool pack, std::int32_t side) : pack(pack), side(side) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  bool pack;
  std::int32_t side;
};

// The page's top-level objects as boxes with margins, joined by springs where wires connect them.
class arrange {
public:
  struct item_t {
    item_t(odb3::instance_t* instance, const rectd_t& bounds);
    rectd_t bounds() const { return {x + extent.left, y + extent.top, x + extent.right, y + extent.bottom}; }
    rectd_t margin_bounds() const { return {x + margin.left, y + margin.top, x + margin.right, y + margin.bottom}; }

    odb3::instance_t* instance;
    double x, y;
    rectd_t extent;  // (0, 0, width, height)
    rectd_t margin;  // the extent widened by 24 sideways and 12 up and down
    double fx = 0, fy = 0;
  };
  struct anchor_t {
    pointd_t point() const { return {item->x + dx, item->y + dy}; }
    item_t* item;
    double dx, dy;
  };
  struct spring_t {
    anchor_t* first;
    anchor_t* second;
  };

  // Work units (spring and pair evaluations) after which no further pass starts: the simulation
  // ends on the same layout however fast the machine is.
  static constexpr std::uint64_t work_budget = 60'000'000;
  static constexpr int max_passes = 50, steps_per_pass = 50;
  static constexpr double step = 0.1;

  // Items and springs from the viewer's graphics, in drawing order.
  void build(viewer_t* viewer);
  item_t* add_item(odb3::instance_t* instance, const rectd_t& bounds);
  anchor_t* add_anchor(item_t* item, const pointd_t& at);
  spring_t* add_spring(anchor_t* first, anchor_t* second);

  void spring_step();
  void overlap_step();
  // Passes of spring steps then overlap steps until the pass count or the work budget runs out;
  // returns the passes run.
  int run();
  // Moves every item so that the union of their bounds starts at the corner.
  void place(const pointd_t& corner);

  std::vector<std::unique_ptr<item_t>> items;
  std::vector<std::unique_ptr<anchor_t>> anchors;
  std::vector<std::unique_ptr<spring_t>> springs;

private:
  void move_items();
  // The anchor of one wire end, or null when the end leads to no item.
  anchor_t* end_anchor(viewer_t* viewer, odb3::instance_t* end);

  std::vector<std::pair<odb3::instance_t*, item_t*>> by_instance_;  // sorted by instance
};

class command_arrange_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// Kept for the name only: it is disabled and claims nothing it is asked to run.
class command_add_clones_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
