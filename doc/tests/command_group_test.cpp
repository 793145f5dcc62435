// Grouping, ungrouping, locking and unlocking on the bench, and the flag rewrites as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_bench_fixture.h"
#include "doc/command_group.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

using doc::object_base::flags;

// "left,top,right,bottom z flags" of an item.
std::string placed(odb3::instance_t* i) {
  // std::to_string prints six decimals and the cut at the point drops them, so 10.0 reads "10" and
  // 10.9 would read "10" too: a fraction in a coordinate does not show in these comparisons.
  auto n = [&](const std::string& m) {
    std::string text = std::to_string(i->get_double(m));
    return text.substr(0, text.find('.'));
  };
  return n(doc::object_base::rc_add_left) + "," + n(doc::object_base::rc_add_top) + "," +
         n(doc::object_base::rc_add_right) + "," + n(doc::object_base::rc_add_bottom) + " z" +
         std::to_string(i->get_int(doc::object_base::z_order)) + " '" + i->get_string(flags) + "'";
}

class group_commands_test : public bench_test_t {
protected:
  // The group the command made: the page's group other than the bench's.
  odb3::instance_t* new_group() {
    // Only groups lying directly on page[0] are looked at, and the first one other than bench.g
    // wins. The answer is therefore clear only while a single made group exists; with none it is
    // null.
    for (odb3::instance_t* i : bench.db.find_equal_to_instance("group", doc::object_base::parent, bench.page[0]))
      if (i != bench.g) return i;
    return nullptr;
  }
  // Puts one more device on page[0] in an operation of its own, then flushes the undo history so
  // that the setup is no step of the command under test.
  odb3::instance_t* add_device(double l, double t, double r, double b, int z, const std::string& f) {
    bench.db.begin_operation("setup");
    odb3::instance_t* i = bench.db.create_instance("device");
    i->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
    i->set(doc::object_base::rc_add_left, odb3::value_t(l));
    i->set(doc::object_base::rc_add_top, odb3::value_t(t));
    i->set(doc::object_base::rc_add_right, odb3::value_t(r));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
    i->set(doc::object_base::z_order, odb3::value_t(z));
    i->set(flags, odb3::value_t(f));
    i->insert();
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
    return i;
  }
};

TEST_F(group_commands_test, grouping_two_items_and_ungrouping_them_again) {
  EXPECT_FALSE(bench.state("group").enabled);
  bench.select({bench.d[0], bench.d[1]});
  EXPECT_TRUE(bench.state("group").enabled);
  EXPECT_FALSE(bench.state("ungroup").enabled);
  expect_one_step("group", [&] {
    ASSERT_TRUE(bench.run("group"));
    EXPECT_EQ(bench.selection(), std::vector<odb3::instance_t*>{new_group()});
  });
  odb3::instance_t* group = new_group();
  ASSERT_NE(group, nullptr);
  // The box is the union of 10,10,20,20 and 30,5,40,15: smallest left and top, largest right and
  // bottom. The z order is one above the highest member, 7 + 1 = 8.
  EXPECT_EQ(placed(group), "10,5,40,20 z8 'move'");
  EXPECT_EQ(group->get_instance(doc::object_base::parent), bench.page[0]);
  // Members become relative to the group's left, top and z: d[0] goes from 10,10 to 10-10, 10-5 =
  // 0,5 and from z 3 to 3-8 = -5. Their "move" is dropped and "size" turns into "si_ze".
  EXPECT_EQ(placed(bench.d[0]), "0,5,10,15 z-5 ' si_ze'");
  EXPECT_EQ(placed(bench.d[1]), "20,0,30,10 z-1 ' si_ze select'");
  EXPECT_EQ(bench.d[0]->get_instance(doc::object_base::parent), group);

  bench.select({group});
  EXPECT_TRUE(bench.state("ungroup").enabled);
  expect_one_step("ungroup", [&] {
    ASSERT_TRUE(bench.run("ungroup"));
    EXPECT_EQ(bench.selection().size(), 2u);
  });
  EXPECT_FALSE(group->inserted);
  // Ungrouping adds the group's origin and z back, 0+10, 5+5 and -5+8, so place and order are
  // exactly those from before. Only the flags differ in word order and blanks, because "move" is
  // appended at the end.
  EXPECT_EQ(placed(bench.d[0]), "10,10,20,20 z3 ' size move'");
  EXPECT_EQ(placed(bench.d[1]), "30,5,40,15 z7 ' size select move'");
  EXPECT_EQ(bench.d[1]->get_instance(doc::object_base::parent), bench.page[0]);
}

