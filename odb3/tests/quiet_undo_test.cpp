// Undo and redo revert a change that no monitor but the history acts on without notifying anyone,
// and turn an operation made only of such changes over where it lies. Two databases get the same
// seeded random edits: in the quiet one, most changes reach only the history; in the loud one a
// recording monitor hears every change, so every revert goes through the class. After each step
// both must hold the same values, history and index contents, and tell their observers the same.
#include <gtest/gtest.h>

#include <random>

#include "allocation_count.h"
#include "fixture.h"

namespace odb3_test {
namespace {

const char* const members[] = {"key", "n", "d", "s", "b", "f", "r", "every", "unrecorded", "t"};

struct twin_t {
  recording_monitor_t listener;  // outlives the context, which notifies as it frees
  std::vector<std::string> seen;
  context_t ctx;
  recording_observer_t observer{&ctx, &seen};
  class_t* shape = nullptr;
  class_t* item = nullptr;
  std::vector<instance_t*> items;  // every instance made; the history and aborts free some
  std::vector<std::uint32_t> serials;

  // The item when it is still in the document.
  instance_t* live(std::size_t k) const {
    return instance_alive(serials[k]) && items[k]->inserted ? items[k] : nullptr;
  }

  explicit twin_t(bool loud) {
    shape = ctx.create_class("shape");
    shape->add_member_int("key", 0, 0);  // indexed: its changes always go through the class
    shape->add_member_int("n", 0, 0);
    shape->add_member_double("d", 0.0, 0);
    shape->add_member_string("s", "", 0);
    shape->add_member_bool("b", false, 0);
    shape->add_member_float("f", 0.0f, 0);
    shape->add_member_reference("r", nullptr, 0);
    shape->add_member_int("every", 0, flag_notify_every_store);
    shape->add_member_int("unrecorded", 0, flag_no_undo);
    table_t* table = ctx.create_table("shape");
    table->add_index_int("key");
    shape->add_monitor(table);
    item = ctx.create_subclass("item", shape);
    item->add_member_string("t", "", flag_no_index);
    if (loud) shape->add_monitor(&listener);
    ctx.dispatch_updates();
  }

  std::string describe(const value_t& v) const {
    if (v.type != type_instance) return std::to_string(v.type) + ":" + v.get_string();
    if (v.datum.p == ctx.root) return "root";
    // A freed item's address may have been reused by a later one.
    for (std::size_t k = items.size(); k-- > 0;)
      if (items[k] == v.datum.p && instance_alive(serials[k])) return "item" + std::to_string(k);
    return "?";
  }

  // Everything the two databases must agree on, as text.
  std::vector<std::string> state() const {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < items.size(); ++k) {
      instance_t* i = items[k];
      if (!instance_alive(serials[k])) {
        out.push_back("freed");
        continue;
      }
      std::string line = i->inserted ? "in" : "out";
      for (const char* m : members)
        if (i->has_member(m)) line += std::string(" ") + m + "=" + describe(i->get(m));
      out.push_back(line);
    }
    const undo_manager_t& u = *ctx.undo_manager;
    for (const auto* list : {&u.undo_list, &u.redo_list}) {
      std::string line = "ops";
      for (const auto& op : *list) line += " " + op->description + "/" + std::to_string(op->sub_ops.size());
      out.push_back(line);
    }
    out.push_back("count " + std::to_string(ctx.get_undo_count()));
    for (int key = 0; key < 4; ++key) {
      instance_list_t found;
      const_cast<context_t&>(ctx).find_equal("shape", "key", key, found);
      std::string line = "key " + std::to_string(key) + ":";
      for (instance_t* i : found) line += " " + describe(value_t(i));
      out.push_back(line);
    }
    // Serial numbers differ between the twins: observers' lines name items by position.
    for (std::string line : seen) {
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string tag = "#" + to_string(serials[k]);
        if (line.size() > tag.size() && line.find(tag + " ") != std::string::npos)
          line.replace(line.find(tag + " "), tag.size(), "item" + std::to_string(k));
        else if (line.size() >= tag.size() && line.compare(line.size() - tag.size(), tag.size(), tag) == 0)
          line.replace(line.size() - tag.size(), tag.size(), "item" + std::to_string(k));
      }
      out.push_back(line);
    }
    return out;
  }
};

// One random choice applied to both twins alike.
class walk_t {
public:
  explicit walk_t(unsigned seed) : rng_(seed) {}

  void step() {
    switch (pick(12)) {
      case 0: apply([](twin_t& t) { t.ctx.undo(); }); break;
      case 1: apply([](twin_t& t) { t.ctx.redo(); }); break;
      case 2: edit(); break;  // outside an operation: recorded by nobody
      case 3: watch(); break;
      case 4: undo_redo_run(); break;
      default: operation(); break;
    }
  }

