// The wire tool through scripted drags on a page of ports: the start threshold, pairing down a
// column, refusals, gangs, moves, devices, the right-click stack, and the direction tables.
#include "doc/connection.h"
#include "doc/connection_domain.h"
#include "doc/tool_composite.h"
#include "doc/tool_wire.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "plat/cursor.h"
#include "tool_fixture.h"

#include <filesystem>

namespace doc_test {
namespace {

TEST(wire_directions, texts_give_masks_and_opposites_swap_single_directions) {
  odb3::context_t db;
  doc::create_document_classes(&db);
  db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
  odb3::instance_t* p = db.create_instance("port");
  const struct {
    const char* text;
    std::int32_t mask;
  } cases[] = {{"left", 1},      {"right", 2},         {"up", 4},          {"down", 8},      {"top", 4},
               {"bottom", 8},    {"horizontal", 3},    {"vertical", 12},   {"compass", 15},  {"center left", 1},
               {" centerright ", 2}, {" left", 0},     {"Left", 0},        {"centercenter", 0}, {"", 0}};
  for (const auto& k : cases) {
    p->set("direction", odb3::value_t(k.text));
    EXPECT_EQ(doc::endpoint_direction(p), k.mask) << "'" << k.text << "'";
  }
  const std::int32_t opposite[16] = {0, 2, 1, 3, 8, 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 15};
  for (int m = 0; m < 16; ++m) EXPECT_EQ(doc::opposite_direction(m), opposite[m]) << m;
  EXPECT_EQ(doc::opposite_direction(-1), 0);
  delete p;
}

class wire_test : public tool_fixture_t {
protected:
  wire_test() {
    for (const char* name : {"audio", "video"}) {
      auto d = std::make_shared<doc::connection_domain_t>();
      d->name = name;
      d->segment_class_name = "wire";
      d->sympoint_class_name = "port";
      d->sympoint_width = 10;
      d->sympoint_height = 10;
      // With a proposal function the domain refuses to join points of one net.
      d->proposal_function = "@EVT:wire_test_propose";
      doc::connection_domain_registry()[name] = d;
    }
    db.get_class("jack")->add_member_string("name", "", 0);
    on_event("wire_test_propose", [](fun::event_t& e) {
      e.result = true;
      return true;
    });
    for (int k = 0; k < 3; ++k) {
      outs.push_back(point("o" + std::to_string(k + 1), 10, 10 + 30 * k, "right"));
      ins.push_back(point("i" + std::to_string(k + 1), 200, 10 + 30 * k, "left"));
    }
    db.flush_undo();
  }
  ~wire_test() override { doc::connection_domain_registry().clear(); }

  // A 10 x 10 plain end point of the domain at (x, y) under the parent (the page by default).
  odb3::instance_t* point(const std::string& name, int x, int y, const std::string& direction,
                          const std::string& domain = "audio", odb3::instance_t* parent = nullptr) {
    op_t op(db);
    odb3::instance_t* p = make("jack", parent ? parent : page, x, y, x + 10, y + 10);
    p->set("name", odb3::value_t(name));
    p->set("domain", odb3::value_t(domain));
    p->set("direction", odb3::value_t(direction));
    p->set("flags", odb3::value_t("move"));
    return p;
  }
  // "a-b" for every segment, by creation.
  std::string wires() {
    std::string out;
    odb3::instance_list_t all = db.find_all("segment_base");
    std::sort(all.begin(), all.end(), odb3::instance_order_t());
    for (odb3::instance_t* s : all) {
      if (!out.empty()) out += " ";
      out += s->get_instance("first")->get_string("name") + "-" + s->get_instance("second")->get_string("name");
    }
    return out;
  }
  void select_only(doc::viewer_t* v, const std::vector<odb3::instance_t*>& items) {
    v->graphic_manager_t::deselect_all();
    v->rebuild_if_needed();
    for (odb3::instance_t* i : items) v->find_graphic(i)->select();
  }
  doc::tool_wire_t* tool(doc::viewer_t* v) { return dynamic_cast<doc::tool_wire_t*>(v->current_tool()); }

