// Selection, stacking order and zoom commands on the bench.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_bench_fixture.h"
#include "doc/command_view.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

using doc::object_base::z_order;

// Runs the selection, stacking and zoom commands by name on the shared bench and checks what each
// leaves in the database, the selection or the viewer. Stacking tests first place items at known z
// values through setup helpers that empty the undo history, then select, run, and read the values
// back. Selecting and zooming go through expect_no_change, as they must leave the document alone,
// while a stacking command has to form one named undo step.
class view_commands_test : public bench_test_t {
protected:
  // Puts a 10 by 10 item on the first page, with the z order and flags the test needs. The history
  // is flushed after the commit, so a later undo reaches the command under test and not this
  // setup.
  odb3::instance_t* add_device(int z, const std::string& flags) {
    bench.db.begin_operation("setup");
    odb3::instance_t* i = bench.db.create_instance("device");
    i->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
    i->set(doc::object_base::rc_add_left, odb3::value_t(100.0));
    i->set(doc::object_base::rc_add_top, odb3::value_t(100.0));
    i->set(doc::object_base::rc_add_right, odb3::value_t(110.0));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(110.0));
    i->set(z_order, odb3::value_t(z));
    i->set(doc::object_base::flags, odb3::value_t(flags));
    i->insert();
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
    return i;
  }
  // Moves an item that is already on the page, again leaving no undo step behind.
  void set_z(odb3::instance_t* i, int z) {
    bench.db.begin_operation("setup");
    i->set(z_order, odb3::value_t(z));
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
  }
  // The result follows the order of the argument, not the stacking order, so tests can compare it
  // with a literal list.
  std::vector<int> zs(const std::vector<odb3::instance_t*>& items) {
    std::vector<int> out;
    for (odb3::instance_t* i : items) out.push_back(i->get_int(z_order));
    return out;
  }
};

TEST_F(view_commands_test, select_all_and_clear_change_no_instance_and_add_no_step) {
  expect_no_change([&] { bench.run("select_all"); });
  std::vector<odb3::instance_t*> all = bench.selection();
  // Checks only that these four are among the selected, so further items on the bench do not break
  // the test.
  for (odb3::instance_t* i : {bench.d[0], bench.d[1], bench.g, bench.w})
    EXPECT_NE(std::find(all.begin(), all.end(), i), all.end());
  EXPECT_TRUE(bench.state("select_clear").enabled);
  expect_no_change([&] { bench.run("select_clear"); });
  EXPECT_TRUE(bench.selection().empty());
  // Selecting everything stays available even when nothing is selected.
  EXPECT_TRUE(bench.state("select_all").enabled);
}

// Three movable items at 2, 5 and 9 on a page reaching from -3 to 12; a locked item goes along
// selected but is never moved.
TEST_F(view_commands_test, front_and_back_keep_the_spacing_above_or_below_everything) {
  set_z(bench.d[0], 2);
  set_z(bench.d[1], 5);
  add_device(-3, "size");
  add_device(12, "move");
  // These flags do not contain the plain word "move", which is what makes the item locked for the
  // stacking commands.
  odb3::instance_t* locked = add_device(4, "m_ove s_ize");
  const std::vector<odb3::instance_t*> moved{bench.d[0], bench.d[1], bench.g};

  bench.select({bench.d[0], bench.d[1], bench.g, locked});
  EXPECT_TRUE(bench.state("z_order_front").enabled);
  EXPECT_FALSE(bench.state("z_order_front").checked);
  expect_one_step("Bring to Front", [&] { bench.run("z_order_front"); });
  // The whole selection shifts by one amount: the lowest, 2, goes to one above the top, 12 + 1 =
  // 13, a shift of 11, so 5 becomes 16 and 9 becomes 20.
  EXPECT_EQ(zs(moved), (std::vector<int>{13, 16, 20}));
  EXPECT_EQ(locked->get_int(z_order), 4);

  bench.undo();
  // Undo has brought back 2, 5 and 9. Selecting again keeps this half independent of what undo
  // does to the selection.
  bench.select({bench.d[0], bench.d[1], bench.g, locked});
  expect_one_step("Send to Back", [&] { bench.run("z_order_back"); });
  // Here the highest, 9, goes to one below the bottom, -3 - 1 = -4. The shift is -13, which takes
  // 2 to -11 and 5 to -8.
  EXPECT_EQ(zs(moved), (std::vector<int>{-11, -8, -4}));
  EXPECT_EQ(locked->get_int(z_order), 4);

  // With no movable item in the selection there is nothing to do, so both commands are disabled.
  bench.select({locked});
  EXPECT_FALSE(bench.state("z_order_front").enabled);
  EXPECT_FALSE(bench.state("z_order_back").enabled);
  bench.select({});
  EXPECT_FALSE(bench.state("z_order_back").enabled);
}