  twin_t quiet{false};
  twin_t loud{true};
  int turned_in_place = 0;  // undos whose operation became its own redo step

private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <class F>
  void apply(F&& f) {
    f(quiet);
    f(loud);
  }

  void operation() {
    const bool abort = pick(8) == 0;
    apply([](twin_t& t) { t.ctx.begin_operation("op"); });
    for (int n = pick(12) + 1; n > 0; --n) {
      const int what = pick(20);
      if (what == 0 || quiet.items.size() < 3) {
        insert();
      } else if (what == 1) {
        const std::size_t k = std::size_t(pick(int(quiet.items.size())));
        apply([k](twin_t& t) {
          if (instance_t* i = t.live(k)) i->remove();
        });
      } else {
        edit();
      }
    }
    if (abort)
      apply([](twin_t& t) { t.ctx.abort_operation(); });
    else
      apply([](twin_t& t) { t.ctx.commit_operation(); });
  }

  void insert() {
    const bool derived = pick(2) == 0;
    apply([derived](twin_t& t) {
      auto* i = new instance_t(derived ? t.item : t.shape);
      i->set("r", value_t(t.ctx.root));
      i->insert();
      t.items.push_back(i);
      t.serials.push_back(i->serial);
    });
  }

  // Small value ranges, so equal values and repeated changes of one member are frequent.
  void edit() {
    if (quiet.items.empty()) return;
    const std::size_t k = std::size_t(pick(int(quiet.items.size())));
    const std::string member = members[pick(10)];
    const int v = pick(3);
    const std::size_t target = std::size_t(pick(int(quiet.items.size())));
    apply([&](twin_t& t) {
      instance_t* i = t.live(k);
      if (!i || !i->has_member(member)) return;
      value_t value;
      if (member == "d")
        value = value_t(v * 0.5);
      else if (member == "s" || member == "t")
        value = value_t(std::string(std::size_t(v) * 20, 'x'));  // past the short-string buffer
      else if (member == "b")
        value = value_t(v == 1);
      else if (member == "f")
        value = value_t(float(v));
      else if (member == "r")
        value = value_t(v == 0 || !t.live(target) ? t.ctx.root : t.items[target]);
      else
        value = value_t(v);
      i->set(member, value);
    });
  }

  // Watching one instance at a time, half of the time: a watched instance makes every change heard.
  void watch() {
    if (quiet.items.empty()) return;
    const std::size_t k = std::size_t(pick(int(quiet.items.size())));
    apply([&](twin_t& t) {
      if (!t.observer.watched.empty()) {
        t.observer.end_watch_all();
      } else if (instance_t* i = t.live(k)) {
        t.observer.begin_watch(i);
      }
    });
  }

  // Puts a member back, outside any operation, to the value the last step recorded for it, so
  // that undoing the step finds nothing to change there.
  void put_back() {
    const undo_manager_t& u = *quiet.ctx.undo_manager;
    if (u.undo_list.empty() || u.undo_list.back()->sub_ops.empty()) return;
    const auto& ops = u.undo_list.back()->sub_ops;
    const sub_op_t& r = ops[std::size_t(pick(int(ops.size())))];
    if (r.kind != sub_op_t::kind_t::changed || !r.instance || !r.member()) return;
    const std::string name = r.member()->name;
    const value_t plain = r.old_value();
    const std::string target = quiet.describe(plain);
    std::size_t k = 0;
    while (k < quiet.items.size() && quiet.live(k) != r.instance) ++k;
    if (k == quiet.items.size()) return;
    apply([&](twin_t& t) {
      value_t v = plain;
      if (plain.type == type_instance) {
        v = value_t(t.ctx.root);
        for (std::size_t n = 0; n < t.items.size(); ++n)
          if (target == "item" + std::to_string(n)) v = value_t(t.items[n]);
      }
      t.live(k)->set(name, v);
    });
  }

  void undo_redo_run() {
    if (pick(2) == 0) put_back();
    for (int n = pick(4) + 1; n > 0; --n) {
      const op_t* last = quiet.ctx.undo_manager->undo_list.empty() ? nullptr : quiet.ctx.undo_manager->undo_list.back().get();
      apply([](twin_t& t) { t.ctx.undo(); });
      if (last && !quiet.ctx.undo_manager->redo_list.empty() && quiet.ctx.undo_manager->redo_list.back().get() == last)
        ++turned_in_place;
    }
    for (int n = pick(4); n > 0; --n) apply([](twin_t& t) { t.ctx.redo(); });
  }

