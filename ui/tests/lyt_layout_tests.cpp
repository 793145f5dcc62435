/*
 * Checks the sizes and rectangles that layout nodes produce, first for single nodes built by hand
 * and then for trees built through builder_t. A tree is measured, then arranged into a box, and
 * its rectangles are read from the nodes or through a recorder_t passed to accept. In an aligner,
 * bits 1 and 2 place the child horizontally and bits 4 and 8 vertically; a direction with neither
 * bit set is filled.
 */
#include "ox/exception.h"
#include "ox/lyt/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using namespace ox::lyt;

// Collects every visited item's first rectangle, and the visit order.
struct recorder_t : visitor_t {
  // Keyed by item, so a second visit overwrites the rectangles, while order keeps growing.
  std::map<void*, rect_t> rects;
  std::vector<void*> order;
  void visit(void* item, const rect_t& rect, const rect_t& second) override {
    EXPECT_EQ(rect, second);
    order.push_back(item);
    // A null item, as given to the aligners in fixed(), is no usable key, so it is kept out of
    // rects.
    if (item) rects[item] = rect;
  }
};

int items[16];
void* it(int i) { return &items[i]; }

// Wraps a leaf in an aligner, since the alignment bits decide whether the leaf keeps its size or
// stretches in its parent.
std::unique_ptr<node_t> fixed(void* item, double w, double h, int align) {
  auto a = std::make_unique<aligner_t>(nullptr, align);
  a->insert(std::make_unique<leaf_t>(item, w, h));
  return a;
}

// Places the node at the origin in the order measure, get_stretch, arrange. The two stretch
// results are not read here.
rect_t layout_node(node_t& node, double w, double h) {
  node.measure();
  bool sh, sv;
  node.get_stretch(sh, sv);
  node.arrange(0, 0, w, h);
  return node.rect();
}

TEST(lyt_row, measures_sum_of_widths_with_spacing_and_tallest_height) {
  engine_row_t row(nullptr, 5);
  row.insert(std::make_unique<leaf_t>(it(0), 10, 3));
  row.insert(std::make_unique<leaf_t>(it(1), 20, 9));
  row.insert(std::make_unique<leaf_t>(it(2), 30, 4));
  const extent_t size = row.measure();
  EXPECT_EQ(size.width, 70);
  EXPECT_EQ(size.height, 9);

  // With no children there is no gap to count, so the sizes must be 0 and not -5.
  engine_column_t empty(nullptr, 5);
  EXPECT_EQ(empty.measure().width, 0);
  EXPECT_EQ(empty.measure().height, 0);
}

TEST(lyt_row, spare_room_goes_to_gaps_or_to_stretching_children) {
  struct case_t {
    int align0, align1;
    rect_t first, second;
  } cases[] = {
      // Neither stretches: the spare 60 becomes the gap.
      {1, 1, {0, 0, 20, 10}, {80, 0, 20, 10}},
      // The second stretches horizontally (fill): it takes the whole spare room.
      {1, 0, {0, 0, 20, 10}, {20, 0, 80, 10}},
      // Both stretch: half each.
      {0, 0, {0, 0, 50, 10}, {50, 0, 50, 10}},
  };
  for (const auto& c : cases) {
    engine_row_t row(nullptr, 0);
    row.insert(fixed(it(0), 20, 10, c.align0 | 4));
    row.insert(fixed(it(1), 20, 10, c.align1 | 4));
    layout_node(row, 100, 10);
    recorder_t r;
    row.accept(r);
    EXPECT_EQ(r.rects[it(0)], c.first) << c.align0 << "," << c.align1;
    EXPECT_EQ(r.rects[it(1)], c.second) << c.align0 << "," << c.align1;
  }
}

TEST(lyt_row, single_child_keeps_its_width_and_narrow_rows_shrink_gaps) {
  engine_row_t row(nullptr, 0);
  row.insert(fixed(it(0), 20, 10, 1));
  layout_node(row, 100, 10);
  recorder_t r;
  row.accept(r);
  EXPECT_EQ(r.rects[it(0)], (rect_t{0, 0, 20, 10}));

  // Negative spare room is distributed the same way: children overlap.
  engine_column_t column(nullptr, 2);
  // Flag 4 alone keeps the height and fills the width. The need is 20 + 2 + 20 = 42 in a height of
  // 30, so -12 is spare and the second child starts at 20 + 2 - 12 = 10.
  column.insert(fixed(it(1), 10, 20, 4));
  column.insert(fixed(it(2), 10, 20, 4));
  layout_node(column, 10, 30);
  recorder_t rc;
  column.accept(rc);
  EXPECT_EQ(rc.rects[it(1)], (rect_t{0, 0, 10, 20}));
  EXPECT_EQ(rc.rects[it(2)], (rect_t{0, 10, 10, 20}));  // gap -12, spacing 2
}