TEST_F(group_commands_test, the_group_box_comes_from_the_items_it_moves_only) {
  // Both z orders are below zero, yet the group gets z 1 and not -4 + 1 = -3: the highest z is
  // counted from 0 upwards. The box takes -50,-40 from far_b and -10,-5 from far_a.
  odb3::instance_t* far_a = add_device(-30, -20, -10, -5, -4, "move");
  odb3::instance_t* far_b = add_device(-50, -40, -35, -25, -9, "move");
  struct row_t {
    const char* what;
    std::vector<odb3::instance_t*> selected;
    const char* group;  // null: no group
  } rows[] = {
      // The port of d[1] and the box inside g are nested: they neither move nor count.
      {"nested items left out", {bench.d[0], bench.p[1], bench.m[0]}, "10,10,20,20 z4 'move'"},
      {"negative space", {far_a, far_b}, "-50,-40,-10,-5 z1 'move'"},
      {"only nested items", {bench.p[0], bench.p[1]}, nullptr},
      {"a wire and a nested box", {bench.w, bench.m[1]}, nullptr},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    bench.select(row.selected);
    // Without an item that can move, the command still returns true but makes no group and no undo
    // step.
    if (!row.group) {
      expect_no_change([&] { ASSERT_TRUE(bench.run("group")); });
      continue;
    }
    // These two have other parents than the page, so their stored coordinates, z and flags must
    // come out the same even when they were selected with the rest.
    const std::string nested_before = placed(bench.m[0]) + placed(bench.p[1]);
    expect_one_step("group", [&] { ASSERT_TRUE(bench.run("group")); });
    ASSERT_NE(new_group(), nullptr);
    EXPECT_EQ(placed(new_group()), row.group);
    EXPECT_EQ(placed(bench.m[0]) + placed(bench.p[1]), nested_before);
    // Takes the group away again; otherwise new_group() could return this row's group in the next
    // row.
    bench.undo();
  }
}

// Grouping cuts the word "move" out and leaves the white space around it, and ungrouping appends "
// move". Thus "size move" becomes "si_ze " and then "size  move" with two blanks. Flags holding
// "m_ove" get no "move" back.
TEST_F(group_commands_test, flag_rewrites) {
  struct row_t {
    const char* flags;
    const char* grouped;
    const char* ungrouped;  // of the grouped flags
  } groups[] = {
      {"move size", " si_ze", " size move"},
      {"size move", "si_ze ", "size  move"},
      {"move size select", " si_ze select", " size select move"},
      {"m_ove s_ize", "m_ove s_ize", "m_ove s_ize"},  // locked before grouping: stays locked
      {"move\tsize\nselect", "\tsi_ze\nselect", "\tsize\nselect move"},
      {"remove sizes move", "remove sizes ", "remove sizes  move"},  // whole words only
      {"", "", " move"},
      {"move move", " ", "  move"},
  };
  for (const row_t& row : groups) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(doc::flags_grouped(row.flags), row.grouped);
    EXPECT_EQ(doc::flags_ungrouped(row.grouped), row.ungrouped);
  }
  // Locking rebuilds the text word by word, each followed by one blank, so tabs and repeated
  // blanks vanish and a trailing blank appears. Unlocking joins the words with single blanks and
  // leaves none at the end.
  struct lock_row_t {
    const char* flags;
    const char* locked;
    const char* unlocked;  // of the locked flags
  } locks[] = {
      {"move size select", "m_ove s_ize select ", "move size select"},
      {"\tmove\n\nsize  ", "m_ove s_ize ", "move size"},
      {"a move b", "a m_ove b ", "a move b"},  // one-character words are kept
      {"", "", ""},
  };
  for (const lock_row_t& row : locks) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(doc::flags_locked(row.flags), row.locked);
    bool changed = false;
    EXPECT_EQ(doc::flags_unlocked(row.locked, changed), row.unlocked);
    EXPECT_EQ(changed, doc::has_locked_word(row.locked));
  }
  bool changed = false;
  // Only an underscore in second place marks a locked word: "x_" becomes "x", while "si_ze" has it
  // third and "_a" first. That keeps the mark made by grouping apart from the one made by locking.
  EXPECT_EQ(doc::flags_unlocked("x_  si_ze _a", changed), "x si_ze _a");
  EXPECT_TRUE(changed);
}

