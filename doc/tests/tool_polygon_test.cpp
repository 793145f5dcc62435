// The polygon tool and the polyganizer on objects with stored outlines: vertex drags, ctrl-click
// insertion and deletion, storage in chunks of eight, broken stored polygons, write failures, the
// context menu and Escape returning to the remembered tool.
#include <cmath>

#include "app/settings.h"
#include "cmd/item.h"
#include "command_bench.h"
#include "doc/tool_polygon.h"
#include "odb3/class.h"
#include "odb3/monitor.h"
#include "ox/exception.h"
#include "plat/wnd_system.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// Scripted mouse and key messages drive the polygon tool on boxes whose outlines are stored as
// polygon instances of up to eight fractional points. The fixture builds such objects and turns
// the tool's vertices and the stored instances into short strings, which the tests compare
// together with bounds, selection and undo state. A test opens a viewer, makes the tool current
// and starts editing with a press inside an object or through the polyganizer; drags and
// ctrl-clicks come after that. The current tool and the remembered return tool live outside the
// fixture, so each test starts by setting the first and ends by clearing the second.
struct state_item_t : cmd::item_t {
  state_item_t() : cmd::item_t("", "", {}) {}
  void enable(bool e) override { enabled = e; }
  bool enabled = false;
};

class polygon_test : public tool_fixture_t {
protected:
  // A snap of 1 leaves whole coordinates as they are, so expected positions can be read straight
  // off the mouse points. A test that needs real snapping overrides it before opening its viewer.
  polygon_test() {
    doc::toolbox()["polygon"] = "polygon";
    doc::toolbox()["select"] = "select";
    doc::set_current_tool("select");
    app::preferences.section("graphics").set_int("snap", 1);
  }
  // The name is reached without a tool object and outlives the fixture; left set, it would hand
  // one test's way back to the next.
  ~polygon_test() override { doc::tool_polygon_t::return_tool_name().clear(); }

  // A box whose outline is the fractions of the rectangle (right and bottom exclusive), stored in
  // chunks of up to eight as given.
  odb3::instance_t* shape(const std::string& name, int l, int t, int r, int b,
                          const std::vector<std::vector<std::pair<double, double>>>& chunks, odb3::instance_t* parent = nullptr) {
    // The stored right and bottom are inclusive, hence the minus one: a square of 100 at 100 is
    // stored as 100 to 199. The child path passes no name to add, so the name is set afterwards.
    odb3::instance_t* o = parent ? add("box", parent, l, t, r - 1, b - 1) : item(name, l, t, r - 1, b - 1);
    if (parent) set(o, "name", odb3::value_t(name));
    op_t op(db);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      odb3::instance_t* p = db.create_instance("polygon");
      p->set("parent", odb3::value_t(o));
      p->set("index", odb3::value_t(std::int32_t(k)));
      // The count is the chunk's own size even above eight, while the loop below writes at most
      // eight points. An empty chunk still gets its instance, with count 0.
      p->set("num_points", odb3::value_t(std::int32_t(chunks[k].size())));
      for (std::size_t j = 0; j < chunks[k].size() && j < 8; ++j) {
        p->set("x" + std::to_string(j), odb3::value_t(chunks[k][j].first));
        p->set("y" + std::to_string(j), odb3::value_t(chunks[k][j].second));
      }
      p->insert();
    }
    return o;
  }
  odb3::instance_t* square(const std::string& name, int l, int t, int size) {
    // The corners run from top left over top right and bottom right to bottom left; tests rely on
    // this when they name a vertex by index, as with vertex 1 at the top right.
    return shape(name, l, t, l + size, t + size, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  }

  doc::viewer_t* open_polygon() {
    doc::viewer_t* v = open(400, 300);
    doc::set_current_tool("polygon");
    return v;
  }
  // The result is null once the viewer's tool is gone. The helpers dereference it unchecked, so
  // the polygon tool must be current in the viewer before they are called.
  static doc::tool_polygon_t* tool(doc::viewer_t* v) { return doc::tool_polygon_t::of_viewer(v); }
  static std::string vertices(doc::viewer_t* v) {
    std::string out;
    for (const doc::vertex_t& p : tool(v)->vertices)
      out += (out.empty() ? "" : " ") + std::to_string(p.x) + "," + std::to_string(p.y);
    return out;
  }
  // Each stored polygon by index: "index:count x,y ..." with the fractions.
  odb3::instance_list_t polygons(odb3::instance_t* o) {
    odb3::instance_list_t found;
    db.get_table("polygon")->find_equal_to("parent", found, odb3::value_t(o));
    // Sorting by index makes the text independent of the order in which the table returns its
    // matches.
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->get_int("index") < b->get_int("index"); });
    return found;
  }
  std::string stored(odb3::instance_t* o) {
    std::string out;
    for (odb3::instance_t* p : polygons(o)) {
      out += (out.empty() ? "" : " | ") + std::to_string(p->get_int("index")) + ":" + std::to_string(p->get_int("num_points"));
      // The loop follows num_points without a cap of eight, so use it on instances with valid
      // counts: a count of 12 would ask for x8, which the class does not have. For doubtful data
      // use counts, which reads no points.
      for (int j = 0; j < p->get_int("num_points"); ++j) {
        char text[64];
        // Six significant digits hide rounding in the last bits: 19/119 prints as 0.159664.
        std::snprintf(text, sizeof text, " %g,%g", p->get_double("x" + std::to_string(j)), p->get_double("y" + std::to_string(j)));
        out += text;
      }
    }
    return out;
  }
  // "index:count" of each stored polygon.
  std::string counts(odb3::instance_t* o) {
    std::string out;
    for (odb3::instance_t* p : polygons(o))
      out += (out.empty() ? "" : " ") + std::to_string(p->get_int("index")) + ":" + std::to_string(p->get_int("num_points"));
    return out;
  }
  static void ctrl_click(doc::viewer_t* v, int x, int y) {
    down(v, x, y, ctrl);
    up(v, x, y, ctrl);
  }
};