TEST(lyt_aligner, places_child_by_flags) {
  // The child is 10 by 10 in a box of 30 by 20. Flags 2 | 8 centre it at (30 - 10) / 2 = 10 and
  // (20 - 10) / 2 = 5; 3 alone puts it at x = 20 and fills the height.
  struct case_t {
    int flags;
    rect_t expected;
  } cases[] = {
      {0, {0, 0, 30, 20}},       {2 | 8, {10, 5, 10, 10}}, {1 | 4, {0, 0, 10, 10}},
      {3 | 12, {20, 10, 10, 10}}, {3, {20, 0, 10, 20}},
  };
  for (const auto& c : cases) {
    aligner_t aligner(nullptr, c.flags);
    aligner.insert(std::make_unique<leaf_t>(it(0), 10, 10));
    layout_node(aligner, 30, 20);
    EXPECT_EQ(aligner.child()->rect(), c.expected) << c.flags;
    EXPECT_EQ(aligner.stretch_horizontal(), (c.flags & 3) == 0);
    EXPECT_EQ(aligner.stretch_vertical(), (c.flags & 12) == 0);
  }
}

TEST(lyt_inset, adds_margins_and_places_child_inside) {
  // Margins run left, top, right, bottom: the width is 1 + 10 + 3 and the height 2 + 10 + 4. In a
  // box of 20 by 20 the child gets 16 by 14.
  inset_t inset(nullptr, 1, 2, 3, 4);
  EXPECT_EQ(inset.measure().width, 0);  // no child yet
  inset.insert(std::make_unique<leaf_t>(it(0), 10, 10));
  const extent_t size = inset.measure();
  EXPECT_EQ(size.width, 14);
  EXPECT_EQ(size.height, 16);
  inset.arrange(5, 5, 20, 20);
  EXPECT_EQ(inset.child()->rect(), (rect_t{6, 7, 16, 14}));
}

TEST(lyt_stack, gives_every_child_the_whole_rectangle) {
  engine_stack_t stack(nullptr);
  stack.insert(std::make_unique<leaf_t>(it(0), 10, 40));
  stack.insert(std::make_unique<leaf_t>(it(1), 30, 5));
  const extent_t size = stack.measure();
  EXPECT_EQ(size.width, 30);
  EXPECT_EQ(size.height, 40);
  stack.arrange(1, 2, 50, 60);
  for (auto& child : stack.children()) EXPECT_EQ(child->rect(), (rect_t{1, 2, 50, 60}));
}

TEST(lyt_wrap_row, makes_rows_of_the_given_cell_count) {
  struct case_t {
    unsigned per_row;
    std::vector<std::size_t> row_sizes;
  } cases[] = {{2, {2, 2, 1}}, {0, {1, 1, 1, 1, 1}}, {5, {5}}};
  for (const auto& c : cases) {
    engine_wrap_row_t wrap(nullptr, 3, c.per_row);
    for (int i = 0; i < 5; ++i) wrap.insert(std::make_unique<leaf_t>(it(i), 10, 10));
    std::vector<std::size_t> sizes;
    // The wrap node's children are the rows, not the cells, and they exist before measuring. The
    // cast relies on each being a container.
    for (auto& row : wrap.children())
      sizes.push_back(static_cast<container_t&>(*row).children().size());
    EXPECT_EQ(sizes, c.row_sizes) << c.per_row;
  }
  engine_wrap_row_t wrap(nullptr, 3, 2);
  for (int i = 0; i < 3; ++i) wrap.insert(std::make_unique<leaf_t>(it(i), 10, 10));
  const extent_t size = wrap.measure();
  EXPECT_EQ(size.width, 23);   // two cells and the spacing inside the row
  EXPECT_EQ(size.height, 20);  // rows are stacked without spacing
}

TEST(lyt_floater, places_children_outside_and_takes_no_room) {
  // The anchor is 50 by 20 at 10, 10 and the distance is 4. Flag 3 gives x = 10 + 50 + 4 = 64,
  // flag 1 gives 10 - 30 - 4 = -24, and 12 gives y = 10 + 20 + 4 = 34. The middle flags 2 and 8 do
  // not centre: the child stays at the anchor's own 10.
  struct case_t {
    int flags;
    rect_t expected;
  } cases[] = {
      {3 | 8, {64, 10, 30, 12}},  {1 | 4, {-24, -6, 30, 12}},
      {0 | 12, {10, 34, 30, 12}}, {2, {10, 10, 30, 12}},
  };
  for (const auto& c : cases) {
    engine_floater_t floater(nullptr, 4, c.flags);
    floater.insert(std::make_unique<leaf_t>(it(0), 30, 12));
    EXPECT_EQ(floater.measure().width, 0);
    floater.arrange(10, 10, 50, 20);
    EXPECT_EQ(floater.children()[0]->rect(), c.expected) << c.flags;
  }
}

