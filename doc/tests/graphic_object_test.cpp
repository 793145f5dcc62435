// Object and group graphics: outlines from polygons, hit tests, the group rule with undo, and the
// filters.
#include "doc/graphic_object.h"
#include "doc_fixture.h"
#include "odb3/undo.h"

namespace doc_test {
namespace {

// Builds outlines by hand from polygon instances and looks up the object graphic that a manager
// made from them.
class graphic_object_test : public fixture_t {
protected:
  // A polygon under the object with the points (relative to the object's rectangle).
  odb3::instance_t* polygon(odb3::instance_t* parent, int index, std::vector<std::pair<float, float>> points) {
    op_t op(db);
    odb3::instance_t* p = db.create_instance("polygon");
    p->set("parent", odb3::value_t(parent));
    p->set("index", odb3::value_t(index));
    p->set("num_points", odb3::value_t(static_cast<int>(points.size())));
    for (std::size_t i = 0; i < points.size(); ++i) {
      p->set("x" + std::to_string(i), odb3::value_t(points[i].first));
      p->set("y" + std::to_string(i), odb3::value_t(points[i].second));
    }
    p->insert();
    return p;
  }
  // Returns null if the instance has no graphic or its graphic is not an object's. Call it again
  // after a change instead of keeping the pointer, since it rebuilds a stale manager.
  doc::graphic_object_t* graphic(recording_manager_t& m, odb3::instance_t* i) {
    m.rebuild_if_needed();
    doc::graphic_t* g = m.find_graphic(i);
    return g ? g->as_object() : nullptr;
  }
};

TEST_F(graphic_object_test, a_triangle_outline_is_hit_by_the_even_odd_rule) {
  odb3::instance_t* o = add("device", page, 0, 0, 100, 100);
  polygon(o, 0, {{0, 0}, {1, 0}, {0, 1}});
  recording_manager_t m(&db, page);
  doc::graphic_object_t* g = graphic(m, o);
  // Fractions scale by the size in pixels with both edges counted: 0 to 100 is 101 wide, so x 1
  // becomes 101.
  EXPECT_EQ((ox::gdi::point_list_t{{0, 0}, {101, 0}, {0, 101}}), g->outline);
  // (60, 60) is inside the bounds but beyond the slanted edge, where x + y is about 101. (20, 20),
  // with a sum of 40, is inside.
  EXPECT_FALSE(g->hit_test({60, 60}));
  EXPECT_TRUE(g->hit_test({20, 20}));
  doc::graphic_list_t hits;
  m.hit_test_point(hits, {60, 60});
  EXPECT_TRUE(hits.empty());
  m.hit_test_point(hits, {20, 20});
  EXPECT_EQ(1u, hits.size());
}

TEST_F(graphic_object_test, polygons_count_by_index_below_their_number) {
  struct row_t {
    int first, second;
    std::size_t points;
  };
  // Two polygons exist, so indices 0 and 1 count. 5 is out and leaves 3 points; a duplicate 1
  // counts twice and gives 6; 2 and 3 are both out and leave an empty outline.
  const row_t rows[] = {{0, 5, 3}, {1, 1, 6}, {2, 3, 0}, {1, 0, 6}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.first << "," << r.second);
    odb3::instance_t* o = add("device", page, 0, 0, 10, 10);
    polygon(o, r.first, {{0, 0}, {1, 0}, {0, 1}});
    polygon(o, r.second, {{0, 0}, {1, 1}, {0, 1}});
    recording_manager_t m(&db, page);
    EXPECT_EQ(r.points, graphic(m, o)->outline.size());
  }
}

TEST_F(graphic_object_test, a_polygon_with_more_points_than_members_keeps_what_was_read) {
  odb3::instance_t* o = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* p = polygon(o, 0, {{0, 0}, {1, 0}, {0, 1}});
  set(p, "num_points", odb3::value_t(2000000000));
  recording_manager_t m(&db, page);
  const std::string console = console_of([&] { m.rebuild_if_needed(); });
  EXPECT_EQ("graphic_object_t::graphic_object_t : lookup: 'x8' does not exist\n", console);
  // x0 to x7 are read, including the five points that were not set, and the failed lookup of x8
  // ends the loop. The huge count costs one console line, not two billion attempts.
  EXPECT_EQ(8u, m.find_graphic(o)->as_object()->outline.size());
}

TEST_F(graphic_object_test, bounds_answer_without_outline_edges_in_and_touching_rectangles_out) {
  odb3::instance_t* o = add("device", page, 10, 10, 20, 20);
  recording_manager_t m(&db, page);
  doc::graphic_object_t* g = graphic(m, o);
  // Without polygons the bounds decide, and their edges count as inside for a point.
  EXPECT_TRUE(g->hit_test({20, 10}));
  EXPECT_FALSE(g->hit_test({20.5, 10}));
  // Rectangles follow the stricter rule: sharing only the line x = 20 is no intersection, while
  // reaching one unit inside is.
  EXPECT_FALSE(g->intersects({20, 0, 30, 30}));
  EXPECT_TRUE(g->intersects({19, 19, 30, 30}));
}

TEST_F(graphic_object_test, a_shape_answers_through_its_hit_test_function) {
  // The schema names the function, as class defaults.
  odb3::class_t* hit_shape = db.create_subclass_by_name("hit_shape", doc::shape_base::class_name);
  // The reference is a class default, not a value set on an instance, and so the host event is
  // allowed to run. The next test sets one on the instance and is refused.
  hit_shape->add_member_string(doc::shape_base::on_hit_test, "@EVT:doc_test_hit", 0);
  hit_shape->add_member_string(doc::shape_base::on_draw_hilite, "@DLL:none.dll:draw", 0);
  odb3::instance_t* o = add("device", page, 0, 0, 100, 100);
  {
    op_t op(db);
    odb3::instance_t* shape = db.create_instance("hit_shape");
    shape->set("parent", odb3::value_t(o));
    shape->insert();
  }
  std::vector<std::pair<double, double>> asked;
  on_event("doc_test_hit", [&](fun::event_t& e) {
    // The event carries the object that owns the shape, not the shape instance. The point arrives
    // in values 6 and 7, and the answer goes back in result.
    EXPECT_EQ(o, e.instance);
    EXPECT_EQ(&db, e.context);
    asked.emplace_back(e.values[6], e.values[7]);
    // The exception must not leave hit_test: the last check expects a miss and one console line.
    if (e.values[6] < 0) throw std::runtime_error("bad point");
    e.result = e.values[6] > 50;
    return true;
  });
  recording_manager_t m(&db, page);
  doc::graphic_object_t* g = graphic(m, o);
  EXPECT_TRUE(g->has_shape);
  // The highlight reference is only stored when the graphic is built. Nothing here draws, so the
  // plug-in it names need not exist.
  EXPECT_EQ("@DLL:none.dll:draw", g->highlight_function);
  doc::graphic_list_t hits;
  m.hit_test_point(hits, {500, 7});  // far outside the bounds: the function decides
  EXPECT_EQ(1u, hits.size());
  EXPECT_FALSE(g->hit_test({20, 7}));
  // One call for each question, with the point in page coordinates. (20, 7) is inside the bounds
  // and still missed, because the function wants x above 50.
  EXPECT_EQ((std::vector<std::pair<double, double>>{{500, 7}, {20, 7}}), asked);
  const std::string console = console_of([&] { EXPECT_FALSE(g->hit_test({-1, 0})); });
  EXPECT_EQ("exception in hit test function @EVT:doc_test_hit : bad point\n", console);
}

TEST_F(graphic_object_test, a_hit_test_function_a_document_names_runs_no_host_function) {
  odb3::instance_t* o = add("device", page, 0, 0, 100, 100);
  {
    op_t op(db);
    odb3::instance_t* shape = db.create_instance("shape");
    shape->set("parent", odb3::value_t(o));
    // Set on the instance, this value comes from the document and not from the schema. The name is
    // used in this test only, because a refusal is reported once per process.
    shape->set("on_hit_test", odb3::value_t("@EVT:doc_test_hostile_hit"));
    shape->insert();
  }
  bool ran = false;
  on_event("doc_test_hostile_hit", [&](fun::event_t& e) {
    ran = true;
    e.result = true;
    return true;
  });
  recording_manager_t m(&db, page);
  doc::graphic_object_t* g = graphic(m, o);
  // The point is inside the bounds, so the miss shows that a refused function does not fall back
  // to the rectangle.
  const std::string console = console_of([&] { EXPECT_FALSE(g->hit_test({20, 7})); });
  EXPECT_FALSE(ran);
  EXPECT_EQ(console, "function reference refused from a document: @EVT:doc_test_hostile_hit\n");
}

TEST_F(graphic_object_test, the_highlight_follows_the_outline_or_the_bounds) {
  odb3::instance_t* box = add("device", page, 2, 2, 20, 20);
  odb3::instance_t* triangle = add("device", page, 30, 2, 48, 20);
  polygon(triangle, 0, {{0, 0}, {1, 0}, {0, 1}});
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  Gdiplus::Bitmap bitmap(60, 30, Gdiplus::PixelFormat32bppARGB);
  {
    ox::gdi::dc_t dc(nullptr, {0, 0, 60, 30}, &bitmap, nullptr);
    dc.clear(0xFFFFFF);
    dc.set_pen(0, 0);
    m.find_graphic(box)->draw_hilite(dc);
    m.find_graphic(triangle)->draw_hilite(dc);
  }
  auto inked = [&](int x, int y) {
    Gdiplus::Color c;
    bitmap.GetPixel(x, y, &c);
    // Counts a pixel as drawn if it is not the white of clear().
    return (c.ToCOLORREF() & 0xFFFFFF) != 0xFFFFFF;
  };
  EXPECT_TRUE(inked(20, 20));   // the box's bottom right corner
  EXPECT_TRUE(inked(11, 2));    // its top edge
  EXPECT_FALSE(inked(11, 11));  // not its inside
  EXPECT_TRUE(inked(40, 2));    // the triangle's top edge
  // The triangle is 48 - 30 + 1 = 19 wide, so its corners are (30, 2), (49, 2) and (30, 21), and
  // the slanted edge passes well away from (48, 20).
  EXPECT_FALSE(inked(48, 20));  // not the corner it cuts off
}

TEST_F(graphic_object_test, a_polygon_change_marks_the_manager_stale) {
  odb3::instance_t* o = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* p = polygon(o, 0, {{0, 0}, {1, 0}, {0, 1}});
  recording_manager_t m(&db, page);
  graphic(m, o);
  set(p, "x1", odb3::value_t(0.5f));
  // The changed instance is the polygon, not the object, so the manager has to watch the polygons
  // below an object too.
  EXPECT_TRUE(m.is_stale());
  // The object is 11 pixels wide, and 0.5 * 11 = 5.5 rounds to 6.
  EXPECT_EQ((ox::gdi::point_list_t{{0, 0}, {6, 0}, {0, 11}}), graphic(m, o)->outline);
}

TEST_F(graphic_object_test, a_group_follows_its_children_and_takes_move_from_them) {
  odb3::instance_t* group = add("group", page, 100, 100, 150, 150);
  odb3::instance_t* a = add("device", group, 0, 0, 20, 20);
  odb3::instance_t* b = add("device", group, 30, 0, 50, 40);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  // Taken after the first rebuild, so the count below covers only the move and what the group adds
  // to it.
  const std::int32_t steps = db.get_undo_count();
  {
    op_t op(db, "move");
    a->set("rc_add_left", odb3::value_t(40));
    a->set("rc_add_right", odb3::value_t(80));
  }
  // The group's edges follow the furthest child: 100 + 80 = 180 on the right from a, and 100 + 40
  // = 140 at the bottom from b, which pulls the old 150 in.
  EXPECT_EQ(180, group->get_int("rc_add_right"));
  EXPECT_EQ(140, group->get_int("rc_add_bottom"));
  // Only the word move is cut out and the space after it stays. b loses it too, although only a
  // was edited.
  EXPECT_EQ(" size", a->get_string("flags"));
  EXPECT_EQ(" size", b->get_string("flags"));
  // The group's own writes must join the operation that moved the child. A separate step would let
  // one undo leave the group and its children out of step.
  EXPECT_EQ(steps + 1, db.get_undo_count());

  // One undo restores children and group together, and undo writes nothing of its own.
  db.undo();
  EXPECT_EQ(20, a->get_int("rc_add_right"));
  EXPECT_EQ(150, group->get_int("rc_add_right"));
  EXPECT_EQ("move size", a->get_string("flags"));
  EXPECT_EQ("move size", b->get_string("flags"));
  // This works only if the group stayed passive during undo: a new write there would have
  // discarded the redo step.
  db.redo();
  EXPECT_EQ(180, group->get_int("rc_add_right"));
  EXPECT_EQ(" size", b->get_string("flags"));
  EXPECT_FALSE(db.can_redo());
}

TEST_F(graphic_object_test, two_viewers_of_a_group_write_its_edge_once) {
  odb3::instance_t* group = add("group", page, 0, 0, 20, 20);
  odb3::instance_t* a = add("device", group, 0, 0, 20, 20);
  set(a, "flags", odb3::value_t("size"));
  // Both managers hear the same change. The first to react moves the group's edge to 30, and the
  // other must find it already there and write nothing.
  recording_manager_t m(&db, page), other(&db, page);
  m.rebuild_if_needed();
  other.rebuild_if_needed();
  set(a, "rc_add_right", odb3::value_t(30));
  EXPECT_EQ(30, group->get_int("rc_add_right"));
  ASSERT_FALSE(db.undo_manager->undo_list.empty());
  // The flags were set to size beforehand, so there is no move to take away and the operation
  // holds just the two edges.
  EXPECT_EQ(2u, db.undo_manager->undo_list.back()->sub_ops.size());  // the child's edge and the group's
}

TEST_F(graphic_object_test, roots_only_acts_on_a_selected_group_once) {
  odb3::instance_t* group = add("group", page, 0, 0, 50, 50);
  odb3::instance_t* a = add("device", group, 0, 0, 10, 10);
  odb3::instance_t* loose = add("device", page, 100, 0, 110, 10);
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  for (odb3::instance_t* i : {group, a, loose}) m.select_instance(i);
  doc::graphic_filter_true_t all;
  doc::graphic_filter_roots_only roots(all);
  EXPECT_TRUE(roots.accept(m.find_graphic(group)));
  // a is selected, but so is its group; moving both would move a twice.
  EXPECT_FALSE(roots.accept(m.find_graphic(a)));
  EXPECT_TRUE(roots.accept(m.find_graphic(loose)));
  doc::graphic_filter_children_of children(m.find_graphic(group), all);
  EXPECT_TRUE(children.accept(m.find_graphic(a)));
  EXPECT_FALSE(children.accept(m.find_graphic(loose)));
  m.find_graphic(group)->deselect();
  // The same filter now accepts a: it looks at the current selection on each call and keeps no
  // answer from before.
  EXPECT_TRUE(roots.accept(m.find_graphic(a)));
  EXPECT_FALSE(doc::graphic_filter_false_t::shared().accept(m.find_graphic(a)));
}

}  // namespace
}  // namespace doc_test
