// The waypoint tool through scripted drags on a wire between two points: the 5-unit threshold,
// the split in one step, the feedback lines, cancelling, and a refused split leaving no step.
#include <filesystem>

#include "app/settings.h"
#include "doc/connection_domain.h"
#include "doc/tool_composite.h"
#include "ox/files.h"
#include "doc/tool_waypoint.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// Drags a wire between two end points with the waypoint tool and checks that the release splits it
// with a bend. The tool's public state shows the phases: a press on the wire sets dragging and
// segment, a move past the threshold sets moved and fills the feedback lines, and a release or
// cancel clears the drag. The result is read back from the database as a text of joined names,
// together with the undo state.
class waypoint_test : public tool_fixture_t {
protected:
  waypoint_test() {
    for (const char* name : {"audio", "video"}) {
      auto d = std::make_shared<doc::connection_domain_t>();
      d->name = name;
      d->segment_class_name = "wire";
      d->waypoint_class_name = "bend";
      d->waypoint_width = 10;
      d->waypoint_height = 10;
      doc::connection_domain_registry()[name] = d;
    }
    // Each point is 10 by 10, so the centres are 15,55 and 205,55. The wire runs along y 55, where
    // the tests press it at x 110.
    a = point("a", 10, 50, "right");
    b = point("b", 200, 50, "left");
    w = wire(a, b);
    db.flush_undo();
  }
  // The registry is shared by the whole process, so domains left in it would reach the tests that
  // run later.
  ~waypoint_test() override { doc::connection_domain_registry().clear(); }

  odb3::instance_t* point(const std::string& name, int x, int y, const std::string& direction,
                          const std::string& domain = "audio") {
    op_t op(db);
    odb3::instance_t* p = make("jack", page, x, y, x + 10, y + 10);
    p->set("domain", odb3::value_t(domain));
    p->set("direction", odb3::value_t(direction));
    p->set("flags", odb3::value_t("move"));
    // Names are kept beside the database, keyed by instance, for wires() to print.
    names[p] = name;
    return p;
  }
  // "a-b" for every segment by creation, waypoints as their class.
  std::string wires() {
    std::string out;
    odb3::instance_list_t all = db.find_all("segment_base");
    std::sort(all.begin(), all.end(), odb3::instance_order_t());
    // Looks before it indexes, since indexing a missing key would add an empty name. A bend is not
    // in the map and prints as its class.
    auto name = [&](odb3::instance_t* e) { return names.count(e) ? names[e] : e->get_class_name(); };
    for (odb3::instance_t* s : all)
      out += (out.empty() ? "" : " ") + name(s->get_instance("first")) + "-" + name(s->get_instance("second"));
    return out;
  }
  // Null when the current tool is of another type. The tests use the result unchecked, so it suits
  // only viewers opened with "waypoint".
  doc::tool_waypoint_t* tool(doc::viewer_t* v) { return dynamic_cast<doc::tool_waypoint_t*>(v->current_tool()); }

  std::map<odb3::instance_t*, std::string> names;
  odb3::instance_t *a = nullptr, *b = nullptr, *w = nullptr;
};

TEST_F(waypoint_test, a_drag_past_five_units_splits_the_wire_at_the_release_in_one_step) {
  doc::viewer_t* v = open_with("waypoint");
  const std::string before = dump();
  down(v, 110, 55);
  ASSERT_TRUE(tool(v)->dragging);
  EXPECT_EQ(tool(v)->segment, w);
  move(v, 110, 120);
  // one line from the centre of each end to the mouse
  EXPECT_EQ(tool(v)->lines, (std::vector<doc::tool_waypoint_t::line_t>{{{15, 55}, {110, 120}}, {{205, 55}, {110, 120}}}));
  up(v, 110, 120);
  EXPECT_TRUE(tool(v)->lines.empty());
  EXPECT_FALSE(tool(v)->dragging);
  EXPECT_EQ(wires(), "a-bend bend-b");
  odb3::instance_t* bend = db.find_all("waypoint_base").front();
  // The text gives the last unit inside the box: 110 - 5 is 105, and 105 + 10 - 1 is 114.
  EXPECT_EQ(rect_of(bend), "105,115,114,124");  // centred on the release
  expect_one_step(before, "Add Waypoint");
}

TEST_F(waypoint_test, five_units_or_less_add_nothing) {
  const struct {
    int x, y;
    bool adds;
  } cases[] = {{113, 59, false},   // 5 units
               {115, 58, false},   // 5.83 truncated to 5
               {116, 55, true}};   // 6 units
  for (const auto& k : cases) {
    doc::viewer_t* v = open_with("waypoint");
    down(v, 110, 55);
    move(v, k.x, k.y);
    EXPECT_EQ(tool(v)->moved, k.adds) << k.x << "," << k.y;
    EXPECT_EQ(tool(v)->lines.empty(), !k.adds);
    up(v, k.x, k.y);
    EXPECT_EQ(db.can_undo(), k.adds) << k.x << "," << k.y;
    // Restores the unsplit wire, so that a case placed after one that adds still finds it under
    // the press.
    if (k.adds) db.undo();
    DestroyWindow(v->hwnd());
  }
}

TEST_F(waypoint_test, presses_off_a_wire_and_cancels_change_nothing) {
  doc::viewer_t* v = open_with("waypoint");
  const std::string before = dump();
  down(v, 110, 150);  // empty page
  EXPECT_FALSE(tool(v)->dragging);
  // This is the centre of point a, where the wire also ends; the point must win over the segment.
  down(v, 15, 55);  // an end point, not a segment
  EXPECT_FALSE(tool(v)->dragging);
  move(v, 60, 150);
  up(v, 60, 150);

  down(v, 110, 55);
  move(v, 110, 120);
  SendMessageA(v->hwnd(), WM_CHAR, 27, 0);  // the viewer cancels the drag
  EXPECT_FALSE(tool(v)->dragging);
  EXPECT_EQ(tool(v)->segment, nullptr);
  EXPECT_TRUE(tool(v)->lines.empty());
  // The button is still down after the cancel, so its release must not add the waypoint after all.
  up(v, 110, 120);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(waypoint_test, a_refused_split_leaves_no_undo_step) {
  odb3::instance_t* c = point("c", 10, 150, "right", "audio");
  // The ends belong to different domains, and that is why the split is refused.
  odb3::instance_t* d = point("d", 200, 150, "left", "video");
  wire(c, d);
  db.flush_undo();
  doc::viewer_t* v = open_with("waypoint");
  const std::string before = dump();
  down(v, 110, 155);
  // The drag itself starts as usual; the refusal comes only at the release.
  ASSERT_TRUE(tool(v)->dragging);
  // Moves 65 units, well past the threshold, so a short drag cannot be the reason that nothing is
  // added.
  move(v, 110, 220);
  up(v, 110, 220);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(waypoint_test, the_shipped_edit_tool_adds_waypoints_by_dragging_wires) {
  ASSERT_EQ(load_shipped_edit(), "");
  doc::viewer_t* v = open_with("edit");
  const std::string before = dump();
  // The same drag as in the first test, so the wires and the undo step must come out the same
  // through the shipped tool.
  drag(v, 110, 55, 110, 120);
  EXPECT_EQ(wires(), "a-bend bend-b");
  expect_one_step(before, "Add Waypoint");
}

}  // namespace
}  // namespace doc_test