TEST_F(polygon_test, dragging_a_vertex_stores_the_outline_in_one_step_and_the_graphic_follows) {
  app::preferences.section("graphics").set_int("snap", 3);
  odb3::instance_t* s = square("s", 100, 100, 100);
  db.flush_undo();
  doc::viewer_t* v = open_polygon();
  // Both texts are taken before the drag: dump for expect_one_step, the flat one for the
  // comparison after the undo.
  const std::string before = dump(), flat_before = flat_dump(db, kit.folder());
  down(v, 150, 150);  // inside: editing starts, no vertex under the mouse
  EXPECT_EQ(vertices(v), "100,100 200,100 200,200 100,200");
  EXPECT_FALSE(tool(v)->moving);
  up(v, 150, 150);
  // Press and release inside the outline start editing but store nothing, so the drag below is the
  // first undo step.
  EXPECT_FALSE(db.can_undo());

  down(v, 202, 97);  // beside vertex 1: grabbed with its offset (-2, 3) + 0.5, truncated
  EXPECT_TRUE(tool(v)->moving);
  EXPECT_EQ(tool(v)->active, 1);
  move(v, 242, 83);  // (241, 86) snapped to 3
  EXPECT_EQ(tool(v)->vertices[1], (doc::vertex_t{240, 87}));
  // The release point counts, not the last move: 77 plus the offset 3 is 80, which snaps to 81, so
  // the top is stored as 81 and not 87.
  up(v, 242, 77);
  EXPECT_FALSE(tool(v)->moving);
  // Bounds 100..240 by 81..200, stored less one on the right and bottom; fractions of the full.
  EXPECT_EQ(rect_of(s), "100,81,239,199");
  // The bounds are 140 wide and 119 high. Vertex 0 lies 19 below the top, 19/119 = 0.159664, and
  // vertex 2 lies 100 from the left, 100/140 = 0.714286.
  EXPECT_EQ(stored(s), "0:4 0,0.159664 1,0 0.714286,1 0,1");
  const std::string flat_after = flat_dump(db, kit.folder());
  // The edit has to be applied again when this returns, because the undo that follows is expected
  // to lead back to the state before the drag.
  expect_one_step(before, "edit polygon");
  // the polygons too, byte for byte
  db.undo();
  EXPECT_EQ(flat_dump(db, kit.folder()), flat_before);
  db.redo();
  EXPECT_EQ(flat_dump(db, kit.folder()), flat_after);
  // The rebuild comes before the lookup so that the outline read below belongs to the redone data.
  v->rebuild_if_needed();
  std::string outline;
  for (const auto& p : v->find_graphic(s)->as_object()->outline) outline += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
  EXPECT_EQ(outline, "100,100 240,81 200,200 100,200 ");
}