  std::mt19937 rng_;
};

TEST(quiet_undo, reverts_as_the_notified_way_does) {
  for (unsigned seed : {1u, 2u, 3u}) {
    walk_t walk(seed);
    for (int step = 0; step < 250; ++step) {
      walk.step();
      const auto quiet = walk.quiet.state();
      const auto loud = walk.loud.state();
      ASSERT_EQ(quiet.size(), loud.size()) << "seed " << seed << " step " << step;
      for (std::size_t n = 0; n < quiet.size(); ++n)
        ASSERT_EQ(quiet[n], loud[n]) << "seed " << seed << " step " << step << " line " << n;
    }
    EXPECT_GT(walk.turned_in_place, 0) << "seed " << seed;
  }
}

// A long operation of quiet changes, a change the index hears in its middle, and one whose value
// was put back outside any operation: the history keeps each step's changes in order.
TEST(quiet_undo, mixed_operation_keeps_its_order_through_undo_and_redo) {
  twin_t t(false);
  auto* i = new instance_t(t.shape);
  i->set("r", value_t(t.ctx.root));
  i->insert();
  t.ctx.begin_operation("edit");
  for (int n = 1; n <= 50; ++n) i->set("n", value_t(n));
  i->set("key", value_t(3));
  for (int n = 51; n <= 100; ++n) i->set("n", value_t(n));
  i->set("s", value_t(std::string(40, 'a')));
  t.ctx.commit_operation();
  i->set("s", value_t(std::string()));  // back to the old value, recorded by nobody

  instance_list_t found;
  for (int round = 0; round < 2; ++round) {
    t.ctx.undo();
    EXPECT_EQ(i->get_int("n"), 0);
    EXPECT_EQ(i->get_int("key"), 0);
    EXPECT_EQ(i->get_string("s"), "");
    found.clear();
    t.ctx.find_equal("shape", "key", 3, found);
    EXPECT_TRUE(found.empty());
    // The text's step found nothing to change, so it left no record behind.
    EXPECT_EQ(t.ctx.undo_manager->redo_list.back()->sub_ops.size(), 101u);
    t.ctx.redo();
    EXPECT_EQ(i->get_int("n"), 100);
    EXPECT_EQ(i->get_int("key"), 3);
    found.clear();
    t.ctx.find_equal("shape", "key", 3, found);
    EXPECT_EQ(found, instance_list_t{i});
  }
}

// Long runs of changes of each member type, with a change the index hears in their middle (the
// records turned before it move to a new step), undone and redone; the history holds texts of its
// own, and frees them all with the steps.
TEST(quiet_undo, runs_of_every_member_type_round_trip_and_free_their_values) {
  const char* const changed[] = {"n", "d", "s", "b", "f", "r", "t"};
  auto build_and_destroy = [&](bool loud) {
    twin_t t(loud);
    for (int k = 0; k < 40; ++k) {
      auto* i = new instance_t(t.item);
      i->set("r", value_t(t.ctx.root));
      i->insert();
      t.items.push_back(i);
      t.serials.push_back(i->serial);
    }
    const auto before = t.state();
    t.ctx.begin_operation("edit");
    for (const char* m : changed) {
      for (std::size_t k = 0; k < t.items.size(); ++k) {
        instance_t* i = t.items[k];
        const std::string member = m;
        if (member == "d") i->set(m, value_t(k * 0.25));
        else if (member == "s" || member == "t") i->set(m, value_t(std::string(k + 1, 'x')));
        else if (member == "b") i->set(m, value_t(true));
        else if (member == "f") i->set(m, value_t(k + 0.5f));
        else if (member == "r") i->set(m, value_t(t.items[(k + 1) % t.items.size()]));
        else i->set(m, value_t(int(k) + 1));
        if (member == "s" && k == 20) i->set("key", value_t(2));
      }
    }
    t.ctx.commit_operation();
    auto after = t.state();
    for (int round = 0; round < 2; ++round) {
      t.ctx.undo();
      auto now = t.state();
      // The history's lines differ: compare the items'.
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 40, now.begin())) << "loud " << loud << " round " << round;
      t.ctx.redo();
      now = t.state();
      EXPECT_TRUE(std::equal(after.begin(), after.begin() + 40, now.begin())) << "loud " << loud << " round " << round;
    }
    t.ctx.undo();  // leaves a redo step holding the new texts
  };
  for (bool loud : {false, true}) {
    build_and_destroy(loud);  // first use fills what lives for the whole process
    const long before = live_allocations();
    build_and_destroy(loud);
    EXPECT_EQ(live_allocations(), before) << "loud " << loud;
  }
}

}  // namespace
}  // namespace odb3_test
