// Direction, waypoint, symbol point, tool and undo commands on the bench.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "command_bench_fixture.h"
#include "cmd/command.h"
#include "cmd/item.h"
#include "doc/command_wiring.h"
#include "doc/connection_domain.h"
#include "doc/defs.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "odb3/class.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

using doc::endpoint_base::direction;

// Checks the order in which directions follow each other, then runs the wiring, tool and undo
// commands against a bench whose ports belong to a test domain. Document commands go through the
// bench, while tool, undo, redo and flush_undo are looked up in the application's command registry
// and given the viewer's window. The domain registry, snap setting and current tool are shared by
// the process, so the fixture puts them in order again after each test.
TEST(direction_cycle, every_entry_and_anything_else) {
  // The plain names form a ring of eight and the "center" names a ring of seven, with no "direct"
  // in it. "up" and "down" continue like "top" and "bottom". Matching is exact: an empty name, a
  // capital letter or a trailing blank falls back to "horizontal".
  const char* cycle[][2] = {
      {"left", "top"}, {"top", "right"}, {"right", "bottom"}, {"bottom", "horizontal"},
      {"horizontal", "vertical"}, {"vertical", "compass"}, {"compass", "direct"}, {"direct", "left"},
      {"up", "right"}, {"down", "horizontal"}, {"left center", "top center"}, {"top center", "right center"},
      {"right center", "bottom center"}, {"bottom center", "horizontal center"},
      {"horizontal center", "vertical center"}, {"vertical center", "compass center"},
      {"compass center", "left center"}, {"", "horizontal"}, {"Left", "horizontal"}, {"left ", "horizontal"},
  };
  for (const auto& c : cycle) EXPECT_EQ(doc::next_direction(c[0]), c[1]) << c[0];
}

// Supplies the domain "audio", whose class names and sizes the waypoint and symbol point commands
// need, and assigns it to the bench's ports.
class wiring_commands_test : public bench_test_t {
protected:
  wiring_commands_test() {
    auto audio = std::make_shared<doc::connection_domain_t>();
    audio->name = "audio";
    audio->segment_class_name = "wire";
    audio->sympoint_class_name = "port";
    audio->sympoint_width = 100;
    audio->sympoint_height = 25;
    audio->waypoint_class_name = "bend";
    audio->waypoint_width = 16;
    audio->waypoint_height = 16;
    doc::connection_domain_registry()["audio"] = audio;
    // Created only when the lookup finds no such class, so an existing one is left as it is.
    if (!bench.db.get_class("bend", false)) bench.db.create_subclass_by_name("bend", doc::waypoint_base::class_name);
    change([&] {
      for (odb3::instance_t* p : bench.p) p->set(doc::endpoint_base::domain, odb3::value_t(std::string("audio")));
    });
  }
  // Clears the whole registry, not just "audio", and brings back the snap value and the "edit"
  // tool, so that no test depends on the one before it.
  ~wiring_commands_test() override {
    doc::connection_domain_registry().clear();
    app::preferences.section("graphics").set_int("snap", snap_);
    if (doc::current_tool_name() != "edit") doc::set_current_tool("edit");
  }
  // Makes setup edits in one operation and then drops the history. Tests can therefore count steps
  // from zero, even though the constructor has already changed the ports.
  template <class F>
  void change(F&& f) {
    bench.db.begin_operation("setup");
    f();
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
  }
  // Tests pass base class names here and rely on instances of derived classes being counted too,
  // such as "bend" under the waypoint base.
  std::size_t count_of(const std::string& cls) {
    return bench.db.find_all(cls).size();
  }
  // An application command as the frame runs it, from the viewer's window.
  struct recorded_item_t : cmd::item_t {
    using cmd::item_t::item_t;
    // Both flags start as false, so an update that never enables the item reads as disabled.
    void enable(bool on) override { enabled = on; }
    void check(bool on) override { checked = on; }
    bool is_enabled() const override { return enabled; }
    bool is_checked() const override { return checked; }
    bool enabled = false, checked = false;
  };
  // The item starts with an empty text, so a text in the result was put there by the command's
  // update.
  entry_t app_state(const std::string& name, const cmd::args_t& args = {}) {
    recorded_item_t item("", name, args);
    cmd::get_registry<HWND>().at(name)->update(item, bench.viewer()->hwnd());
    return {item.text, item.is_enabled(), item.is_checked(), 0};
  }
  // Expects the command to report success, then lets the bench settle so the caller sees the
  // finished state.
  void app_run(const std::string& name, const cmd::args_t& args = {}) {
    cmd::item_t item("", name, args);
    EXPECT_TRUE(cmd::get_registry<HWND>().at(name)->execute(item, bench.viewer()->hwnd()));
    bench.settle();
  }