TEST_F(polygon_test, ctrl_clicks_insert_on_the_nearest_edge_and_delete_down_to_three) {
  odb3::instance_t* s = square("s", 100, 100, 100);
  db.flush_undo();
  doc::viewer_t* v = open_polygon();
  down(v, 150, 150);
  up(v, 150, 150);
  const struct {
    int x, y;
    const char* after;
    bool beep;
  } steps[] = {
      {150, 96, "100,100 150,96 200,100 200,200 100,200", false},           // top edge: after vertex 0
      {93, 150, "93,150 100,100 150,96 200,100 200,200 100,200", false},    // last to first: at the front
      {151, 97, "93,150 100,100 200,100 200,200 100,200", false},           // on a vertex: deleted
      {95, 150, "100,100 200,100 200,200 100,200", false},
      {200, 200, "100,100 200,100 100,200", false},
      {100, 100, "100,100 200,100 100,200", true},                          // a triangle stays
  };
  // The steps build on each other: every row starts from the outline the row before it left, so
  // reordering them changes the expected texts.
  for (const auto& k : steps) {
    // The beep counter keeps growing, so it is read before each click and just the increase is
    // judged.
    const unsigned beeps = plat::wnd::beep_count();
    ctrl_click(v, k.x, k.y);
    v->rebuild_if_needed();
    // the graphic's outline is what the tool reloads
    tool(v)->draw_feedback();
    EXPECT_EQ(vertices(v), k.after) << k.x << "," << k.y;
    EXPECT_EQ(plat::wnd::beep_count() > beeps, k.beep) << k.x << "," << k.y;
  }
  EXPECT_EQ(db.get_undo_description(), "edit polygon");
  // The remaining corners 100,100 and 200,100 and 100,200 span bounds of 100 by 100, which gives
  // the fractions 0,0 and 1,0 and 0,1.
  EXPECT_EQ(stored(s), "0:3 0,0 1,0 0,1");
}

TEST_F(polygon_test, ten_vertices_are_stored_as_eight_and_two_with_the_reduced_bounds) {
  odb3::instance_t* s = square("s", 0, 0, 10);
  doc::viewer_t* v = open_polygon();
  // The click makes the square the object being edited; write_polygon then stores the replaced
  // vertex list on it.
  down(v, 5, 5);
  up(v, 5, 5);
  tool(v)->vertices = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {40, 10}, {40, 20}, {30, 20}, {20, 20}, {0, 20}};
  tool(v)->write_polygon();
  // The bounds are 40 by 20, so x 10 becomes 0.25 and y 10 becomes 0.5. Points nine and ten, 20,20
  // and 0,20, open the second chunk.
  EXPECT_EQ(stored(s), "0:8 0,0 0.25,0 0.5,0 0.75,0 1,0 1,0.5 1,1 0.75,1 | 1:2 0.5,1 0,1");
  EXPECT_EQ(rect_of(s), "0,0,39,19");

  // All on one vertical line: the zero width gives fraction 0, not NaN.
  tool(v)->draw_feedback();
  tool(v)->vertices = {{5, 0}, {5, 10}, {5, 20}};
  tool(v)->write_polygon();
  // The shorter outline also has to remove chunk 1 of the previous write, or it would show up here
  // after the bar.
  EXPECT_EQ(stored(s), "0:3 0,0 0,0.5 0,1");
  // With left and right both at 5, the inclusive right is 5 - 1 = 4, one below the left.
  EXPECT_EQ(rect_of(s), "5,0,4,19");
}

TEST_F(polygon_test, a_click_beside_a_vertex_of_another_object_switches_to_it) {
  square("a", 100, 100, 50);
  odb3::instance_t* b = square("b", 250, 100, 50);
  doc::viewer_t* v = open_polygon();
  down(v, 120, 120);
  up(v, 120, 120);
  EXPECT_EQ(vertices(v), "100,100 150,100 150,150 100,150");
  // One press does three things here: it moves editing to the other square, selects it and grabs
  // its vertex 0, two units away from the mouse.
  down(v, 252, 102);
  EXPECT_EQ(vertices(v), "250,100 300,100 300,150 250,150");
  EXPECT_TRUE(tool(v)->moving);
  EXPECT_EQ(tool(v)->active, 0);
  EXPECT_EQ(selected(v), "b");
  up(v, 252, 102);
  // Without a move in between, the release must not pull the vertex to the mouse at 252,102.
  EXPECT_EQ(rect_of(b), "250,100,299,149");  // dropped where it was
  // A click on the empty page is not the tool's.
  tool(v)->moving = false;
  const LRESULT before = db.can_undo();
  down(v, 20, 250);
  EXPECT_EQ(db.can_undo(), bool(before));
  EXPECT_EQ(selected(v), "b");
}