  std::vector<odb3::instance_t*> outs, ins;
};

TEST_F(wire_test, five_units_keep_the_tool_waiting_and_a_release_there_changes_nothing) {
  doc::viewer_t* v = open_with("wire");
  down(v, 15, 15);
  move(v, 18, 19);  // 5 units
  EXPECT_FALSE(tool(v)->moved);
  up(v, 18, 19);
  EXPECT_FALSE(db.can_undo());
  down(v, 15, 15);
  move(v, 21, 15);  // 6 units
  EXPECT_TRUE(tool(v)->moved);
  EXPECT_EQ(tool(v)->lines.size(), 1u);  // the free end follows the mouse
  SendMessageA(v->hwnd(), WM_CHAR, 27, 0);
  EXPECT_FALSE(tool(v)->dragging);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(wire_test, one_start_onto_a_point_is_one_wire_in_one_step) {
  doc::viewer_t* v = open_with("wire");
  const std::string before = dump();
  down(v, 15, 15);
  move(v, 100, 15);
  move(v, 205, 15);
  ASSERT_EQ(tool(v)->lines.size(), 1u);
  EXPECT_EQ(tool(v)->lines[0], (doc::tool_wire_t::line_t{{15, 15}, {205, 15}}));
  up(v, 205, 15);
  EXPECT_EQ(wires(), "o1-i1");
  expect_one_step(before, "Wire");
}

TEST_F(wire_test, a_point_of_another_domain_is_refused_and_the_line_follows_the_mouse) {
  odb3::instance_t* other = point("v1", 200, 200, "left", "video");
  doc::viewer_t* v = open_with("wire");
  down(v, 15, 15);
  move(v, 100, 100);
  move(v, 205, 205);
  ASSERT_EQ(tool(v)->lines.size(), 1u);
  EXPECT_EQ(tool(v)->lines[0].second, (doc::pointd_t{205, 205}));
  up(v, 205, 205);
  EXPECT_EQ(wires(), "");
  (void)other;
}

TEST_F(wire_test, a_column_pairs_top_to_bottom_from_the_point_under_the_mouse) {
  doc::viewer_t* v = open_with("wire");
  const struct {
    std::vector<int> prewired;  // o(k+1)-i(k+1) already joined: one net, refused
    int target;                 // the input under the mouse at the release
    unsigned keys;
    std::string added;
  } cases[] = {
      {{}, 0, none, "o1-i1 o2-i2 o3-i3"},
      {{}, 1, none, "o1-i2 o2-i3"},          // the band runs downwards from the mouse
      {{0}, 0, none, ""},                    // the first start refused: nothing at all
      {{1}, 0, none, "o1-i1 o2-i3"},         // a later refusal only skips that target
      {{}, 1, shift, "o1-i2 o2-i2 o3-i2"},   // a gang onto the one target
  };
  for (const auto& k : cases) {
    {
      op_t op(db);
      for (odb3::instance_t* s : db.find_all("segment_base")) s->remove();
    }
    for (int w : k.prewired) wire(outs[w], ins[w]);
    const std::string existing = wires();
    db.flush_undo();
    select_only(v, outs);
    down(v, 15, 15);
    move(v, 100, 30, k.keys | MK_LBUTTON);
    move(v, 205, 15 + 30 * k.target, k.keys | MK_LBUTTON);
    up(v, 205, 15 + 30 * k.target, k.keys);
    EXPECT_EQ(wires(), existing.empty() ? k.added : k.added.empty() ? existing : existing + " " + k.added)
        << k.target << " " << k.keys;
  }
}

TEST_F(wire_test, ctrl_moves_the_starts_wires_onto_the_target) {
  wire(outs[0], ins[0]);
  db.flush_undo();
  doc::viewer_t* v = open_with("wire");
  down(v, 15, 15);
  move(v, 100, 50, ctrl | MK_LBUTTON);
  ASSERT_EQ(tool(v)->lines.size(), 1u);  // the wire's far end now follows the mouse
  EXPECT_EQ(tool(v)->lines[0], (doc::tool_wire_t::line_t{{100, 50}, {205, 15}}));
  move(v, 205, 45, ctrl | MK_LBUTTON);
  EXPECT_EQ(GetCursor(), doc::program_cursor("WIRE_MOVE"));
  up(v, 205, 45, ctrl);
  EXPECT_EQ(wires(), "i2-i1");
  EXPECT_EQ(db.get_undo_description(), "Wire");
}

TEST_F(wire_test, devices_offer_their_points_and_a_device_onto_itself_proposes_nothing) {
  odb3::instance_t* dev = item("dev", 300, 100, 360, 200);
  point("d_in", 300, 110, "left", "audio", dev);
  odb3::instance_t* dev_out = point("d_out", 350, 110, "right", "audio", dev);
  db.flush_undo();
  doc::viewer_t* v = open_with("wire");
  // From an output onto the device: the inputs facing the wire (opposite of right).
  down(v, 15, 15);
  move(v, 200, 150);
  move(v, 330, 150);
  up(v, 330, 150);
  EXPECT_EQ(wires(), "o1-d_in");
  // From the device onto itself: lines to the mouse only.
  db.flush_undo();
  down(v, 330, 180);
  move(v, 340, 190);
  move(v, 330, 160);
  for (const auto& line : tool(v)->lines) EXPECT_EQ(line.second, (doc::pointd_t{330, 160}));
  up(v, 330, 160);
  EXPECT_EQ(wires(), "o1-d_in");
  (void)dev_out;
}

TEST_F(wire_test, a_right_click_ends_every_start_on_a_new_point_stacked_down_from_the_click) {
  doc::viewer_t* v = open_with("wire");
  select_only(v, outs);
  const std::string before = dump();
  down(v, 15, 15);
  move(v, 100, 40);
  send(v, WM_RBUTTONDOWN, 121, 100, MK_RBUTTON);
  EXPECT_FALSE(tool(v)->dragging);
  odb3::instance_list_t made;
  for (odb3::instance_t* p : db.find_all("symbolpoint_base")) made.push_back(p);
  std::sort(made.begin(), made.end(), odb3::instance_order_t());
  ASSERT_EQ(made.size(), 3u);
  // The first is centred on the snapped click point (120, 99); each next one below it.
  EXPECT_EQ(rect_of(made[0]), "120,94,129,103");
  EXPECT_EQ(rect_of(made[1]), "120,104,129,113");
  EXPECT_EQ(rect_of(made[2]), "120,114,129,123");
  EXPECT_EQ(made[0]->get_string("domain"), "audio");
  EXPECT_EQ(db.find_all("segment_base").size(), 3u);
  expect_one_step(before, "Wire");
}

TEST_F(wire_test, starts_sort_by_the_spread_and_equal_centres_keep_creation_order) {
  doc::viewer_t* v = open_with("wire");
  v->rebuild_if_needed();
  std::vector<doc::graphic_t*> column{v->find_graphic(outs[2]), v->find_graphic(outs[0]), v->find_graphic(outs[1])};
  EXPECT_EQ(doc::tool_wire_t::start_order(column), 1);
  doc::tool_wire_t::sort_by_order(column, 1);
  EXPECT_EQ(column[0]->instance, outs[0]);
  EXPECT_EQ(column[2]->instance, outs[2]);
  std::vector<doc::graphic_t*> row{v->find_graphic(ins[0]), v->find_graphic(outs[0])};
  EXPECT_EQ(doc::tool_wire_t::start_order(row), 0);
  // Two points on one spot: creation order, whatever order they came in.
  odb3::instance_t* twin = point("twin", 10, 10, "right");
  v->rebuild_if_needed();
  std::vector<doc::graphic_t*> same{v->find_graphic(twin), v->find_graphic(outs[0])};
  doc::tool_wire_t::sort_by_order(same, 1);
  EXPECT_EQ(same[0]->instance, outs[0]);
}

// In the shipped "edit" tool the size and move tools come before the wire tool: a press on a point
// reaches the wire tool only because the shipped domains give their points flags naming neither.
TEST_F(wire_test, the_shipped_edit_tool_wires_from_a_point_of_the_shipped_domains) {
  ASSERT_EQ(load_shipped_edit(), "");
  const std::string config = OX_SHIPPED_CONFIG;
  // The "flags" the shipped domains set on new points (one text for every domain).
  std::vector<std::string> flags;
  ox::lxml::document_t domains;
  ox::lxml::element_t* root = domains.load_file(config + "/domains/connection_domains.xml");
  ASSERT_NE(root, nullptr);
  for (ox::lxml::node_t* d : root->children())
    if (auto* domain = dynamic_cast<ox::lxml::element_t*>(d))
      for (ox::lxml::node_t* c : domain->children())
        if (auto* sympoint = dynamic_cast<ox::lxml::element_t*>(c); sympoint && sympoint->name() == "sympoint")
          for (ox::lxml::node_t* m : sympoint->children())
            if (auto* member = dynamic_cast<ox::lxml::element_t*>(m); member && member->attribute_get("name") == "flags")
              flags.push_back(member->attribute_get("value"));
  ASSERT_EQ(flags.size(), 2u) << "both domains flag their points";
  EXPECT_EQ(flags[0], flags[1]);
  {
    op_t op(db);
    for (odb3::instance_t* p : {outs[0], ins[0]}) p->set("flags", odb3::value_t(flags[0]));
  }
  db.flush_undo();
  doc::viewer_t* v = open_with("edit");
  const std::string before = dump(), from = rect_of(outs[0]);
  drag(v, 15, 15, 205, 15);
  EXPECT_EQ(wires(), "o1-i1");
  EXPECT_EQ(rect_of(outs[0]), from);
  expect_one_step(before, "Wire");
}

}  // namespace
}  // namespace doc_test
