/*
 * Drives tables and their indexes through instances and checks look-ups by count, content and
 * order. A class gets members, a table gets indexes, and the table is attached to the class as a
 * monitor; after that, inserting, changing or removing an instance updates the indexes that the
 * searches read. A search appends to the caller's list and returns just the number it added, so
 * tests clear the list unless they want results joined. The larger tests keep their own list of
 * instances and compute each expected answer from it by brute force.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>

#include "fixture.h"

namespace odb3_test {
namespace {

// Keeps the order of the result, and makes a failed comparison print serial numbers instead of
// pointers.
std::vector<std::uint32_t> serials(const instance_list_t& list) {
  std::vector<std::uint32_t> out;
  for (auto* i : list) out.push_back(i->serial);
  return out;
}

// A parent table with two subtables over a base class with two subclasses. base is created while
// the fixture is being constructed, so ctx has to exist once the db_test part is built; the rest
// waits for SetUp.
class table_test : public db_test {
protected:
  class_t* base = ctx->create_class("shape");
  class_t* box = nullptr;
  class_t* line = nullptr;
  table_t* shapes = nullptr;
  table_t* boxes = nullptr;
  table_t* lines = nullptr;

  void SetUp() override {
    base->add_member_int("n", 0, 0);
    base->add_member_double("x", 0.0, 0);
    base->add_member_string("label", "", 0);
    base->add_member_reference("to", nullptr, 0);
    // The flag keeps later changes of this member away from its index, while insertion and removal
    // still reach it.
    base->add_member_int("loose", 0, flag_no_index);
    box = ctx->create_subclass("box", base);
    line = ctx->create_subclass("line", base);
    shapes = ctx->create_table("shape");
    boxes = ctx->create_subtable("box", shapes);
    lines = ctx->create_subtable_by_name("line", "shape");
    shapes->add_index_int("n");
    shapes->add_index_double("x");
    shapes->add_index_reference("to");
    shapes->add_index_int("loose");
    // label is indexed in boxes alone, so the same search through shapes has no index to use.
    boxes->add_index_string("label");
    base->add_monitor(shapes);
    box->add_monitor(boxes);
    line->add_monitor(lines);
  }

  // Values are set before insert(), so the first index entries are made from the final values.
  // loose is left at its default 0, the key that the tests of that member search for.
  instance_t* make(class_t* c, int n, double x = 0.0, instance_t* to = nullptr) {
    auto* i = new instance_t(c);
    i->set("n", value_t(n));
    i->set("x", value_t(x));
    i->set("to", value_t(to));
    i->insert();
    return i;
  }
};

TEST_F(table_test, equal_values_come_in_creation_order_and_subtables_filter) {
  instance_t* b1 = make(box, 5);
  instance_t* l1 = make(line, 5);
  instance_t* b2 = make(box, 5);
  instance_list_t out;
  EXPECT_EQ(shapes->find_equal_to("n", out, value_t(5)), 3);
  EXPECT_EQ(serials(out), (std::vector<std::uint32_t>{b1->serial, l1->serial, b2->serial}));
  out.clear();
  // The key is given as text and is converted to the int type of the index, so "5" finds 5.
  EXPECT_EQ(boxes->find_equal_to("n", out, value_t("5")), 2);  // the parent's index, own instances only
  EXPECT_EQ(serials(out), (std::vector<std::uint32_t>{b1->serial, b2->serial}));
  EXPECT_EQ(ctx->find_equal("line", "n", 5), (instance_list_t{l1}));
  EXPECT_EQ(ctx->find_all("box"), (instance_list_t{b1, b2}));
}

// Look-ups remember the table and index found last; adding, replacing and removing must not
// leave them naming what is gone.
TEST_F(table_test, lookups_by_name_follow_added_replaced_and_removed_tables_and_indexes) {
  // boxes has no index for n yet, so its search by name falls back on the one in shapes.
  index_abc_t* parents = shapes->find_index("n");
  EXPECT_EQ(boxes->find_index("n"), parents);
  boxes->add_index_int("n");
  index_abc_t* own = boxes->find_index("n");
  EXPECT_NE(own, parents);
  // Asks for another name between two searches for n, so that a remembered index can't be returned
  // for the wrong name.
  EXPECT_EQ(boxes->find_index("label"), boxes->indexes.at("label").get());
  EXPECT_EQ(boxes->find_index("n"), own);
  // The replacement is built while the old index is still alive, so their addresses differ and
  // comparing pointers is a valid test. From here on own may only be compared, not dereferenced.
  boxes->set_index("n", std::make_unique<index_t<std::int32_t>>());
  EXPECT_NE(boxes->find_index("n"), own);
  // Removing the subtable's own index uncovers the parent's again.
  boxes->remove_index("n");
  EXPECT_EQ(boxes->find_index("n"), parents);

  EXPECT_EQ(ctx->get_table("line"), lines);
  table_t* extra = ctx->create_table("extra");
  EXPECT_EQ(ctx->get_table("line"), lines);
  EXPECT_EQ(ctx->get_table("extra"), extra);
  EXPECT_EQ(ctx->get_table("line"), lines);  // the two found last, alternating
  EXPECT_EQ(ctx->get_table("extra"), extra);
  // extra was the table found last, so a remembered pointer to it would show up in the next
  // look-up.
  ctx->remove_table("extra");
  EXPECT_EQ(ctx->get_table("extra", false), nullptr);
  EXPECT_EQ(ctx->get_table("shape"), shapes);
}

TEST_F(table_test, ranges_and_changes_keep_the_index_current) {
  instance_t* a = make(line, 1);
  instance_t* b = make(line, 2);
  instance_t* c = make(line, 3);
  // Moves b from the middle to the end: the keys in order are now 1 (a), 3 (c) and 10 (b).
  b->set("n", value_t(10));
  instance_list_t out;
  // The three searches share one list: below 3 adds a, from 3 upwards adds c and b, and the range
  // adds c again.
  EXPECT_EQ(lines->find_less("n", out, value_t(3)), 1);
  EXPECT_EQ(lines->find_greater_equal("n", out, value_t(3)), 2);
  // The upper bound is left out: b sits at 10 and is not found, so c at 3 is the one match.
  EXPECT_EQ(lines->find_range("n", out, value_t(2), value_t(10)), 1);
  EXPECT_EQ(out, (instance_list_t{a, c, b, c}));
  c->remove();
  out.clear();
  EXPECT_EQ(lines->find_greater_equal("n", out, value_t(0)), 2);
  c->insert();
}

// A subclass's instance reaches the parent table's index through its base class alone: its own
// table passing the change on as well would find the old entry gone and leave the index checking
// every search for membership.
TEST_F(table_test, a_change_reaches_an_inherited_index_once) {
  instance_t* b = make(box, 1);
  instance_t* l = make(line, 1);
  b->set("n", value_t(2));
  l->set("n", value_t(2));
  index_abc_t* index = shapes->find_index("n");
  EXPECT_TRUE(index->entries_within_owner);
  // One entry for each instance: a change must replace the old entry under 1, not add a second one
  // beside it.
  EXPECT_EQ(dynamic_cast<index_t<std::int32_t>*>(index)->entries.size(), 2u);
  instance_list_t out;
  // The list is not cleared in between, so b appears twice: once from boxes, then with l from
  // shapes. The search for the old key 1 adds nothing.
  EXPECT_EQ(boxes->find_equal_to("n", out, value_t(2)), 1);
  EXPECT_EQ(shapes->find_equal_to("n", out, value_t(2)), 2);
  EXPECT_EQ(shapes->find_equal_to("n", out, value_t(1)), 0);
  EXPECT_EQ(out, (instance_list_t{b, b, l}));
}

TEST_F(table_test, members_without_index_scan_and_flagged_members_are_not_reindexed) {
  instance_t* a = make(box, 1);
  a->set("label", value_t("L"));
  instance_list_t out;
  // a has x 0.0 and stands in the index of shapes, but it is a box, so a search through lines must
  // leave it out.
  EXPECT_EQ(lines->find_equal_to("x", out, value_t(0.0)), 0);
  EXPECT_EQ(shapes->find_equal_to("label", out, value_t("L")), 1);  // scanned: no index in shape
  // The stored value becomes 9 while the index entry remains under 0, because of the flag on this
  // member. Removal must therefore not rely on the current value to find the entry.
  a->set("loose", value_t(9));
  out.clear();
  EXPECT_EQ(shapes->find_equal_to("loose", out, value_t(0)), 1);  // entry made at insert stays
  a->remove();  // the stale entry goes with the instance
  out.clear();
  EXPECT_EQ(shapes->find_equal_to("loose", out, value_t(0)), 0);
  // Counts the entries directly, since an entry left under some other key would not show in a
  // search for 0.
  EXPECT_EQ(dynamic_cast<index_t<std::int32_t>*>(shapes->find_index("loose"))->entries.size(), 0u);
  a->insert();
  // An ordered search throws where the equality search above fell back on scanning.
  EXPECT_THROW(shapes->find_less("label", out, value_t("")), ox::exception_t);
  // A second index of the same name in the same table is refused.
  EXPECT_THROW(shapes->add_index_int("n"), ox::exception_t);
  boxes->add_index_int("n");  // a subtable may shadow its parent's index
}

TEST_F(db_test, index_follows_the_stored_value_not_the_given_one) {
  class_t* c = ctx->create_class("c");
  c->add_member_float("f", 0.0f, 0);
  table_t* t = ctx->create_table("c");
  // The index has double keys although the member holds floats, so the key depends on whether it
  // is taken before or after the value is stored.
  t->add_index_double("f");
  c->add_monitor(t);
  instance_t* i = insert_new(c);
  // Taken from the argument, the key would be the double 0.1, and the search for 0.1f, about
  // 0.10000000149, would miss it. Removal must arrive at the same key, or the entry would stay
  // behind.
  i->set("f", value_t(0.1));  // stored as the float nearest 0.1
  instance_list_t out;
  EXPECT_EQ(t->find_equal_to("f", out, value_t(0.1f)), 1);
  i->remove();
  EXPECT_TRUE(dynamic_cast<index_t<double>*>(t->find_index("f"))->entries.empty());
  i->insert();
}

TEST_F(table_test, late_index_misses_existing_instances) {
  instance_t* a = make(line, 1);
  // The new index starts empty and hides the parent's index, which does hold a. That is why the
  // first search finds nothing although a's value is 0.
  lines->add_index_int("loose");
  instance_list_t out;
  EXPECT_EQ(lines->find_equal_to("loose", out, value_t(0)), 0);
  // Removes an instance that the new index has no entry for, which must do no harm; the insertion
  // after it creates the entry.
  a->remove();
  a->insert();
  EXPECT_EQ(lines->find_equal_to("loose", out, value_t(0)), 1);
}

TEST_F(table_test, nan_keeps_float_indexes_ordered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<instance_t*> made;
  // NaN compares false with every number and with itself, so a plain less-than would give the
  // index no consistent order. The two NaN entries are put among ordinary keys to provoke that.
  for (double x : {3.0, nan, 1.0, nan, 2.0, -1.0}) made.push_back(make(line, 0, x));
  made[1]->set("x", value_t(0.5));  // a NaN entry must still be found to be erased
  made[0]->set("x", value_t(nan));
  instance_list_t out;
  // The values are now NaN, 0.5, 1, NaN, 2 and -1 in creation order, so those below 1.5 are -1,
  // 0.5 and 1, returned in key order.
  EXPECT_EQ(lines->find_less("x", out, value_t(1.5)), 3);
  EXPECT_EQ(out, (instance_list_t{made[5], made[1], made[2]}));
  out.clear();
  // Only 2.0 qualifies: a NaN entry must not count as greater than everything, whatever its place
  // in the index.
  EXPECT_EQ(lines->find_greater_equal("x", out, value_t(1.5)), 1);
  EXPECT_EQ(lines->find_equal_to("x", out, value_t(nan)), 0);
  EXPECT_EQ(lines->find_range("x", out, value_t(-5.0), value_t(5.0)), 4);
  auto* index = dynamic_cast<index_t<double>*>(shapes->find_index("x"));
  ASSERT_NE(index, nullptr);
  // The four numbers and the two NaN values are all still held, even though no search returns the
  // NaN ones.
  EXPECT_EQ(index->entries.size(), 6u);
}

TEST_F(table_test, equal_lookups_follow_removals_and_changes_within_groups) {
  // The first of a run of equal keys leaves, then a later one; -0 and +0 are one key.
  instance_t* a = make(line, 7, -0.0);
  instance_t* b = make(box, 7, 0.0);
  instance_t* c = make(line, 7, 0.0);
  instance_list_t out;
  EXPECT_EQ(shapes->find_equal_to("x", out, value_t(0.0)), 3);
  // a leads the run of equal keys, so the start of the run has to move on to b.
  a->remove();
  out.clear();
  EXPECT_EQ(shapes->find_equal_to("n", out, value_t(7)), 2);
  EXPECT_EQ(out, (instance_list_t{b, c}));
  // Takes the last of the run, leaving b alone under 7 and starting a new key 8.
  c->set("n", value_t(8));
  out.clear();
  EXPECT_EQ(lines->find_equal_to("n", out, value_t(7)), 0);  // b is a box
  EXPECT_EQ(shapes->find_equal_to("n", out, value_t(8)), 1);
  b->set("label", value_t("k"));
  b->remove();
  out.clear();
  EXPECT_EQ(boxes->find_equal_to("label", out, value_t("k")), 0);
  b->insert();
  EXPECT_EQ(boxes->find_equal_to("label", out, value_t("k")), 1);
  EXPECT_EQ(out, (instance_list_t{b}));
  // a comes back after b was reinserted, yet is found before it: equal keys are ordered by
  // creation, not by time of insertion.
  a->insert();
  out.clear();
  EXPECT_EQ(shapes->find_equal_to("n", out, value_t(7)), 2);
  EXPECT_EQ(out, (instance_list_t{a, b}));
}

// Controls made unbound share one key, each then takes a key of its own (dense: 1, 2, 3, ...),
// gives it back and leaves: every step keeps the equal-key run in creation order and finds each
// key, present or absent, whatever else the groups' slots hold.
TEST_F(table_test, many_equal_keys_taking_dense_keys_and_leaving) {
  constexpr int n = 3000;
  std::vector<instance_t*> all;
  for (int i = 0; i < n; ++i) all.push_back(make(line, 0));
  instance_list_t out;
  // Each call clears and refills the shared list and returns a copy. Later uses of out therefore
  // refer to the key asked for last.
  auto found = [&](int key) {
    out.clear();
    lines->find_equal_to("n", out, value_t(key));
    return out;
  };
  // Takes one from the middle and one from each end of the run, since each case repairs the run
  // differently when its neighbours or its first entry change.
  for (int k : {n / 2, 0, n - 1}) all[std::size_t(k)]->remove();
  ASSERT_EQ(found(0).size(), std::size_t(n - 3));
  EXPECT_EQ(out.front(), all[1]);
  // With 0 and 1500 gone, position 1498 holds instance 1499 and position 1499 holds instance 1501,
  // so the gap has closed at the right place.
  EXPECT_EQ(out[std::size_t(n / 2 - 1)], all[std::size_t(n / 2 + 1)]);
  EXPECT_EQ(out.back(), all[std::size_t(n - 2)]);
  // Reinserted in the opposite order; the run must still come out in creation order.
  for (int k : {n - 1, 0, n / 2}) all[std::size_t(k)]->insert();
  EXPECT_EQ(found(0), instance_list_t(all.begin(), all.end()));

  for (int i = 0; i < n; ++i) {
    all[std::size_t(i)]->set("n", value_t(i + 1));
    ASSERT_EQ(found(i + 1), (instance_list_t{all[std::size_t(i)]})) << i;
    if (i % 500 == 0) {
      // At i = 500, instances 0 to 500 have left the run, so 3000 - 500 - 1 = 2499 remain, led by
      // instance 501.
      EXPECT_EQ(found(0).size(), std::size_t(n - i - 1));
      EXPECT_EQ(out.front(), i + 1 < n ? all[std::size_t(i + 1)] : nullptr);
    }
  }
  EXPECT_TRUE(found(0).empty());
  // Absent keys just past the dense ones, just below them and far away.
  for (int key : {n + 1, n + 2, -1, 4 * n}) EXPECT_TRUE(found(key).empty()) << key;
  out.clear();
  // The upper bound is exclusive, so n + 1 is needed to take in the key n.
  EXPECT_EQ(lines->find_range("n", out, value_t(1), value_t(n + 1)), n);

  // Every other one goes back to 0, then the rest leave from the front.
  for (int i = 0; i < n; i += 2) all[std::size_t(i)]->set("n", value_t(0));
  // Instances with an even i are back at 0, so key i + 1 is held for odd i alone: key 2 by
  // instance 1, but key 1 by none.
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(found(i + 1).size(), i % 2 ? 1u : 0u) << i;
  ASSERT_EQ(found(0).size(), std::size_t(n / 2));
  // Removal in creation order alternates between the front of the run at 0 and a key held by one
  // instance. After each step the next key is asked for too: at i = 0, key 2 must still find
  // instance 1.
  for (int i = 0; i < n; ++i) {
    all[std::size_t(i)]->remove();
    ASSERT_TRUE(found(i + 1).empty()) << i;
    if (i + 1 < n) {
      ASSERT_EQ(found(i + 2).size(), (i + 1) % 2 ? 1u : 0u) << i;
    }
  }
  EXPECT_TRUE(found(0).empty());
  EXPECT_EQ(dynamic_cast<index_t<std::int32_t>*>(shapes->find_index("n"))->entries.size(), 0u);
}

// Keys close together are kept by their distance from a base, others hashed; a table passes from
// one to the other as keys come and go. Every equal look-up must still find exactly the instances
// of its key, in creation order: keys rising, then falling below the first, one far away, the
// table emptied and refilled, the extremes of the type, and keys shared by several instances.
TEST_F(table_test, equal_lookups_through_dense_and_scattered_keys) {
  std::vector<instance_t*> all;
  // The keys that every check asks for. The two limits and 0 are included from the start, so they
  // are also searched for while absent.
  std::set<std::int32_t> probes{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0};
  // Also records the neighbours of the key, to ask for keys beside those present. They are
  // computed in 64 bits because one less than the smallest 32-bit key would overflow.
  auto add = [&](std::int32_t key) {
    all.push_back(make(line, key));
    for (std::int64_t p : {std::int64_t(key) - 1, std::int64_t(key), std::int64_t(key) + 1})
      if (p >= std::numeric_limits<std::int32_t>::min() && p <= std::numeric_limits<std::int32_t>::max())
        probes.insert(std::int32_t(p));
  };
  // Compares each search with a scan over all. That list must only be appended to, as its creation
  // order is the order expected from the index.
  auto check = [&](const char* phase) {
    for (std::int32_t key : probes) {
      instance_list_t expected, found;
      for (instance_t* i : all)
        if (i->inserted && i->get_int("n") == key) expected.push_back(i);
      lines->find_equal_to("n", found, value_t(key));
      ASSERT_EQ(found, expected) << phase << " key " << key;
    }
  };
  for (int k = 100; k < 400; ++k) add(k);
  check("rising");
  for (int k = 99; k > -300; --k) add(k);
  check("falling below");
  // The multiples of 7 from 0 to 343 are all present already, so each of these keys gets a second
  // instance.
  for (int k = 0; k < 50; ++k) add(k * 7);  // shared keys
  check("shared");
  add(40000000);
  check("one far away");
  for (std::size_t n = 0; n < all.size(); n += 3) all[n]->remove();
  check("a third gone");
  // A third of the instances were removed above, so a repeated remove() must have no effect.
  for (instance_t* i : all) i->remove();
  check("empty");
  // Even keys from -10 to 398; the odd neighbours among the probes fall into the gaps.
  for (int k = -5; k < 200; ++k) add(k * 2);
  check("refilled");
  add(std::numeric_limits<std::int32_t>::min());
  add(std::numeric_limits<std::int32_t>::max());
  check("extremes");
  // The last 20 are the two limits and the 18 highest refilled keys, 364 to 398. They join the one
  // instance already at 0, giving a run of 21.
  for (std::size_t n = all.size() - 20; n < all.size(); ++n) all[n]->set("n", value_t(0));
  check("changed to one key");
}

// Every kind of index, given a few keys in an order that once broke the hashed table: one key
// then a far one (either order, negative too), the limits of the type, many keys then one far
// away, the sample's device numbers with one changed to another's. After each insertion, each
// change and each removal, an equal look-up finds exactly the instances of its key.
TEST_F(db_test, equal_lookups_hold_for_every_key_kind_and_distance) {
  // Keys are held in 64 bits so that the neighbours of both limits can be computed and then
  // filtered out.
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  struct case_t {
    const char* name;
    std::vector<std::int64_t> keys;
    std::vector<std::pair<std::size_t, std::int64_t>> changes = {};  // instance, new key
  };
  std::vector<std::int64_t> many_then_far;
  for (std::int64_t k = 0; k < 100; ++k) many_then_far.push_back(k);
  many_then_far.push_back(1000000);
  const std::vector<case_t> cases = {
      {"0 then 20", {0, 20}},
      {"20 then 0", {20, 0}},
      {"0 then 19", {0, 19}},
      {"negative far", {-5, -5000}},
      {"across zero", {7, -7000000}},
      {"limits", {lo, hi}},
      {"limits reversed", {hi, lo}},
      {"limits and zero", {0, hi, lo, -1, 1}},
      {"repeated then far", {3, 3, 3, 3, 300}},
      {"many then one far", many_then_far},
      {"sample numbers", {1, 2, 3, 4, 2, 2, 2, 5, 6, 20, 21, 24}, {{1, 21}, {9, 2}}},
      {"one changed far", {2}, {{0, 21}, {0, lo}, {0, 2}}},
  };
  // The first letter of the member name selects the conversion in value_of, so a new kind needs a
  // case there as well as an entry in the list.
  struct kind_t {
    const char* member;
    std::function<void(class_t*)> declare;
    std::function<void(table_t*)> index;
  };
  const std::vector<kind_t> kinds = {
      {"i", [](class_t* c) { c->add_member_int("i", 0, 0); }, [](table_t* t) { t->add_index_int("i"); }},
      {"b", [](class_t* c) { c->add_member_bool("b", false, 0); }, [](table_t* t) { t->add_index_bool("b"); }},
      {"f", [](class_t* c) { c->add_member_float("f", 0, 0); }, [](table_t* t) { t->add_index_float("f"); }},
      {"d", [](class_t* c) { c->add_member_double("d", 0, 0); }, [](table_t* t) { t->add_index_double("d"); }},
      {"s", [](class_t* c) { c->add_member_string("s", "", 0); }, [](table_t* t) { t->add_index_string("s"); }},
      {"r", [](class_t* c) { c->add_member_reference("r", nullptr, 0); }, [](table_t* t) { t->add_index_reference("r"); }},
  };
  class_t* target_class = ctx->create_class("target");
  std::map<std::int64_t, instance_t*> targets;
  // Turns a case's number into a value of the member's type. Different numbers may give equal
  // values: 1 and 3 are both true, and large neighbours round to the same float. The default
  // branch creates one target for each number and reuses it, so that equal numbers give the same
  // reference.
  auto value_of = [&](const std::string& member, std::int64_t key) -> value_t {
    switch (member[0]) {
      case 'i': return value_t(static_cast<int>(key));
      case 'b': return value_t(key % 2 != 0);
      case 'f': return value_t(static_cast<float>(key) * 1.5f);
      // Spreads the keys up to a magnitude of 1e290, far outside the range of integers: 1 becomes
      // about 4.7e280.
      case 'd': return value_t(static_cast<double>(key) * 1e290 / double(hi));
      case 's': return value_t(std::to_string(key));
      default:
        if (!targets.count(key)) targets[key] = insert_new(target_class);
        return value_t(targets[key]);
    }
  };

  int table_number = 0;
  for (const kind_t& kind : kinds) {
    for (const case_t& c : cases) {
      // All combinations live in one context, so each gets a class and a table of its own, named
      // alike.
      const std::string name = "t" + std::to_string(table_number++);
      SCOPED_TRACE(std::string(kind.member) + ": " + c.name);
      class_t* cls = ctx->create_class(name);
      kind.declare(cls);
      table_t* table = ctx->create_table(name);
      kind.index(table);
      cls->add_monitor(table);

      std::vector<instance_t*> all;
      std::vector<std::int64_t> key_of;
      std::set<std::int64_t> probes;
      auto check = [&](const std::string& phase) {
        for (std::int64_t key : probes) {
          const value_t v = value_of(kind.member, key);
          instance_list_t expected, found;
          // Compares values, not numbers, because several numbers may stand for one value. key_of
          // runs parallel to all and must be updated with every change.
          for (std::size_t n = 0; n < all.size(); ++n)
            if (all[n]->inserted && value_of(kind.member, key_of[n]) == v) expected.push_back(all[n]);
          table->find_equal_to(kind.member, found, v);
          ASSERT_EQ(found, expected) << phase << ", key " << key;
        }
      };
      for (std::int64_t key : c.keys) {
        for (std::int64_t p : {key - 1, key, key + 1})
          if (p >= lo && p <= hi) probes.insert(p);
        auto* i = new instance_t(cls);
        i->set(kind.member, value_of(kind.member, key));
        i->insert();
        all.push_back(i);
        key_of.push_back(key);
        // A fatal assertion inside the lambda leaves just the lambda; this wrapper makes it end
        // the test.
        ASSERT_NO_FATAL_FAILURE(check("inserted " + std::to_string(key)));
      }
      // In the sample numbers, instance 1 goes from 2 to 21 and must come before instance 10, then
      // instance 9 goes from 20 to 2 and must come after instances 4, 5 and 6. The old keys remain
      // among the probes, so the places left are checked too.
      for (auto [n, key] : c.changes) {
        probes.insert(key);
        all[n]->set(kind.member, value_of(kind.member, key));
        key_of[n] = key;
        ASSERT_NO_FATAL_FAILURE(check("changed to " + std::to_string(key)));
      }
      for (std::size_t n = 0; n < all.size(); ++n) {
        all[n]->remove();
        ASSERT_NO_FATAL_FAILURE(check("removed " + std::to_string(key_of[n])));
      }
    }
  }
}

TEST_F(table_test, reference_lookups_flat_and_recursive) {
  instance_t* a = make(line, 0);
  instance_t* b = make(line, 0, 0.0, a);
  instance_t* c = make(line, 0, 0.0, b);
  instance_t* d = make(box, 0, 0.0, a);
  EXPECT_EQ(ctx->find_equal_to_any("shape", "to", {a}, false), (instance_list_t{b, d}));
  // The recursive search goes on from what it finds: a leads to b, and b to c. d is a box and is
  // left out, and the null in the list does not match a's empty reference.
  EXPECT_EQ(ctx->find_equal_to_any("line", "to", {a, nullptr}, true), (instance_list_t{b, c}));
  EXPECT_EQ(ctx->find_equal_to_instance("shape", "to", a), (instance_list_t{b, d}));
  EXPECT_TRUE(ctx->find_equal_to_instance("shape", "to", nullptr).empty());
  instance_list_t out;
  EXPECT_EQ(lines->find_equal_to("to", out, value_t(0)), 1);  // a non-reference finds empty references
  EXPECT_EQ(out, (instance_list_t{a}));
  // n is an int member, which this search refuses. The message is compared letter for letter, so
  // rewording it breaks the test.
  try {
    ctx->find_equal_to_any("shape", "n", {a}, false);
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "find_equal_to_any: 'n' is not pointer member");
  }
}

TEST_F(table_test, set_all_and_dump) {
  make(box, 1);
  make(box, 2);
  // Changes inserted instances, so the index on label has to follow for the search below to find
  // both.
  ctx->set_all("box", "label", "same");
  EXPECT_EQ(ctx->find_equal_to_string("box", "label", "same").size(), 2u);
  text_lines_t lines_out;
  boxes->dump(lines_out);
  // Lists the table's own index only; those inherited from shapes do not appear.
  EXPECT_EQ(lines_out, (text_lines_t{"table_t", "  member 'label' index-update"}));
  // The instance is not inserted and belongs to the caller, hence the unique_ptr.
  std::unique_ptr<instance_t> fresh(ctx->create_instance("box"));
  EXPECT_FALSE(fresh->inserted);
}

}  // namespace
}  // namespace odb3_test
