// Align, pack, arrange and add_clones on the command bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "command_bench_fixture.h"
#include "doc/command_align.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

using rect_t = std::vector<double>;

// Gives the layout tests a short way to place an item and to compare it as a whole. Rectangles go
// in and come out as left, top, right, bottom, so one EXPECT_EQ covers all four members.
class layout_commands_test : public bench_test_t {
protected:
  // The item is made in an operation of its own, and the undo list is flushed after the commit, so
  // that the setup does not count as a step when a test later undoes its command.
  odb3::instance_t* add(double l, double t, double r, double b, const std::string& flags = "move size") {
    bench.db.begin_operation("setup");
    odb3::instance_t* i = bench.db.create_instance("device");
    i->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
    set_rect(i, {l, t, r, b});
    i->set(doc::object_base::flags, odb3::value_t(flags));
    i->insert();
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
    return i;
  }
  static void set_rect(odb3::instance_t* i, const rect_t& r) {
    i->set(doc::object_base::rc_add_left, odb3::value_t(r[0]));
    i->set(doc::object_base::rc_add_top, odb3::value_t(r[1]));
    i->set(doc::object_base::rc_add_right, odb3::value_t(r[2]));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(r[3]));
  }
  static rect_t rect(odb3::instance_t* i) {
    return {i->get_double(doc::object_base::rc_add_left), i->get_double(doc::object_base::rc_add_top),
            i->get_double(doc::object_base::rc_add_right), i->get_double(doc::object_base::rc_add_bottom)};
  }
  doc::viewer_t* viewer() { return bench.viewer(bench.page[0]); }
};

// The rectangles in expected follow the order in which the items were selected, not their order on
// the page.
struct layout_case_t {
  const char* command;
  const char* step;
  std::vector<rect_t> expected;
};

// Right edges 100, 140 and 120: every chosen edge goes to the outermost one, sizes stay.
TEST_F(layout_commands_test, align_moves_the_chosen_edge_of_each_item_to_the_outermost) {
  const std::vector<rect_t> start{{20, 10, 100, 30}, {60, 40, 140, 70}, {40, 80, 120, 90}};
  // Align left goes to 20, the smallest left edge: the second item moves by -40, from 60..140 to
  // 20..100, and the third by -20. Align bottom goes to 90, so the first item moves by 60, from
  // 10..30 to 70..90.
  const layout_case_t cases[] = {
      {"align_left", "align left", {{20, 10, 100, 30}, {20, 40, 100, 70}, {20, 80, 100, 90}}},
      {"align_top", "align top", {{20, 10, 100, 30}, {60, 10, 140, 40}, {40, 10, 120, 20}}},
      {"align_right", "align right", {{60, 10, 140, 30}, {60, 40, 140, 70}, {60, 80, 140, 90}}},
      {"align_bottom", "align bottom", {{20, 70, 100, 90}, {60, 60, 140, 90}, {40, 80, 120, 90}}},
  };
  std::vector<odb3::instance_t*> items;
  for (const rect_t& r : start) items.push_back(add(r[0], r[1], r[2], r[3]));
  for (const layout_case_t& c : cases) {
    SCOPED_TRACE(c.command);
    bench.select(items);
    EXPECT_TRUE(bench.state(c.command).enabled);
    expect_one_step(c.step, [&] { bench.run(c.command); });
    for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(rect(items[k]), c.expected[k]) << k;
    // All cases share the same items and their expected values are worked out from start, so each
    // command has to be taken back before the next one runs.
    bench.undo();
  }
}

