// The graphic manager: rebuilds from the database, draw order, hidden and "child" subtrees,
// selection across rebuilds, hit tests, the extent, and how changes reach it.
#include <limits>

#include "doc/graphic_object.h"
#include "doc/graphic_segment.h"
#include "doc_fixture.h"

namespace doc_test {
namespace {

// Tests build objects in the fixture's database and compare instances rather than graphics, so an
// expectation can be written before a rebuild and still hold after it.
class graphic_manager_test : public fixture_t {
protected:
  // Rebuilds first, because draw_list() returns the list of the last rebuild. The result runs from
  // the first drawn to the last drawn, which ends up on top.
  std::vector<odb3::instance_t*> drawn(recording_manager_t& m) {
    m.rebuild_if_needed();
    std::vector<odb3::instance_t*> out;
    for (doc::graphic_t* g : m.draw_list()) out.push_back(g->instance);
    return out;
  }
  // Needs no rebuild call of its own: hit_test_point brings a stale manager up to date, as the
  // wire test below shows by calling this on a new manager.
  std::vector<odb3::instance_t*> hits(recording_manager_t& m, double x, double y) {
    doc::graphic_list_t list;
    m.hit_test_point(list, {x, y});
    std::vector<odb3::instance_t*> out;
    for (doc::graphic_t* g : list) out.push_back(g->instance);
    return out;
  }
};

TEST_F(graphic_manager_test, bounds_add_up_along_parents_and_z_levels_order_the_drawing) {
  odb3::instance_t* a = add("device", page, 10, 10, 50, 50, 5);
  odb3::instance_t* b = add("device", page, 0, 0, 20, 20, 0);
  odb3::instance_t* c = add("device", page, 100, 0, 120, 20, 0);
  odb3::instance_t* a_child = add("device", a, 5, 5, 10, 10, 0);
  odb3::instance_t* low = add("device", page, 200, 0, 220, 20, 4);
  recording_manager_t m(&db, page);
  // Equal levels keep the walk's order; a child of a level-5 parent is at level 5, after level 4.
  EXPECT_EQ((std::vector<odb3::instance_t*>{b, c, low, a, a_child}), drawn(m));
  const doc::graphic_t* g = m.find_graphic(a_child);
  // Rectangles are relative to the parent: 5 + 10 = 15 and 10 + 10 = 20. The level adds up in the
  // same way, 0 + 5 = 5.
  EXPECT_EQ((doc::rectd_t{15, 15, 20, 20}), g->bounds);
  EXPECT_EQ(5, g->z_level);
  EXPECT_EQ(m.find_graphic(a), g->parent);
  EXPECT_EQ(m.root_graphic(), m.find_graphic(a)->parent);
  // The right edge comes from low at 220 and the bottom from a at 50, so the extent is a union
  // over the objects and not the rectangle of one of them.
  EXPECT_EQ((doc::rectd_t{0, 0, 220, 50}), m.get_extent());
}

TEST_F(graphic_manager_test, child_flags_and_hidden_layers_take_whole_subtrees_out) {
  odb3::instance_t* parent = add("device", page, 0, 0, 100, 100);
  odb3::instance_t* inner = add("device", parent, 10, 10, 60, 60);
  odb3::instance_t* below_inner = add("device", inner, 0, 0, 5, 5);
  odb3::instance_t* hidden = add("device", page, 200, 0, 300, 100);
  odb3::instance_t* below_hidden = add("device", hidden, 0, 0, 10, 10);
  set(inner, "flags", odb3::value_t("move size child"));
  set(hidden, "layers", odb3::value_t("off"));
  set(below_hidden, "layers", odb3::value_t("on"));
  recording_manager_t m(&db, page);
  // Set before drawn() makes the first rebuild, since the layers decide there which objects get a
  // graphic at all.
  m.hidden = {"off"};
  EXPECT_EQ((std::vector<odb3::instance_t*>{parent}), drawn(m));
  for (odb3::instance_t* none : {inner, below_inner, hidden, below_hidden}) EXPECT_EQ(nullptr, m.find_graphic(none));
  // (30, 30) lies inside inner's 10 to 60 square, yet only the parent answers: an object without a
  // graphic cannot be hit.
  EXPECT_EQ((std::vector<odb3::instance_t*>{parent}), hits(m, 30, 30));  // over the "child" object
}

TEST_F(graphic_manager_test, selection_survives_a_rebuild_for_objects_only) {
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* p1 = add("port", page, 100, 0, 110, 10);
  odb3::instance_t* p2 = add("port", page, 200, 0, 210, 10);
  odb3::instance_t* s = wire(p1, p2);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  m.select_instance(a);
  // s is a wire. It can be selected like an object and counts as a selection change, but the
  // rebuild below drops it.
  m.select_instance(s);
  EXPECT_EQ(2, m.selection_changes);
  m.rebuild();
  ASSERT_EQ(1u, m.selection().size());
  EXPECT_EQ(a, (*m.selection().begin())->instance);
  EXPECT_TRUE(m.find_graphic(a)->selected);
  // The wire still has a graphic after the rebuild; only its selected state is gone.
  EXPECT_FALSE(m.find_graphic(s)->selected);
}

TEST_F(graphic_manager_test, an_instance_without_graphic_is_selected_after_the_next_rebuild_if_it_has_one) {
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  odb3::instance_t* later = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* hidden = add("device", page, 0, 0, 10, 10);
  set(hidden, "layers", odb3::value_t("off"));
  m.hidden = {"off"};
  // Both objects were added after the rebuild and have no graphic yet. select_instance does not
  // rebuild; it remembers them, and the next rebuild selects those that got a graphic. The hidden
  // one gets none and is dropped.
  m.select_instance(later);
  m.select_instance(hidden);
  EXPECT_TRUE(m.selection().empty());
  m.rebuild_if_needed();
  ASSERT_EQ(1u, m.selection().size());
  EXPECT_EQ(later, (*m.selection().begin())->instance);
  m.rebuild();  // the pending list is spent
  EXPECT_EQ(1u, m.selection().size());
}

TEST_F(graphic_manager_test, deselect_all_except_keeps_what_the_filter_accepts) {
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* b = add("device", page, 20, 0, 30, 10);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  m.select_instance(a);
  m.select_instance(b);
  struct only_t : doc::graphic_filter_abc {
    odb3::instance_t* keep;
    bool accept(doc::graphic_t* g) override { return g->instance == keep; }
  } only;
  only.keep = b;
  // The filter is asked about selected graphics and a refusal deselects, so a goes and b stays.
  m.deselect_all_except(only);
  ASSERT_EQ(1u, m.selection().size());
  EXPECT_EQ(b, (*m.selection().begin())->instance);
  m.deselect_all();
  EXPECT_TRUE(m.selection().empty());
  // Deselecting has to clear the flag on the graphic as well as the set, since the two are
  // separate state.
  EXPECT_FALSE(m.find_graphic(b)->selected);
}

TEST_F(graphic_manager_test, removing_the_root_leaves_no_graphics) {
  add("device", page, 0, 0, 10, 10);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  EXPECT_EQ(1u, m.draw_list().size());
  {
    op_t op(db);
    page->remove();
  }
  // Checked before the rebuild: the removal alone marks the manager stale and clears root(), so no
  // pointer to the removed page is left to follow. The rebuild then has to cope with a null root.
  EXPECT_TRUE(m.is_stale());
  EXPECT_EQ(nullptr, m.root());
  m.rebuild_if_needed();
  EXPECT_TRUE(m.draw_list().empty());
  EXPECT_EQ(nullptr, m.root_graphic());
}

TEST_F(graphic_manager_test, wires_are_hit_after_all_objects_whatever_their_level) {
  odb3::instance_t* p1 = add("port", page, 0, 0, 10, 10);
  odb3::instance_t* p2 = add("port", page, 200, 0, 210, 10);
  odb3::instance_t* s = wire(p1, p2);
  odb3::instance_t* top = add("device", page, 90, 0, 110, 20, 1000);
  recording_manager_t m(&db, page);
  // The point is on the wire and inside top. Objects come first in the hit list although the wire
  // is drawn last, above level 1000, so hit order is not simply the reverse of draw order.
  EXPECT_EQ((std::vector<odb3::instance_t*>{top, s}), hits(m, 100, 5));
  EXPECT_EQ(s, drawn(m).back());
}

TEST_F(graphic_manager_test, the_extent_reaches_each_wires_right_and_bottom_edge) {
  // The far end is on a hidden layer: only the wire reaches out there.
  odb3::instance_t* p1 = add("port", page, 400, 300, 410, 310);
  odb3::instance_t* p2 = add("port", page, 500, 300, 510, 310);
  set(p2, "layers", odb3::value_t("off"));
  wire(p1, p2);
  recording_manager_t m(&db, page);
  m.hidden = {"off"};
  const doc::rectd_t extent = m.get_extent();
  // Left and top are 0 although nothing starts left of x 400 or above y 300. The bottom 310 comes
  // from the visible port p1.
  EXPECT_EQ((doc::rectd_t{0, 0, 503, 310}), extent);  // the wire ends at x 500, 3 half widths
  EXPECT_EQ(1, m.extent_changes);
  m.rebuild();
  EXPECT_EQ(1, m.extent_changes);  // unchanged extent: no call
}

TEST_F(graphic_manager_test, one_burst_of_insertions_marks_each_manager_stale_once) {
  recording_manager_t first(&db, page), second(&db, page);
  first.rebuild_if_needed();
  second.rebuild_if_needed();
  {
    // The 100 insertions share one operation, and each manager is told of them once.
    op_t op(db);
    for (int i = 0; i < 100; ++i) make("device", page, i, 0, i + 5, 5);
  }
  EXPECT_EQ(1, first.insertions);
  EXPECT_EQ(1, second.insertions);
  EXPECT_TRUE(first.is_stale());
  add("device", page, 0, 0, 5, 5);
  EXPECT_EQ(1, first.insertions);  // nobody rebuilt since
  first.rebuild_if_needed();
  add("device", page, 0, 0, 5, 5);
  EXPECT_EQ(2, first.insertions);
  // second has not rebuilt since the burst and is told again all the same. The notice is held back
  // until some manager rebuilds, not until each one has; first's rebuild opened it for both.
  EXPECT_EQ(2, second.insertions);
  // 100 from the burst and the one added before first's rebuild. The last device is not in the
  // list, because draw_list() does not rebuild.
  EXPECT_EQ(101u, first.draw_list().size());
}

TEST_F(graphic_manager_test, changes_mark_stale_or_repaint_as_the_member_requires) {
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  struct row_t {
    const char* member;
    odb3::value_t value;
    bool stale;
    bool all;
  };
  // The first four members can change which graphics exist, their place or their order, so they
  // need a rebuild and a full repaint. ghost needs only the full repaint; redraw and attention
  // repaint just the object's own graphic.
  const row_t rows[] = {
      {"rc_add_right", odb3::value_t(20), true, true},  {"z_order", odb3::value_t(3), true, true},
      {"layers", odb3::value_t("x"), true, true},        {"flags", odb3::value_t("size"), true, true},
      {"ghost", odb3::value_t(true), false, true},       {"redraw", odb3::value_t(1), false, false},
      {"attention", odb3::value_t(true), false, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.member);
    // Clears what the previous row left behind. Without it the stale flag from the flags row would
    // fail the ghost row, which expects none.
    m.rebuild_if_needed();
    m.repainted.clear();
    m.repainted_all = 0;
    set(a, r.member, r.value);
    EXPECT_EQ(r.stale, m.is_stale());
    EXPECT_EQ(r.all ? 1 : 0, m.repainted_all);
    // One or the other: a change that repaints everything does not also repaint the single
    // graphic.
    EXPECT_EQ(r.all ? 0u : 1u, m.repainted.size());
  }
  m.rebuild_if_needed();
  set(page, "title", odb3::value_t("renamed"));  // the root's other members leave it alone
  EXPECT_FALSE(m.is_stale());
}

TEST_F(graphic_manager_test, watches_last_across_rebuilds_and_end_with_the_graphic) {
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* other = add("device", nullptr, 0, 0, 10, 10);  // off the page
  recording_manager_t m(&db, page);
  // The value differs in each round (11, 12, 13), so each set is a real change that the watch must
  // report.
  for (int round = 0; round < 3; ++round) {  // unchanged rebuilds keep the watch
    m.rebuild();
    set(a, "rc_add_right", odb3::value_t(11 + round));
    EXPECT_TRUE(m.is_stale());
  }
  set(a, "parent", odb3::value_t(other));
  // The manager is still stale from the last round, so this rebuild runs and finds a under a
  // parent that is not on the page. Dropping the graphic must also drop its watch.
  m.rebuild_if_needed();
  EXPECT_EQ(nullptr, m.find_graphic(a));
  set(a, "rc_add_right", odb3::value_t(40));  // no longer on this page
  EXPECT_FALSE(m.is_stale());
}

TEST_F(graphic_manager_test, parent_cycles_and_huge_levels_end_in_a_finite_walk) {
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10, std::numeric_limits<std::int32_t>::max());
  odb3::instance_t* b = add("device", a, 0, 0, 10, 10, std::numeric_limits<std::int32_t>::max());
  odb3::instance_t* c = add("device", page, 0, 0, 10, 10, std::numeric_limits<std::int32_t>::min());
  add("device", c, 0, 0, 10, 10, -5);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  EXPECT_EQ(4u, m.draw_list().size());
  // Levels add along parents with saturation: max + max stays max, and min - 5 stays min. A
  // wrapped sum would turn the topmost object into the lowest.
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), m.find_graphic(b)->z_level);
  EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), m.draw_list().front()->z_level);
  set(a, "parent", odb3::value_t(b));  // a and b are now each other's parent
  // The walk starts at a, finds b, and then meets a again as b's child. It has to stop there, so b
  // is the only graphic besides the root.
  recording_manager_t on_a(&db, a);
  on_a.rebuild_if_needed();
  ASSERT_EQ(1u, on_a.draw_list().size());
  EXPECT_EQ(b, on_a.draw_list().front()->instance);
}

}  // namespace
}  // namespace doc_test