TEST_F(polygon_test, broken_stored_polygons_are_edited_without_harm) {
  // counts outside 1 to 8, a missing chunk, an index past the chunks
  odb3::instance_t* s = shape("s", 100, 100, 200, 200,
                              {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, {{0.5, 0.5}}});
  {
    // The damage is done after shape, which writes true counts. Chunk 1 now claims -3 points and
    // adds none; chunk 2 claims 12 although x0 and y0 are all that was set.
    op_t op(db);
    odb3::instance_list_t found;
    db.get_table("polygon")->find_equal_to("parent", found, odb3::value_t(s));
    for (odb3::instance_t* p : found) {
      if (p->get_int("index") == 1) p->set("num_points", odb3::value_t(-3));
      if (p->get_int("index") == 2) p->set("num_points", odb3::value_t(12));
    }
  }
  odb3::instance_t* t = shape("t", 250, 100, 300, 150, {{{0, 0}, {1, 0}, {1, 1}}, {{0, 1}}});
  {
    // This outline has two chunks, so index 5 lies past the end and the point 0,1 is lost to the
    // edit.
    op_t op(db);
    odb3::instance_list_t found;
    db.get_table("polygon")->find_equal_to("parent", found, odb3::value_t(t));
    for (odb3::instance_t* p : found)
      if (p->get_int("index") == 1) p->set("index", odb3::value_t(5));  // chunk 1 missing
  }
  db.flush_undo();
  const std::string console = console_of([&] {
    doc::viewer_t* v = open_polygon();
    down(v, 150, 150);
    up(v, 150, 150);
    ctrl_click(v, 150, 95);
    down(v, 270, 120);
    up(v, 270, 120);
    ctrl_click(v, 275, 95);
  });
  EXPECT_NE(console.find("'x8' does not exist"), std::string::npos) << console;
  // 4 + the eight read of the chunk claiming 12 + the new vertex, stored cleanly
  EXPECT_EQ(counts(s), "0:8 1:5");
  // the chunk past the end is left out: a triangle plus the new vertex
  EXPECT_EQ(stored(t), "0:4 0,0.0909091 0.5,0 1,0.0909091 1,1");
}

TEST_F(polygon_test, the_outline_goes_to_the_object_edited_whatever_is_selected_now) {
  odb3::instance_t* s = square("s", 100, 100, 100);
  odb3::instance_t* other = square("other", 250, 100, 50);
  odb3::instance_t* j1 = add("jack", page, 10, 250, 20, 260);
  odb3::instance_t* j2 = add("jack", page, 300, 250, 310, 260);
  odb3::instance_t* w = wire(j1, j2);
  db.flush_undo();
  doc::viewer_t* v = open_polygon();
  down(v, 150, 150);
  up(v, 150, 150);
  const std::string other_before = stored(other) + " " + rect_of(other);
  // The selection moves on (another object, then a wire) while the square is edited: each
  // ctrl-click adds a vertex on the square's top edge.
  const std::pair<odb3::instance_t*, int> steps[] = {{other, 130}, {w, 170}};
  for (const auto& [selected, x] : steps) {
    // The qualified name calls the graphic_manager_t version directly, without virtual dispatch.
    v->graphic_manager_t::deselect_all();
    v->rebuild_if_needed();
    ASSERT_NE(v->find_graphic(selected), nullptr);
    v->find_graphic(selected)->select();
    // The point lies five above the square's top edge. The second click, at x 170, falls on the
    // edge from 130,95 to 200,100 and so goes in after the first new vertex.
    ctrl_click(v, x, 95);
  }
  EXPECT_EQ(vertices(v), "100,100 130,95 170,95 200,100 200,200 100,200");
  EXPECT_EQ(counts(s), "0:6");
  EXPECT_EQ(rect_of(s), "100,95,199,199");
  EXPECT_EQ(stored(other) + " " + rect_of(other), other_before);
}

// The next insertion of a polygon fails, once armed (the rollback puts the old ones back).
class refuse_polygons_t : public odb3::handles_instance_change_notifications_t {
public:
  void instance_inserted(odb3::instance_t*) override {
    if (!armed) return;
    // Disarm before throwing: the rollback inserts the old polygons again, and a monitor still
    // armed would refuse those too.
    armed = false;
    throw ox::exception_t("polygon refused");
  }
  void instance_removed(odb3::instance_t*) override {}
  void instance_changed(odb3::instance_t*, const std::string&, const odb3::value_t&, const odb3::value_t&,
                        std::uint32_t) override {}
  void dump(odb3::text_lines_t& lines) override { lines.push_back("refuse_polygons_t"); }
  bool armed = false;
};

