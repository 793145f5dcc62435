// Wire geometry: the direction words, the four points of a wire, and its hit tests as a curve and
// as a polyline.
#include "doc/graphic_segment.h"
#include "doc_fixture.h"

namespace doc_test {
namespace {

TEST(wire_direction_map, words_place_the_anchor_and_offset) {
  // The two numbers are the factor and the least length of an offset. With dx 100, "left" gives
  // 0.4 * 100 = 40, pointing outwards as -40; with dy 5, "down" gives 0.4 * 5 = 2, which is raised
  // to 3.
  const doc::wire_direction_map_t curve(0.4, 3.0);
  EXPECT_EQ(18u, curve.size());
  struct row_t {
    const char* word;
    double dx, dy;
    doc::wire_direction_map_t::placement_t want;
  };
  // An anchor is a fraction of the box, so {0, 0.5} is the middle of its left edge; dx, dy lead to
  // the other end. "compass" takes the edge on the longer way: 10,100 gives the bottom, and the
  // tie 100,-100 gives the right edge. A word ending in "center" keeps the offset but starts from
  // the middle of the box.
  const row_t rows[] = {
      {"left", 100, 0, {0, 0.5, -40, 0}},
      {"right", -100, 0, {1, 0.5, 40, 0}},
      {"top", 0, 50, {0.5, 0, 0, -20}},
      {"up", 0, -50, {0.5, 0, 0, -20}},
      {"bottom", 0, -5, {0.5, 1, 0, 3}},
      {"down", 0, 5, {0.5, 1, 0, 3}},
      {"horizontal", -100, 0, {0, 0.5, -40, 0}},
      {"horizontal", 0, 0, {0, 0.5, 3, 0}},  // the left edge, but running right
      {"vertical", 0, 100, {0.5, 1, 0, 40}},
      {"vertical", 7, -100, {0.5, 0, 0, -40}},
      {"compass", 10, 100, {0.5, 1, 0, 40}},
      {"compass", 100, -100, {1, 0.5, 40, 0}},
      {"straight", 5, -5, {1, 0, 0, 0}},
      {"straight", 0, 0, {0.5, 0.5, 0, 0}},
      {"right center", 100, 0, {0.5, 0.5, 40, 0}},
      {"compass center", 0, -10, {0.5, 0.5, 0, -4}},
      {"diagonal", -1, 0, {0, 0.5, 0, 0}},  // unknown: as "straight"
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.word << " " << r.dx << "," << r.dy);
    const auto p = curve.place(r.word, r.dx, r.dy);
    EXPECT_DOUBLE_EQ(r.want.anchor_x, p.anchor_x);
    EXPECT_DOUBLE_EQ(r.want.anchor_y, p.anchor_y);
    EXPECT_DOUBLE_EQ(r.want.offset_x, p.offset_x);
    EXPECT_DOUBLE_EQ(r.want.offset_y, p.offset_y);
  }
  // The table holds twelve of the known words; these six make up the eighteen that size() reports.
  for (const char* w : {"left center", "top center", "bottom center", "horizontal center", "vertical center",
                        "straight center"})
    EXPECT_TRUE(curve.knows(w)) << w;
}

class graphic_segment_test : public fixture_t {
protected:
  // The settings outlive a test, so the fixture keeps a copy and puts it back; otherwise one
  // test's shape would carry over into the next.
  graphic_segment_test() : saved_(doc::wire_settings()) {}
  ~graphic_segment_test() override { doc::wire_settings() = saved_; }