// Three items of height 20 with tops 50, 10 and 30 (widths 30, 40, 20).
TEST_F(layout_commands_test, pack_lines_up_on_the_first_item_and_closes_up_one_unit_apart) {
  // Pack left starts at the topmost item, 10..30, and adds height and gap: 30 + 1 = 31 for the
  // next top, then 51 + 1 = 52. Pack top goes by left edge (10, 20, 30), but the result of pack
  // bottom follows the right edges 40, 50 and 60, so there the third item comes first and keeps
  // its place at 20..40.
  const layout_case_t cases[] = {
      {"pack_left", "pack left", {{10, 52, 40, 72}, {10, 10, 50, 30}, {10, 31, 30, 51}}},
      {"pack_right", "pack right", {{20, 52, 50, 72}, {10, 10, 50, 30}, {30, 31, 50, 51}}},
      {"pack_top", "pack top", {{72, 10, 102, 30}, {10, 10, 50, 30}, {51, 10, 71, 30}}},
      {"pack_bottom", "pack bottom", {{82, 30, 112, 50}, {41, 30, 81, 50}, {20, 30, 40, 50}}},
  };
  // A braced list is evaluated from left to right, so the items are created in the order written
  // and index k matches expected[k].
  const std::vector<odb3::instance_t*> items{add(30, 50, 60, 70), add(10, 10, 50, 30), add(20, 30, 40, 50)};
  for (const layout_case_t& c : cases) {
    SCOPED_TRACE(c.command);
    bench.select(items);
    expect_one_step(c.step, [&] { bench.run(c.command); });
    for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(rect(items[k]), c.expected[k]) << k;
    bench.undo();
  }
}

// Locked and nested items are dropped from the selection; one movable item is not enough.
TEST_F(layout_commands_test, align_and_pack_need_two_movable_items_on_the_page) {
  // The flags contain "m_ove" in place of "move", and that is what makes this item count as
  // locked.
  odb3::instance_t* locked = add(100, 100, 120, 120, "m_ove size");
  bench.select({bench.d[0], locked, bench.m[0]});
  for (const char* name : {"align_left", "pack_bottom"}) {
    SCOPED_TRACE(name);
    const entry_t entry = bench.state(name);
    EXPECT_FALSE(entry.enabled);
    EXPECT_FALSE(entry.checked);
    // run() sends the command straight to the viewer without asking for its state, so the command
    // itself has to refuse, not only its menu entry.
    expect_no_change([&] { bench.run(name); });
  }
  // The dropped items have left the viewer's own selection; they are not merely passed over by the
  // command.
  EXPECT_EQ(bench.selection(), std::vector<odb3::instance_t*>{bench.d[0]});
  // The locked item stays where it is when two movable ones line up.
  bench.select({bench.d[0], bench.d[1], locked});
  expect_one_step("align right", [&] { bench.run("align_right"); });
  // The right edge comes from d[1] at 40, which takes d[0] from 10..20 to 30..40. Had the locked
  // item counted, the edge would have been its 120.
  EXPECT_EQ(rect(bench.d[0]), (rect_t{30, 10, 40, 20}));
  EXPECT_EQ(rect(locked), (rect_t{100, 100, 120, 120}));
}

// The run passes both arguments, so the refusal does not come from a missing file name or count.
TEST_F(layout_commands_test, add_clones_is_disabled_and_changes_nothing) {
  bench.select({bench.d[0], bench.d[1]});
  EXPECT_FALSE(bench.state("add_clones").enabled);
  expect_no_change([&] { bench.run("add_clones", {{"fileName", "file name not specified"}, {"nClones", "3"}}); });
}

// ---- arrange ----------------------------------------------------------------------------------

doc::rectd_t union_of(const doc::arrange& layout) {
  // Starting from the first item keeps the origin out of the union unless an item covers it. The
  // layout must hold at least one item, because front() on an empty list is undefined.
  doc::rectd_t all = layout.items.front()->bounds();
  for (const auto& i : layout.items) {
    const doc::rectd_t b = i->bounds();
    all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right), std::max(all.bottom, b.bottom)};
  }
  return all;
}

// How far apart the margins of two items are (negative while they overlap).
double margin_gap(const doc::arrange::item_t& a, const doc::arrange::item_t& b) {
  const doc::rectd_t m1 = a.margin_bounds(), m2 = b.margin_bounds();
  // Two boxes are apart as soon as they are apart on one axis, so the largest of the four
  // distances decides. With an overlap of 3 sideways and 2 up and down the result is -2, the
  // shorter way out.
  return std::max({m2.left - m1.right, m1.left - m2.right, m2.top - m1.bottom, m1.top - m2.bottom});
}