TEST(lyt_leaf, refuses_children) {
  leaf_t leaf(nullptr, 1, 1);
  try {
    leaf.insert(std::make_unique<leaf_t>(nullptr, 1, 1));
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "cannot insert into a leaf node");
  }
}

TEST(lyt_builder, lays_out_a_dialog_with_a_right_aligned_button_row) {
  builder_t b;
  {
    // Both scopes end with this block, the row before the column, so the tree is complete before
    // layout.
    column_scope_t column(b, it(9), 3, 3, 3, 3, 3, 0);
    b.insert(it(0), 100, 40, 0, 0, 0, 0, 0);  // stretching text cell
    row_scope_t buttons(b, nullptr, 0, 0, 0, 0, 3, 3 | 4);
    b.insert(it(1), 50, 14, 0, 0, 0, 0, 1 | 4);
    b.insert(it(2), 50, 14, 0, 0, 0, 0, 1 | 4);
  }
  // The buttons need 50 + 3 + 50 = 103; with margins of 3 the dialog needs 109 by 3 + 40 + 3 + 14
  // + 3 = 63. The 400 is a minimum, so the width grows to it and the row starts at 397 - 103 =
  // 294.
  const rect_t box = b.layout(400, 0);
  EXPECT_EQ(box, (rect_t{0, 0, 400, 63}));
  recorder_t r;
  b.accept(r);
  EXPECT_EQ(r.order.front(), it(9));  // parents before children
  EXPECT_EQ(r.rects[it(9)], box);
  EXPECT_EQ(r.rects[it(0)], (rect_t{3, 3, 394, 40}));     // grew by the minimum width
  EXPECT_EQ(r.rects[it(1)], (rect_t{294, 46, 50, 14}));  // row aligned right
  EXPECT_EQ(r.rects[it(2)], (rect_t{347, 46, 50, 14}));

  // Laid out again at another minimum size.
  EXPECT_EQ(b.layout(0, 0), (rect_t{0, 0, 109, 63}));
  b.accept(r);
  EXPECT_EQ(r.rects[it(0)], (rect_t{3, 3, 103, 40}));
}

TEST(lyt_builder, reports_misuse) {
  struct case_t {
    std::function<void(builder_t&)> run;
    const char* message;
  } cases[] = {
      {[](builder_t& b) { b.insert(it(0), 1, 1, 0, 0, 0, 0, 0); },
       "layout engine stack empty on insert"},
      {[](builder_t& b) {
         b.push_row(nullptr, 0, 0, 0, 0, 0, 0);
         b.pop();
         b.pop();
       },
       "layout engine stack underflow"},
      {[](builder_t& b) { b.push("grid", nullptr, 0, 0, 0, 0, 0, 0, 0); },
       "unrecognized container type: grid"},
  };
  for (const auto& c : cases) {
    builder_t b;
    try {
      c.run(b);
      ADD_FAILURE() << c.message;
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  builder_t empty;
  EXPECT_EQ(empty.layout(10, 10), rect_t{});
}

TEST(lyt_builder, floater_and_wrapping_row_through_push) {
  builder_t b;
  b.push("stack", nullptr, 0, 0, 0, 0, 0, 0, 0);
  b.insert(it(0), 50, 20, 0, 0, 0, 0, 0);
  b.push_floater(4, 3 | 8);
  b.insert(it(1), 30, 12, 0, 0, 0, 0, 0);
  b.pop();
  b.push("wrapping_row", nullptr, 0, 0, 0, 0, 2, 1 | 4, 2);
  for (int i = 2; i < 5; ++i) b.insert(it(i), 5, 5, 0, 0, 0, 0, 0);
  b.pop();
  b.pop();
  // The first cell sets the stack's size: the floater adds no width and the wrapping row needs
  // only 5 + 2 + 5 = 12 by 10. The floater's child sits at 50 + 4 = 54.
  EXPECT_EQ(b.layout(0, 0), (rect_t{0, 0, 50, 20}));
  recorder_t r;
  b.accept(r);
  EXPECT_EQ(r.rects[it(1)], (rect_t{54, 0, 30, 12}));
  // The third cell opens the second row and, filling, stretches to the rows' width.
  EXPECT_EQ(r.rects[it(4)], (rect_t{0, 5, 12, 5}));
}

}  // namespace