  void use(bool straight, int offset = 0) {
    doc::wire_settings().straight_wires = straight;
    doc::wire_settings().straight_wire_offset = offset;
  }
  // Brings the manager up to date before the lookup, so that a wire added after the manager was
  // made is found. The tests use the result without a null check.
  doc::graphic_segment_t* segment(recording_manager_t& m, odb3::instance_t* s) {
    m.rebuild_if_needed();
    doc::graphic_t* g = m.find_graphic(s);
    return g ? g->as_segment() : nullptr;
  }
  // A wire along y = 5 from x 10 to 100, between two ports.
  odb3::instance_t* level_wire(const std::string& cls = "wire") {
    return wire(add("port", page, 0, 0, 10, 10), add("port", page, 100, 0, 110, 10), cls);
  }

private:
  doc::wire_settings_t saved_;
};

TEST_F(graphic_segment_test, curves_leave_their_ends_by_the_direction_words) {
  use(false);
  recording_manager_t m(&db, page);
  odb3::instance_t* far = level_wire();
  // The ports' middles are 100 apart, so the inner points lie 0.4 * 100 = 40 from the ends, at 50
  // and 60. In the near pair the middles are 5 apart, 0.4 * 5 = 2 is below the least offset of 3,
  // and the inner points 13 and 2 pass each other.
  EXPECT_EQ((ox::gdi::point_list_t{{10, 5}, {50, 5}, {60, 5}, {100, 5}}), segment(m, far)->points);
  odb3::instance_t* near = wire(add("port", page, 0, 50, 10, 60), add("port", page, 5, 50, 15, 60));
  EXPECT_EQ((ox::gdi::point_list_t{{10, 55}, {13, 55}, {2, 55}, {5, 55}}), segment(m, near)->points);
  EXPECT_EQ((doc::rectd_t{7, 2, 103, 8}), m.find_graphic(far)->bounds);
}

TEST_F(graphic_segment_test, straight_wires_without_offset_are_one_leg) {
  use(true, 0);
  recording_manager_t m(&db, page);
  EXPECT_EQ((ox::gdi::point_list_t{{10, 5}, {10, 5}, {100, 5}, {100, 5}}), segment(m, level_wire())->points);
  use(true, 16);
  // The graphic was built with offset 0, so it is built again; the inner points then move to 10 +
  // 16 = 26 and 100 - 16 = 84.
  m.rebuild();
  EXPECT_EQ((ox::gdi::point_list_t{{10, 5}, {26, 5}, {84, 5}, {100, 5}}), m.draw_list().back()->as_segment()->points);
}

TEST_F(graphic_segment_test, an_end_without_graphic_keeps_its_place_in_the_document) {
  odb3::instance_t* holder = add("device", page, 200, 100, 300, 200);
  set(holder, "layers", odb3::value_t("off"));
  // The port's place is relative to its holder: 200,100 plus a box of 0,0 to 10,10 puts the middle
  // of its left edge at 200,105, where the wire must end.
  odb3::instance_t* far = add("port", holder, 0, 0, 10, 10);
  odb3::instance_t* s = wire(add("port", page, 0, 100, 10, 110), far);
  use(true, 0);
  recording_manager_t m(&db, page);
  m.hidden = {"off"};
  EXPECT_EQ((ox::gdi::point_list_t{{10, 105}, {10, 105}, {200, 105}, {200, 105}}), segment(m, s)->points);
}

TEST_F(graphic_segment_test, hits_lie_within_half_the_width_and_never_at_the_ends) {
  struct row_t {
    bool straight;
    const char* cls;
    double x, y;
    bool hit;
  };
  // The wire runs along y 5, so the rows bracket its half width: between 0.9 and 1.1 for a
  // straight wire, between 3.9 and 4.5 for a thick one. Near an end even a point on the line
  // misses: 98 is 2 from the end at 100 and fails, 96.9 is 3.1 away and counts.
  const row_t rows[] = {
      {false, "wire", 55, 5.9, true},        {false, "wire", 55, 6.5, false},
      {false, "thick_wire", 55, 8.9, true},  {false, "thick_wire", 55, 9.5, false},
      {true, "wire", 55, 5.9, true},         {true, "wire", 55, 6.1, false},
      {true, "thick_wire", 55, 8.9, true},   {true, "thick_wire", 55, 9.5, false},
      {false, "wire", 11, 5, false},         {true, "thick_wire", 98, 5, false},
      {true, "thick_wire", 96.9, 5, true},   {false, "wire", 55, 200, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.straight ? "straight " : "curve ") << r.cls << " " << r.x << "," << r.y);
    use(r.straight);
    odb3::instance_t* s = level_wire(r.cls);
    recording_manager_t m(&db, page);
    EXPECT_EQ(r.hit, segment(m, s)->hit_test({r.x, r.y}));
  }
}

TEST_F(graphic_segment_test, rectangles_meet_the_wire_not_just_its_bounds) {
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight);
    use(straight);
    recording_manager_t m(&db, page);
    // The bounds run from 7,2 to 103,8, so the third rectangle lies wholly within them and a test
    // of bounds alone would accept it.
    doc::graphic_segment_t* g = segment(m, level_wire());
    EXPECT_TRUE(g->intersects({0, 0, 200, 200}));    // holds the bounds
    EXPECT_TRUE(g->intersects({50, 4, 60, 6}));      // across the wire
    EXPECT_FALSE(g->intersects({50, 6, 60, 8}));     // inside the bounds, off the wire
    EXPECT_FALSE(g->intersects({103, 0, 120, 10}));  // touches the bounds only
  }
}

TEST_F(graphic_segment_test, end_and_shape_changes_rebuild_and_others_repaint) {
  odb3::instance_t* s = level_wire("thick_wire");
  odb3::instance_t* end = s->get_instance("first");
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  set(s, "attention", odb3::value_t(true));
  EXPECT_FALSE(m.is_stale());
  set(s, "width", odb3::value_t(2));
  EXPECT_TRUE(m.is_stale());
  m.rebuild_if_needed();
  EXPECT_DOUBLE_EQ(1.0, m.find_graphic(s)->as_segment()->half_width);
  set(end, "direction", odb3::value_t("top"));
  // The change was made to the port, not to the wire, so the manager has to follow a wire's ends
  // as well.
  EXPECT_TRUE(m.is_stale());
}

}  // namespace
}  // namespace doc_test