  // Read before the constructor body runs, so it holds the value from before the test; 3 stands in
  // when none is set.
  int snap_ = app::preferences.section("graphics").get_int("snap", 3);
};

TEST_F(wiring_commands_test, eight_direction_changes_come_back_to_the_start) {
  change([&] { bench.p[0]->set(direction, odb3::value_t(std::string("left"))); });
  bench.select({bench.d[0]});
  EXPECT_FALSE(bench.state("change_direction").enabled);
  // One selected item with a direction is enough; the device beside it does not disable the
  // command.
  bench.select({bench.p[0], bench.d[0]});
  EXPECT_TRUE(bench.state("change_direction").enabled);
  expect_one_step("change direction", [&] { bench.run("change_direction"); });
  EXPECT_EQ(bench.p[0]->get_string(direction), "top");
  // The first run gave "top"; seven more pass right, bottom, horizontal, vertical, compass and
  // direct, and end at "left".
  for (int k = 1; k < 8; ++k) bench.run("change_direction");
  EXPECT_EQ(bench.p[0]->get_string(direction), "left");
  // Nothing with a direction: nothing changes.
  bench.select({bench.d[0]});
  const std::string before = bench.dump();
  bench.run("change_direction");
  EXPECT_EQ(bench.dump(), before);
}

TEST_F(wiring_commands_test, two_segments_split_in_one_step) {
  odb3::instance_t* second = nullptr;
  // A second wire between the same two ports, in the opposite direction, gives the command two
  // segments to split.
  change([&] {
    second = bench.db.create_instance("wire");
    second->set(doc::segment_base::first, odb3::value_t(bench.p[1]));
    second->set(doc::segment_base::second, odb3::value_t(bench.p[0]));
    second->insert();
  });
  bench.select({bench.d[0]});
  EXPECT_FALSE(bench.state("insert_waypoint").enabled);
  bench.select({bench.w, second});
  EXPECT_TRUE(bench.state("insert_waypoint").enabled);
  const std::size_t wires = count_of(doc::segment_base::class_name);
  expect_one_step("insert waypoint", [&] { bench.run("insert_waypoint"); });
  // Each split turns one segment into two joined by a waypoint, so two selected wires add two
  // segments and two waypoints.
  EXPECT_EQ(count_of(doc::segment_base::class_name), wires + 2);
  EXPECT_EQ(count_of(doc::waypoint_base::class_name), 2u);
}

