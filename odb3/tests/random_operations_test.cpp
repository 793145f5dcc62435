// A seeded random walk through operations, undo, redo and aborts with a small undo limit, so
// instances are removed, cascaded, freed by the history and by aborts. After every step the
// tables, indexes and unique identifiers must agree with the instances in the document. Run
// under the sanitizers it also checks that nothing freed is touched.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"

namespace odb3_test {
namespace {

// Watches every instance it hears inserted, as a viewer does with its graphics.
class follower_t : public instance_observer_t {
public:
  using instance_observer_t::instance_observer_t;
  void instance_inserted(instance_t* i) override { begin_watch(i); }
  void update(instance_t* i, const std::set<std::string>&) override { ASSERT_TRUE(i->inserted); }
};

// Actions edit the instance they run for, so their changes join the operation.
void touch(context_t*, const std::string& script, instance_t* instance) {
  if (instance->inserted) instance->set("name", value_t(script));
}

class random_walk_t {
public:
  explicit random_walk_t(unsigned seed) : rng_(seed) {
    ctx.set_execute_function(&touch);
    follower.watch_inserts(true);
    item_ = ctx.create_class("item");
    item_->add_member_int("key", 0, 0);
    item_->add_member_string("name", "", 0);
    item_->add_member_reference("parent", nullptr, 0);
    item_->add_member_uid("id", 0, 0);
    item_->add_member_uid_ref("peer", 0, 0);
    table_ = ctx.create_table("item");
    table_->add_index_int("key");
    table_->add_index_reference("parent");
    item_->add_monitor(table_);
    auto actions = std::make_unique<action_monitor_t>(&ctx);
    actions->add_script_on_create("created", false);
    actions->add_script_on_change("key", "rekeyed");
    item_->adopt_monitor(std::move(actions));
    ctx.set_undo_limit(4);
  }

  void step() {
    switch (pick(10)) {
      case 0: ctx.undo(); break;
      case 1: ctx.redo(); break;
      case 2: ctx.dispatch_updates(); break;
      default: operation(); break;
    }
  }

  void check() const {
    instance_set_t live;
    std::multiset<std::int32_t> ids;
    for (instance_t* i : ctx.instance_manager->inserted) {
      if (i->instance_class != item_) continue;
      live.insert(i);
      ids.insert(i->get_int("id"));
    }
    ASSERT_EQ(table_->instances, live);
    const auto* keys = dynamic_cast<index_t<std::int32_t>*>(table_->find_index("key"));
    ASSERT_EQ(keys->entries.size(), live.size());
    for (const auto& e : keys->entries) ASSERT_EQ(e.value, e.instance->get_int("key"));
    // Equal lookups go through their own groups of equal keys: they must agree with the entries.
    for (int key = 0; key < 20; ++key) {
      instance_list_t expected, found;
      for (const auto& e : keys->entries)
        if (e.value == key) expected.push_back(e.instance);
      table_->find_equal_to("key", found, value_t(key));
      ASSERT_EQ(found, expected) << "key " << key;
    }
    if (ctx.undo_manager->open_op) return;  // identifiers are settled at commit
    ASSERT_EQ(ctx.unique_id_manager->state->in_use, ids);
    std::set<std::int32_t> distinct(ids.begin(), ids.end());
    ASSERT_EQ(distinct.size(), ids.size());
    for (std::int32_t id : ids) ASSERT_GT(id, 0);
  }

  context_t ctx;
  follower_t follower{&ctx};

private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  instance_t* any_live() {
    const auto& live = table_->instances;
    if (live.empty()) return nullptr;
    auto it = live.begin();
    std::advance(it, pick(static_cast<unsigned>(live.size())));
    return *it;
  }

  void operation() {
    ctx.begin_operation("random");
    for (unsigned n = 1 + pick(4); n > 0; --n) {
      switch (pick(5)) {
        case 0:
        case 1: {
          auto* i = new instance_t(item_);
          instance_t* parent = any_live();
          i->set("parent", value_t(parent ? parent : i));
          i->set("key", value_t(static_cast<int>(pick(20))));
          if (instance_t* other = any_live()) {
            i->set("id", value_t(other->get_int("id")));  // a pasted copy with a colliding id
            i->set("peer", value_t(other->get_int("id")));
          }
          i->insert();
          break;
        }
        case 2:
          if (instance_t* i = any_live()) i->remove();
          break;
        case 3:
          if (instance_t* i = any_live()) i->set("key", value_t(static_cast<int>(pick(20))));
          break;
        case 4:
          if (instance_t* i = any_live()) i->set("parent", value_t(any_live()));
          break;
      }
    }
    switch (pick(8)) {
      case 0:
      case 1: ctx.abort_operation(); break;
      case 2: break;  // left open: the next begin, undo or redo closes it
      default: ctx.commit_operation(); break;
    }
  }

  std::mt19937 rng_;
  class_t* item_;
  table_t* table_;
};

TEST(random_operations, document_tables_and_identifiers_stay_consistent) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    random_walk_t walk(seed);
    for (int n = 0; n < 2000; ++n) {
      walk.step();
      walk.check();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace odb3_test