// Two boxes joined centre to centre 400 apart are pulled together until their margins (24
// sideways, 12 up and down) no longer overlap, and the layout starts at (20, 20).
TEST(arrange_test, a_spring_pulls_two_items_together_until_their_margins_meet) {
  doc::arrange layout;
  doc::arrange::item_t* a = layout.add_item(nullptr, {0, 0, 20, 10});
  doc::arrange::item_t* b = layout.add_item(nullptr, {400, 0, 420, 10});
  layout.add_spring(layout.add_anchor(a, {10, 5}), layout.add_anchor(b, {410, 5}));
  // run() returns the number of passes made; two items are few enough to use all of them.
  EXPECT_EQ(layout.run(), doc::arrange::max_passes);
  EXPECT_NEAR(margin_gap(*a, *b), 0, 0.5);
  // Side by side, the width of 20 plus a single margin of 24 would already put the boxes 44 apart,
  // so a distance under 40 also shows that they came to rest one above the other.
  EXPECT_LT(std::hypot(b->x - a->x, b->y - a->y), 40);
  layout.place({20, 20});
  EXPECT_DOUBLE_EQ(union_of(layout).left, 20);
  EXPECT_DOUBLE_EQ(union_of(layout).top, 20);
  EXPECT_DOUBLE_EQ(a->bounds().width(), 20);
  EXPECT_DOUBLE_EQ(b->bounds().height(), 10);
}