TEST_F(wiring_commands_test, symbol_points_at_the_snapped_caret_in_one_step) {
  struct caret_t : doc::caret_abc {
    void set_position(double x, double y) override { at = {x, y}; }
    doc::pointd_t get_position() override { return at; }
    void show() override {}
    void hide() override {}
    doc::pointd_t at{13, 27};
  } caret;
  doc::viewer_t* v = bench.viewer();
  ASSERT_NE(v, nullptr);
  // With a grid of 10 the caret at (13, 27) snaps to (10, 30), which becomes the left and top of
  // the new point.
  app::preferences.section("graphics").set_int("snap", 10);
  v->caret = &caret;
  const std::size_t ports = count_of(doc::symbolpoint_base::class_name);
  expect_one_step("symbolpoint", [&] {
    bench.run("symbolpoint", {{"name", "In"}, {"domain", "audio"}, {"system", "x"}});
  });
  // The caret is a local object, so the viewer must let go of it before the function can return,
  // also through a failing ASSERT. The next command also needs it gone.
  v->caret = nullptr;
  ASSERT_EQ(count_of(doc::symbolpoint_base::class_name), ports + 1);
  // Undo and redo of the step drop the selection: find the point by name.
  std::vector<odb3::instance_t*> sel;
  for (odb3::instance_t* i : bench.db.find_all(doc::symbolpoint_base::class_name))
    if (i->get_string("name") == "In") sel.push_back(i);
  ASSERT_EQ(sel.size(), 1u);
  // The argument "x" is no number and reads as 0.
  EXPECT_EQ(sel[0]->get_int("system"), 0);
  EXPECT_EQ(sel[0]->get_double(doc::object_base::rc_add_left), 10.0);
  EXPECT_EQ(sel[0]->get_double(doc::object_base::rc_add_top), 30.0);

  // Without caret at (0, 0); a gap in the series ends it.
  bench.run("multi_symbolpoint", {{"name_0", "A"}, {"domain_0", "audio"}, {"system_0", "7"}, {"name_1", "B"},
                                  {"name_2", "C"}, {"domain_2", "audio"}});
  // Only "A" is made. Entry 1 has a name but no domain, which counts as the gap, so the complete
  // entry 2 is not reached.
  ASSERT_EQ(count_of(doc::symbolpoint_base::class_name), ports + 2);
  v->rebuild_if_needed();
  sel = bench.selection();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0]->get_string("name"), "A");
  EXPECT_EQ(sel[0]->get_int("system"), 7);
  EXPECT_EQ(sel[0]->get_double(doc::object_base::rc_add_left), 0.0);

  // An unknown domain makes nothing and says so.
  const std::string said = console_of([&] { bench.run("symbolpoint", {{"name", "X"}, {"domain", "nowhere"}}); });
  EXPECT_NE(said.find("nowhere"), std::string::npos) << said;
  EXPECT_EQ(count_of(doc::symbolpoint_base::class_name), ports + 2);
  EXPECT_TRUE(bench.state("multi_symbolpoint").enabled);
}

TEST_F(wiring_commands_test, descend_is_enabled_and_never_acts) {
  EXPECT_TRUE(bench.state("descend").enabled);
  expect_no_change([&] { bench.run("descend"); });
}

TEST_F(wiring_commands_test, tool_choice_and_the_query) {
  // Asks through the event registry, as a handler elsewhere would: the answer comes back in the
  // event's environment.
  auto query = [] {
    fun::event_t event;
    EXPECT_TRUE(event_ns::get_registry().execute("query_current_tool", event));
    return event.environment["current_tool"];
  };
  EXPECT_EQ(query(), doc::current_tool_name());
  expect_no_change([&] { app_run("tool", {{"tool", "wire"}}); });
  EXPECT_EQ(query(), "wire");
  // The viewer and the query must agree after the switch, or the tool shown would differ from the
  // one in use.
  EXPECT_EQ(bench.viewer()->current_tool_name(), "wire");
  EXPECT_TRUE(app_state("tool", {{"tool", "wire"}}).checked);
  EXPECT_FALSE(app_state("tool", {{"tool", "select"}}).checked);
  EXPECT_TRUE(app_state("tool", {{"tool", "select"}}).enabled);
  app_run("tool", {{"tool", "edit"}});
  EXPECT_EQ(query(), "edit");
}

TEST_F(wiring_commands_test, undo_and_redo_through_the_menu) {
  // The history is empty here because the fixture's setup flushed it, so undo has no text and is
  // disabled.
  entry_t undo = app_state("undo");
  EXPECT_EQ(undo.text, "");
  EXPECT_FALSE(undo.enabled);
  EXPECT_FALSE(app_state("redo").enabled);

  const std::string before = bench.dump();
  bench.select({bench.d[0], bench.d[1]});
  bench.run("group");
  const std::string after = bench.dump();
  undo = app_state("undo");
  // The menu entry takes its text from the step it would undo, and redo later shows the same name.
  EXPECT_EQ(undo.text, "group");
  EXPECT_TRUE(undo.enabled);
  app_run("undo");
  EXPECT_EQ(bench.dump(), before);
  EXPECT_EQ(app_state("redo").text, "group");
  app_run("redo");
  EXPECT_EQ(bench.dump(), after);
  EXPECT_TRUE(app_state("flush_undo").enabled);
  app_run("flush_undo");
  // Flushing removes the steps but keeps the grouping itself, which can no longer be undone.
  EXPECT_FALSE(app_state("undo").enabled);
  EXPECT_EQ(bench.steps(), 0u);
}

}  // namespace
}  // namespace doc_test