TEST_F(group_commands_test, lock_and_unlock_all) {
  EXPECT_FALSE(bench.state("lock").enabled);
  EXPECT_FALSE(bench.state("unlock_all").enabled);
  // Running it with nothing locked counts as handled, but adds no step and selects nothing.
  expect_no_change([&] { ASSERT_TRUE(bench.run("unlock_all")); });
  EXPECT_TRUE(bench.selection().empty());

  bench.select({bench.d[0], bench.d[1], bench.w});
  EXPECT_TRUE(bench.state("lock").enabled);
  expect_one_step("Lock Items", [&] { ASSERT_TRUE(bench.run("lock")); });
  EXPECT_EQ(bench.d[0]->get_string(flags), "m_ove s_ize ");
  EXPECT_EQ(bench.d[1]->get_string(flags), "m_ove s_ize select ");
  EXPECT_TRUE(bench.selection().empty());

  EXPECT_TRUE(bench.state("unlock_all").enabled);
  expect_one_step("Unlock all locked items", [&] { ASSERT_TRUE(bench.run("unlock_all")); });
  EXPECT_EQ(bench.d[0]->get_string(flags), "move size");
  EXPECT_EQ(bench.d[1]->get_string(flags), "move size select");
  // Unlocking leaves two items selected, in keeping with the two devices rewritten above; the wire
  // that was selected for the lock adds no third.
  EXPECT_EQ(bench.selection().size(), 2u);
  EXPECT_EQ(bench.g->get_string(flags), "move");  // had nothing locked: not rewritten
}

TEST_F(group_commands_test, an_item_locked_before_grouping_stays_locked_after_ungrouping) {
  bench.select({bench.d[0]});
  ASSERT_TRUE(bench.run("lock"));
  // Locking emptied the selection, so d[0] has to be selected again along with d[1].
  bench.select({bench.d[0], bench.d[1]});
  ASSERT_TRUE(bench.run("group"));
  // No selection is needed here, since grouping leaves the new group selected.
  ASSERT_TRUE(bench.run("ungroup"));
  EXPECT_EQ(bench.d[0]->get_string(flags), "m_ove s_ize ");
  EXPECT_EQ(bench.d[1]->get_string(flags), " size select move");
}

TEST_F(group_commands_test, ungrouping_a_group_without_members_removes_it) {
  // The two members of bench.g are selected, not the group itself; a member does not stand for its
  // group.
  bench.select({bench.m[0], bench.m[1]});
  ASSERT_TRUE(bench.run("ungroup"));  // no group selected: nothing
  EXPECT_TRUE(bench.g->inserted);
  bench.db.begin_operation("setup");
  bench.m[0]->remove();
  bench.m[1]->remove();
  bench.db.commit_operation();
  bench.settle();
  bench.select({bench.g});
  expect_one_step("ungroup", [&] { ASSERT_TRUE(bench.run("ungroup")); });
  EXPECT_FALSE(bench.g->inserted);
}

}  // namespace
}  // namespace doc_test
