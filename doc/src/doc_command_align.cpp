// Align and pack: every selected movable item lined up on one edge, and for pack closed up one
// unit apart, in one undoable step.
#include <algorithm>
#include <string>
#include <vector>

#include "cmd/item.h"
#include "doc/command_align.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc {

namespace {

// Rows by side (left, top, right, bottom).
constexpr edge_weights_t align_key[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
// Right and bottom carry negative weights, so on each side a smaller weighed value lies further
// out. edge_shift uses the same signs, which cancel out when line_up subtracts.
constexpr edge_weights_t edge_position[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
constexpr edge_weights_t edge_shift[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {-1, 0, -1, 0}, {0, -1, 0, -1}};
// The large factor makes the stacking axis dominate and the other edge break near ties: for left,
// top 2 and left 5 weigh 20000005.
constexpr edge_weights_t pack_key[] = {{1, 10000000, 0, 0}, {10000000, 1, 0, 0}, {0, 0, 1, 10000000}, {0, 0, 10000000, 1}};
constexpr edge_weights_t pack_position[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
constexpr edge_weights_t pack_shift[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}};
// Weighs to the item's height for left and right, and to its width for top and bottom.
constexpr edge_weights_t pack_advance[] = {{0, -1, 0, 1}, {-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, 0, 1, 0}};
constexpr edge_weights_t no_advance{0, 0, 0, 0};

const char* const side_names[] = {"left", "top", "right", "bottom"};

// Out-of-range sides are clamped to the table rows: -1 becomes left, 7 becomes bottom.
std::size_t side_index(std::int32_t side) { return static_cast<std::size_t>(std::clamp(side, 0, 3)); }

std::vector<graphic_t*> accepted_selection(viewer_t* viewer) {
  command_align_t::filter_t filter(viewer->root());
  std::vector<graphic_t*> out;
  for (graphic_t* g : viewer->selection())
    if (filter.accept(g)) out.push_back(g);
  return out;
}

}  // namespace

double weigh(const rectd_t& b, const edge_weights_t& w) {
  return b.left * w[0] + b.top * w[1] + b.right * w[2] + b.bottom * w[3];
}

// Moves each graphic so that its weighed position equals the reference, then advances the
// reference by the item's size plus the gap. With tops 10 and 50, the first 20 high, the second is
// due at 10 + 20 + 1 = 31, so d is 19 and its top and bottom both drop by 19.
void line_up(const std::vector<graphic_t*>& graphics, double reference, const edge_weights_t& position,
             const edge_weights_t& shift, const edge_weights_t& advance, double gap) {
  // The order must match the left, top, right, bottom order of the weights.
  const std::string* const members[] = {&object_base::rc_add_left, &object_base::rc_add_top, &object_base::rc_add_right,
                                        &object_base::rc_add_bottom};
  for (graphic_t* g : graphics) {
    const rectd_t b = g->bounds;
    const double d = weigh(b, position) - reference;
    if (d != 0)
      for (std::size_t k = 0; k < 4; ++k)
        if (shift[k] != 0) g->instance->set(*members[k], odb3::value_t(g->instance->get_double(*members[k]) - shift[k] * d));
    reference += weigh(b, advance) + gap;
  }
}

// The flags test is a substring search, and the parent must be the page itself, so nested items
// are refused.
bool command_align_t::filter_t::accept(graphic_t* graphic) {
  odb3::instance_t* i = graphic ? graphic->instance : nullptr;
  if (!i || !i->has_member(object_base::parent) || !i->has_member(object_base::flags)) return false;
  return i->get_instance(object_base::parent) == page_ &&
         i->get_string(object_base::flags).find("move") != std::string::npos;
}

void command_align_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.check(false);
  item.enable(accepted_selection(viewer).size() >= 2);
}

bool command_align_t::execute(cmd::item_t&, viewer_t* viewer) {
  {
    // The notifier's scope ends before the selection is copied below.
    selection_notifier_t notifier(viewer);
    filter_t filter(viewer->root());
    viewer->deselect_all_except(filter);
  }
  std::vector<graphic_t*> list(viewer->selection().begin(), viewer->selection().end());
  if (list.size() < 2) return true;

  const std::size_t s = side_index(side);
  const edge_weights_t& key = pack ? pack_key[s] : align_key[s];
  // Sorting decides the reference item: the outermost one for align, the first in stacking order
  // for pack.
  std::stable_sort(list.begin(), list.end(),
                   [&](graphic_t* a, graphic_t* b) { return weigh(a->bounds, key) < weigh(b->bounds, key); });

  viewer->begin_operation(std::string(pack ? "pack " : "align ") + side_names[s]);
  try {
    // Copied before any write, so both passes take their reference from the unmoved first item.
    // The second pass works on the other axis and is unaffected by the first.
    const rectd_t first = list.front()->bounds;
    line_up(list, weigh(first, edge_position[s]), edge_position[s], edge_shift[s], no_advance, 0);
    if (pack) line_up(list, weigh(first, pack_position[s]), pack_position[s], pack_shift[s], pack_advance[s], 1);
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  return true;
}

void command_add_clones_t::update(cmd::item_t& item, viewer_t*) { item.enable(false); }

bool command_add_clones_t::execute(cmd::item_t&, viewer_t*) { return false; }

}  // namespace doc
