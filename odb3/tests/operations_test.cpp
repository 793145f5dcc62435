#include <gtest/gtest.h>

#include "allocation_count.h"
#include "fixture.h"

namespace odb3_test {
namespace {

class operations_test : public db_test {
protected:
  class_t* item = make_item_class();

  instance_t* create(int a = 0, instance_t* ref = nullptr) {
    auto* i = new instance_t(item);
    i->set("a", value_t(a));
    i->set("ref", value_t(ref));
    i->insert();
    return i;
  }
  std::size_t live() const { return ctx->instance_manager->inserted.size() - 1; }  // without the root
};

TEST_F(operations_test, empty_operation_leaves_history_and_count_alone) {
  ctx->begin_operation("nothing");
  EXPECT_EQ(ctx->get_undo_count(), 0);
  ctx->commit_operation();
  EXPECT_FALSE(ctx->can_undo());
  EXPECT_EQ(ctx->get_undo_count(), 0);
  EXPECT_EQ(ctx->get_undo_description(), "<<nothing>>");
}

TEST_F(operations_test, undo_and_redo_replay_in_the_right_order) {
  recording_monitor_t m;
  item->add_monitor(&m);
  ctx->begin_operation("Create");
  instance_t* i = new instance_t(item);
  i->insert();
  EXPECT_EQ(ctx->get_undo_count(), 1);
  i->set("a", value_t(7));
  ctx->commit_operation();
  EXPECT_EQ(ctx->get_undo_description(), "Create");
  const std::string t = recording_monitor_t::tag(i);

  m.events.clear();
  ctx->undo();
  EXPECT_EQ(m.events, (std::vector<std::string>{"changed " + t + " a 7->0", "removed " + t}));
  EXPECT_EQ(ctx->get_undo_count(), 0);
  EXPECT_EQ(ctx->get_redo_description(), "Create");
  m.events.clear();
  ctx->redo();
  EXPECT_EQ(m.events, (std::vector<std::string>{"inserted " + t, "changed " + t + " a 0->7"}));
  EXPECT_EQ(i->get_int("a"), 7);
  EXPECT_TRUE(i->inserted);
  EXPECT_EQ(ctx->get_undo_count(), 1);
  EXPECT_FALSE(ctx->can_redo());
}

TEST_F(operations_test, undo_aborts_an_open_operation_and_redo_commits_it) {
  instance_t* i = create(1);
  ctx->begin_operation("one");
  i->set("a", value_t(2));
  ctx->commit_operation();
  ctx->begin_operation("open");
  i->set("a", value_t(3));
  i->set("ref", value_t(i));
  create(9);  // freed with the rolled-back operation
  ctx->undo();  // rolls "open" back, then undoes "one"
  EXPECT_EQ(i->get_int("a"), 1);
  EXPECT_EQ(live(), 1u);
  EXPECT_FALSE(ctx->can_undo());
  EXPECT_TRUE(ctx->can_redo());
  ctx->begin_operation("changes");
  i->set("a", value_t(4));
  ctx->redo();  // commits "changes", which empties the redo list
  EXPECT_EQ(ctx->get_undo_description(), "changes");
  EXPECT_FALSE(ctx->can_redo());
  EXPECT_EQ(i->get_int("a"), 4);
}

TEST_F(operations_test, undo_limit_trims_the_oldest) {
  instance_t* i = create();
  auto run = [&](int v) {
    ctx->begin_operation("set " + std::to_string(v));
    i->set("a", value_t(v));
    ctx->commit_operation();
  };
  ctx->set_undo_limit(2);
  for (int v = 1; v <= 4; ++v) run(v);
  EXPECT_EQ(ctx->undo_manager->undo_list.size(), 2u);
  EXPECT_EQ(ctx->get_undo_count(), 4);  // a position, not a length
  ctx->set_undo_limit(0);
  run(5);
  EXPECT_FALSE(ctx->can_undo());
  ctx->set_undo_limit(-1);
  for (int v = 6; v <= 120; ++v) run(v);
  EXPECT_EQ(ctx->undo_manager->undo_list.size(), 115u);
  ctx->flush_undo();
  EXPECT_FALSE(ctx->can_undo());
}

TEST_F(operations_test, removed_instances_stay_alive_until_their_step_leaves_the_history) {
  instance_t* i = create(5);
  ctx->begin_operation("Delete");
  i->remove();
  ctx->commit_operation();
  EXPECT_EQ(i->get_int("a"), 5);  // still readable: the history holds it
  ctx->undo();
  EXPECT_TRUE(i->inserted);
  ctx->redo();
  // Removed and inserted again in one step, then that step is dropped: the live instance stays.
  ctx->begin_operation("Remove and reinsert");
  instance_t* j = create(6);
  ctx->commit_operation();
  ctx->begin_operation("churn");
  j->remove();
  j->insert();
  ctx->commit_operation();
  ctx->flush_undo();  // under the sanitizers this catches a freed live instance
  EXPECT_TRUE(j->inserted);
  EXPECT_EQ(j->get_int("a"), 6);
}

TEST_F(operations_test, abort_restores_state_frees_new_instances_and_tells_observers) {
  instance_t* kept = create(1);
  settle();
  recording_observer_t obs(ctx.get());
  obs.begin_watch(kept);
  ctx->begin_operation("Aborted");
  kept->set("a", value_t(2));
  instance_t* fresh = create(3);
  (void)fresh;  // freed by the abort: nothing would ever own it again
  ctx->abort_operation();
  EXPECT_EQ(kept->get_int("a"), 1);
  EXPECT_EQ(live(), 1u);
  EXPECT_FALSE(ctx->can_undo());
  EXPECT_EQ(ctx->get_undo_count(), 0);
  EXPECT_EQ(obs.own, (std::vector<std::string>{"update " + recording_monitor_t::tag(kept) + " a"}));
}

TEST_F(operations_test, commit_cascades_removal_through_references_in_creation_order) {
  instance_t* page = create();
  instance_t* on_page = create(0, page);
  instance_t* deeper = create(0, on_page);
  instance_t* elsewhere = create();  // its reference holds nothing
  recording_monitor_t m;
  item->add_monitor(&m);

  ctx->begin_operation("Delete page");
  page->remove();
  ctx->commit_operation();
  EXPECT_FALSE(on_page->inserted);
  EXPECT_FALSE(deeper->inserted);
  EXPECT_TRUE(elsewhere->inserted);
  EXPECT_EQ(m.events, (std::vector<std::string>{"removed " + recording_monitor_t::tag(page),
                                                "removed " + recording_monitor_t::tag(on_page),
                                                "removed " + recording_monitor_t::tag(deeper)}));
  ctx->undo();
  EXPECT_TRUE(page->inserted && on_page->inserted && deeper->inserted);
}

TEST_F(operations_test, reference_graph_nodes_hold_any_number_of_targets) {
  class_t* wide = ctx->create_class("wide");
  for (int n = 0; n < 6; ++n) wide->add_member_reference("r" + std::to_string(n), nullptr, 0);
  std::vector<instance_t*> ends;
  for (int n = 0; n < 6; ++n) {
    ends.push_back(create());
    ends.back()->set("ref", value_t(ends.back()));
  }
  auto* w = new instance_t(wide);
  for (int n = 0; n < 6; ++n) w->set("r" + std::to_string(n), value_t(ends[n]));
  w->insert();
  instance_set_t selection(ends.begin(), ends.end() - 1);
  ctx->add_dependents(selection);
  EXPECT_FALSE(selection.count(w));  // its sixth reference points outside
  selection.insert(ends.back());
  ctx->add_dependents(selection);
  EXPECT_TRUE(selection.count(w));
  ctx->begin_operation("remove the last end");
  ends.back()->remove();
  ctx->commit_operation();
  EXPECT_FALSE(w->inserted);
}

TEST_F(operations_test, add_dependents_needs_every_end_in_the_set) {
  class_t* wire = ctx->create_class("wire");
  wire->add_member_reference("from", nullptr, 0);
  wire->add_member_reference("to", nullptr, 0);
  instance_t* a = create();
  instance_t* b = create();
  auto* w = new instance_t(wire);
  w->set("from", value_t(a));
  w->set("to", value_t(b));
  w->insert();
  instance_set_t one{a};
  ctx->add_dependents(one);
  EXPECT_EQ(one.size(), 1u);
  instance_set_t both{a, b};
  ctx->add_dependents(both);
  EXPECT_TRUE(both.count(w));
}

TEST_F(operations_test, remove_all_is_one_undoable_step) {
  create();
  create();
  ctx->begin_operation("Clear");
  ctx->remove_all();
  ctx->commit_operation();
  EXPECT_EQ(live(), 0u);
  EXPECT_TRUE(ctx->root->inserted);
  ctx->undo();
  EXPECT_EQ(live(), 2u);
}

// A monitor may report a change without the member's manager: the history keeps the name it was
// given (the caller's string is gone by the undo) and reverts by name.
TEST_F(operations_test, a_change_reported_without_its_manager_is_undone_by_its_name) {
  instance_t* i = create();
  settle();
  ctx->begin_operation("edit");
  i->set("a", value_t(5));
  i->set("d", value_t(2.5));
  ctx->undo_manager->instance_member_changed(i, nullptr, std::string("d"), value_t(1.5), value_t(2.5), 0);
  ctx->commit_operation();
  ctx->undo();
  EXPECT_EQ(i->get_double("d"), 0.0);  // the reported change first, then the set before it
  EXPECT_EQ(i->get_int("a"), 0);
  ctx->redo();
  EXPECT_EQ(i->get_double("d"), 2.5);
  EXPECT_EQ(i->get_int("a"), 5);
}

TEST_F(operations_test, changes_outside_operations_reach_observers_at_the_next_dispatch) {
  instance_t* i = create();
  settle();
  recording_observer_t obs(ctx.get());
  obs.begin_watch(i);
  i->set("a", value_t(9));
  EXPECT_TRUE(obs.own.empty());
  ctx->dispatch_updates();
  EXPECT_EQ(obs.own.size(), 1u);
  EXPECT_FALSE(ctx->can_undo());
}

}  // namespace
}  // namespace odb3_test

namespace odb3_test {
namespace {

// The context frees what it owns in an order that leaves no manager holding a freed instance (the
// sanitizers watch that) and frees all of it: removed instances the history holds, instances left
// in the document, and the operation left open.
TEST(context_lifetime, destruction_frees_history_and_document_with_an_operation_open) {
  auto build_and_destroy = [] {
    auto ctx = std::make_unique<context_t>();
    class_t* c = ctx->create_class("c");
    c->add_member_reference("ref", nullptr, 0);
    c->add_member_string("text", "", 0);
    auto* removed = new instance_t(c);
    removed->insert();
    removed->set("text", value_t(std::string(100, 'r')));
    ctx->begin_operation("left open");
    removed->remove();
    auto* inserted = new instance_t(c);
    inserted->insert();
    inserted->set("ref", value_t(removed));
    ctx.reset();  // nothing was ever dispatched; the watch manager still holds all of them
  };
  build_and_destroy();  // first use fills what lives for the whole process
  const long before = live_allocations();
  build_and_destroy();
  EXPECT_EQ(live_allocations(), before);
}

}  // namespace
}  // namespace odb3_test