TEST(arrange_test, overlapping_items_move_apart_along_the_shorter_way_out) {
  struct case_t {
    const char* what;
    doc::rectd_t second;
    bool sideways;
  };
  // In the last case the boxes coincide and are square, so the smaller margin up and down settles
  // the direction.
  const case_t cases[] = {
      {"side by side", {30, 0, 50, 20}, true},
      {"one above the other", {0, 25, 20, 45}, false},
      {"on top of each other", {0, 0, 20, 20}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    doc::arrange layout;
    doc::arrange::item_t* a = layout.add_item(nullptr, {0, 0, 20, 20});
    doc::arrange::item_t* b = layout.add_item(nullptr, c.second);
    layout.run();
    EXPECT_GE(margin_gap(*a, *b), -0.5);
    // The push may act on one axis only, so the other coordinate is compared exactly, without a
    // tolerance.
    if (c.sideways)
      EXPECT_EQ(b->y, c.second.top);
    else
      EXPECT_EQ(b->x, c.second.left);
  }
}

// The run ends on its work budget, whatever the clock says: a page too big for fifty passes
// stops early, and the same page always gives the same layout.
TEST(arrange_test, a_large_page_stops_on_the_work_budget_with_the_same_layout_each_time) {
  auto layout_of = [] {
    auto layout = std::make_unique<doc::arrange>();
    // The boxes are 8 wide on a grid of 10 with 20 columns, so neighbours are 2 apart and their
    // margins overlap everywhere. Both n / 20 must stay integer divisions to give the row: n = 45
    // is column 5, row 2, a box from (50, 20) to (58, 28).
    for (int n = 0; n < 400; ++n) layout->add_item(nullptr, {double(n % 20) * 10, double(n / 20) * 10, double(n % 20) * 10 + 8, double(n / 20) * 10 + 8});
    return layout;
  };
  auto first = layout_of(), second = layout_of();
  const int passes = first->run();
  EXPECT_LT(passes, doc::arrange::max_passes);
  EXPECT_GE(passes, 1);
  EXPECT_EQ(second->run(), passes);
  // Positions are compared for exact equality, since a repeated run has to follow the very same
  // steps.
  for (std::size_t k = 0; k < first->items.size(); ++k) {
    EXPECT_EQ(first->items[k]->x, second->items[k]->x);
    EXPECT_EQ(first->items[k]->y, second->items[k]->y);
  }
}

// A wire end pulls from outside the side its direction names, 24 units from the end's centre.
TEST_F(layout_commands_test, arrange_anchors_wire_ends_outside_the_side_they_face) {
  struct case_t {
    const char* direction;
    double dx, dy;
  };
  // With "top left" the sideways word wins and the vertical one adds nothing. An empty or unknown
  // direction leaves the anchor on the centre of the end.
  const case_t cases[] = {{"left", -24, 0}, {"right", 24, 0}, {"top", 0, -24}, {"bottom", 0, 24},
                          {"", 0, 0},       {"top left", -24, 0}, {"sideways", 0, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.direction);
    bench.db.begin_operation("setup");
    bench.p[0]->set(doc::endpoint_base::direction, odb3::value_t(std::string(c.direction)));
    bench.db.commit_operation();
    bench.settle();
    doc::arrange layout;
    layout.build(viewer());
    ASSERT_EQ(layout.items.size(), 3u);  // d[0], d[1] and the group; the boxes are inside the group
    ASSERT_EQ(layout.springs.size(), 1u);
    // The single spring comes from the bench's wire, whose first end is p[0] on d[0].
    const doc::arrange::anchor_t& end = *layout.springs.front()->first;
    EXPECT_EQ(end.item->instance, bench.d[0]);
    const doc::rectd_t port = viewer()->find_graphic(bench.p[0])->bounds;
    EXPECT_EQ(end.point().x, (port.left + port.right) / 2 + c.dx);
    EXPECT_EQ(end.point().y, (port.top + port.bottom) / 2 + c.dy);
  }
}

TEST_F(layout_commands_test, arrange_lays_the_page_out_from_20_20_in_one_step_named_by_the_entry) {
  odb3::instance_t* loose = add(15, 12, 35, 22);  // overlapping both devices
  EXPECT_TRUE(bench.state("arrange").enabled);
  expect_one_step("Arrange Page", [&] {
    // The ampersand is escaped in the XML but plain in the text to match, and the step name has
    // lost it. ASSERT_TRUE leaves only the lambda here, not the test.
    ASSERT_TRUE(bench.choose("<item text='&amp;Arrange Page' function='arrange'/>", "&Arrange Page"));
  });
  std::vector<odb3::instance_t*> items{bench.d[0], bench.d[1], bench.g, loose};
  double left = 1e9, top = 1e9;
  for (odb3::instance_t* i : items) {
    left = std::min(left, rect(i)[0]);
    top = std::min(top, rect(i)[1]);
    // Widths must survive the layout: 40 for the group (50..90), 20 for the loose item (15..35)
    // and 10 for each device.
    EXPECT_EQ(rect(i)[2] - rect(i)[0], i == bench.g ? 40 : i == loose ? 20 : 10);
  }
  EXPECT_EQ(left, 20);
  EXPECT_EQ(top, 20);
  // The nested boxes keep their place in the group.
  EXPECT_EQ(rect(bench.m[1]), (rect_t{20, 20, 40, 30}));
  // The same page gives the same layout again.
  const std::string arranged = bench.dump();
  bench.undo();
  // Run by name there is no entry text, so the step is called after the command, while the
  // document must come out identical.
  bench.run("arrange");
  EXPECT_EQ(bench.last_step(), "arrange");
  EXPECT_EQ(bench.dump(), arranged);
}

// A wire to points whose parents loop, or to nothing, gives no spring; the rest still lays out.
TEST_F(layout_commands_test, arrange_skips_wires_whose_ends_lead_to_no_object) {
  bench.db.begin_operation("setup");
  odb3::instance_t* a = bench.db.create_instance("port");
  odb3::instance_t* b = bench.db.create_instance("port");
  // Each port is the other's parent, so a search upwards for the object on the page would never
  // end without a stop of its own.
  a->set(doc::object_base::parent, odb3::value_t(b));
  b->set(doc::object_base::parent, odb3::value_t(a));
  a->insert();
  b->insert();
  // The cast gives both list elements the same type; with a bare nullptr the type of the list
  // could not be deduced.
  for (odb3::instance_t* end : {a, static_cast<odb3::instance_t*>(nullptr)}) {
    odb3::instance_t* wire = bench.db.create_instance("wire");
    wire->set(doc::segment_base::first, odb3::value_t(bench.p[0]));
    wire->set(doc::segment_base::second, odb3::value_t(end));
    wire->insert();
  }
  bench.db.commit_operation();
  bench.db.flush_undo();
  bench.settle();
  doc::arrange layout;
  layout.build(viewer());
  // The one spring left is that of the bench's own wire between the two devices.
  EXPECT_EQ(layout.springs.size(), 1u);
  expect_one_step("arrange", [&] { bench.run("arrange"); });
}

TEST_F(layout_commands_test, arrange_on_an_empty_page_changes_nothing) {
  const std::string before = bench.dump();
  // run() returns false when no viewer shows the page, and the comparison below would then pass
  // without the command having been sent.
  ASSERT_TRUE(bench.run("arrange", {}, bench.page[2]));
  EXPECT_EQ(bench.dump(), before);
}

}  // namespace
}  // namespace doc_test