// Members of a group are not on the page itself: they are never moved.
TEST_F(view_commands_test, group_members_are_left_alone) {
  bench.select({bench.m[0]});
  EXPECT_FALSE(bench.state("z_order_front").enabled);
}

// With items at both ends of the int range the spacing cannot be kept. The lowest would have to go
// one above the maximum and the other higher still, so both are expected to stop at the maximum;
// sending to back mirrors this at the minimum.
TEST_F(view_commands_test, z_orders_stay_inside_the_integer_range) {
  set_z(bench.d[0], std::numeric_limits<int>::max());
  set_z(bench.d[1], std::numeric_limits<int>::min());
  bench.select({bench.d[0], bench.d[1]});
  bench.run("z_order_front");
  EXPECT_EQ(bench.d[0]->get_int(z_order), std::numeric_limits<int>::max());
  EXPECT_EQ(bench.d[1]->get_int(z_order), std::numeric_limits<int>::max());
  bench.undo();
  bench.select({bench.d[0], bench.d[1]});
  bench.run("z_order_back");
  EXPECT_EQ(bench.d[0]->get_int(z_order), std::numeric_limits<int>::min());
  EXPECT_EQ(bench.d[1]->get_int(z_order), std::numeric_limits<int>::min());
}

TEST_F(view_commands_test, zoom_arguments_and_check_marks) {
  doc::viewer_t* v = bench.viewer();
  ASSERT_NE(v, nullptr);
  expect_no_change([&] { bench.run("zoom_absolute", {{"zoom", "2"}}); });
  EXPECT_EQ(v->get_zoom(), 2.0);
  EXPECT_TRUE(bench.state("zoom_absolute", {{"zoom", "2"}}).checked);
  EXPECT_TRUE(bench.state("zoom_absolute", {{"zoom", "2"}}).enabled);
  // The check mark needs a real match with the current zoom: a difference of 1e-10 is already
  // enough to clear it.
  EXPECT_FALSE(bench.state("zoom_absolute", {{"zoom", "2.0000000001"}}).checked);
  EXPECT_FALSE(bench.state("zoom_absolute", {{"zoom", "1"}}).checked);

  // The relative command multiplies the current zoom: 2 * 0.5 = 1, then 1 * 2 = 2. Without an
  // argument the factor is 1.
  bench.run("zoom_relative", {{"zoom", "0.5"}});
  EXPECT_EQ(v->get_zoom(), 1.0);
  bench.run("zoom_relative", {{"zoom", "2"}});
  EXPECT_EQ(v->get_zoom(), 2.0);
  bench.run("zoom_relative");
  EXPECT_EQ(v->get_zoom(), 2.0);

  // Anything but a finite number above 0 reads as 1.
  for (const char* bad : {"nan", "inf", "-1", "0", "1e999", "x", ""}) {
    // Starting from 2 tells the two commands apart: a factor of 1 leaves 2, while an absolute 1
    // gives 1.
    bench.run("zoom_absolute", {{"zoom", "2"}});
    bench.run("zoom_relative", {{"zoom", bad}});
    EXPECT_EQ(v->get_zoom(), 2.0) << bad;
    bench.run("zoom_absolute", {{"zoom", bad}});
    EXPECT_EQ(v->get_zoom(), 1.0) << bad;
  }
}

TEST_F(view_commands_test, zoom_all_fits_the_page_and_survives_a_window_of_width_0) {
  doc::viewer_t* v = bench.viewer();
  ASSERT_NE(v, nullptr);
  expect_no_change([&] { bench.run("zoom_all"); });
  const doc::pointd_t at = v->get_scroll_position();
  EXPECT_LE(at.x, 9.0);
  EXPECT_LE(at.y, 4.0);
  EXPECT_GT(v->get_zoom(), 0.0);

  RECT r = v->get_window_rect();
  // Only the width collapses; the height is kept. Fitting a page into width 0 must still give a
  // finite zoom above 0.
  MoveWindow(v->hwnd(), 0, 0, 0, r.bottom - r.top, TRUE);
  bench.settle();
  bench.run("zoom_all");
  EXPECT_TRUE(std::isfinite(v->get_zoom()));
  EXPECT_GT(v->get_zoom(), 0.0);
}

}  // namespace
}  // namespace doc_test