TEST_F(polygon_test, a_failing_write_aborts_and_reports) {
  auto owned = std::make_unique<refuse_polygons_t>();
  // The reference is taken before ownership moves to the class and is the test's handle for arming
  // the monitor later.
  refuse_polygons_t& refuse = *owned;
  square("s", 100, 100, 100);
  db.get_class("polygon")->adopt_monitor(std::move(owned));
  db.flush_undo();
  doc::viewer_t* v = open_polygon();
  down(v, 150, 150);
  up(v, 150, 150);
  const std::string before = dump();
  // Armed after the click that starts editing, so the ctrl-click's write is what fails.
  refuse.armed = true;
  const std::string console = console_of([&] { ctrl_click(v, 150, 95); });
  EXPECT_EQ(console, "polygon push error : polygon refused\n");
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(polygon_test, the_polyganizer_enters_editing_and_escape_or_the_menu_return) {
  odb3::instance_t* s = square("s", 100, 100, 100);
  item("plain", 250, 20, 300, 60);
  odb3::instance_t* grp = item("grp", 250, 100, 350, 200);
  shape("inner", 10, 10, 30, 30, {{{0, 0}, {1, 0}, {0, 1}}}, grp);
  doc::viewer_t* v = open(400, 300);
  doc::command_t* polyganizer = doc::get_command_map().at("polyganizer").get();
  auto enabled_for = [&](std::vector<const char*> names) {
    v->graphic_manager_t::deselect_all();
    v->rebuild_if_needed();
    // Names are looked up over all object_base instances; has_member skips classes without a name,
    // for which get_string would have nothing to read.
    for (const char* n : names)
      for (odb3::instance_t* i : db.find_all("object_base"))
        if (i->has_member("name") && i->get_string("name") == n) v->find_graphic(i)->select();
    state_item_t item;
    // Starting from true means that a false result can come from update alone.
    item.enabled = true;
    polyganizer->update(item, v);
    return item.enabled;
  };
  EXPECT_FALSE(enabled_for({}));
  EXPECT_FALSE(enabled_for({"plain"}));
  EXPECT_FALSE(enabled_for({"inner"}));  // not a top-level object of the page
  EXPECT_FALSE(enabled_for({"s", "plain"}));
  EXPECT_TRUE(enabled_for({"s"}));

  state_item_t item;
  EXPECT_TRUE(polyganizer->execute(item, v));
  EXPECT_EQ(doc::current_tool_name(), "polygon");
  EXPECT_EQ(doc::tool_polygon_t::return_tool_name(), "select");
  EXPECT_EQ(vertices(v), "100,100 200,100 200,200 100,200");
  key(v, VK_ESCAPE);
  EXPECT_EQ(doc::current_tool_name(), "select");
  EXPECT_TRUE(tool(v)->vertices.empty());

  polyganizer->execute(item, v);
  // Remembering the current tool again would store "polygon" as the way back, and leaving would
  // then lead nowhere.
  polyganizer->execute(item, v);  // again while editing: the way back stays
  EXPECT_EQ(doc::tool_polygon_t::return_tool_name(), "select");
  kit.expect_modal("popup_menu", "", "^Exit Polygon Edit$", plat::wnd::modal_answer_t{0, "", nullptr});
  send(v, WM_RBUTTONDOWN, 300, 250, MK_RBUTTON);
  EXPECT_EQ(doc::current_tool_name(), "polygon");  // dismissed
  // The first menu was answered with 0 and changed nothing; answer 1 picks the exit entry. The
  // point 300,250 lies on the empty page, so the menu does not depend on hitting the object.
  kit.expect_modal("popup_menu", "", "", plat::wnd::modal_answer_t{1, "", nullptr});
  send(v, WM_RBUTTONDOWN, 300, 250, MK_RBUTTON);
  EXPECT_EQ(doc::current_tool_name(), "select");
  EXPECT_TRUE(kit.unused_answers().empty());
  (void)s;
}

TEST_F(polygon_test, a_destroyed_tool_leaves_the_viewer_map) {
  doc::viewer_t* v = open_polygon();
  ASSERT_NE(tool(v), nullptr);
  EXPECT_EQ(tool(v)->viewer, v);
  DestroyWindow(v->hwnd());
  // Window objects are deleted here and not in DestroyWindow. From then on v serves as a lookup
  // value and must not be dereferenced.
  win::delete_condemned();
  EXPECT_EQ(doc::tool_polygon_t::of_viewer(v), nullptr);
}

}  // namespace
}  // namespace doc_test
