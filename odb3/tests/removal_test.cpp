// Which instances a removal takes with it, and who frees removed instances: the undo step that
// removed them, or, for those removed where no step records them, the context when it goes.
#include <gtest/gtest.h>

#include <functional>

#include "allocation_count.h"
#include "fixture.h"

namespace odb3_test {
namespace {

class removal_test : public db_test {
public:  // the case tables below build through these
  class_t* item = make_item_class();
  class_t* wire = make_wire_class();

  context_t& db() { return *ctx; }
  class_t* make_wire_class() {
    class_t* c = ctx->create_class("wire");
    c->add_member_reference("from", nullptr, 0);
    c->add_member_reference("to", nullptr, 0);
    return c;
  }
  instance_t* create(instance_t* ref = nullptr) {
    auto* i = new instance_t(item);
    i->set("ref", value_t(ref));
    i->insert();
    return i;
  }
  instance_t* connect(instance_t* from, instance_t* to) {
    auto* w = new instance_t(wire);
    w->set("from", value_t(from));
    w->set("to", value_t(to));
    w->insert();
    return w;
  }
  void run(const std::string& name, const std::function<void()>& edit) {
    ctx->begin_operation(name);
    edit();
    ctx->commit_operation();
  }
};

TEST_F(removal_test, a_removal_takes_exactly_the_instances_that_refer_to_it) {
  struct row_t {
    const char* label;
    // Builds the instance under test from the one to be removed and a live bystander.
    std::function<instance_t*(removal_test&, instance_t* removed, instance_t* bystander)> build;
    bool taken;
  } rows[] = {
      {"empty reference", [](removal_test& t, instance_t*, instance_t*) { return t.create(); }, false},
      {"refers to the removed", [](removal_test& t, instance_t* r, instance_t*) { return t.create(r); }, true},
      {"through a chain", [](removal_test& t, instance_t* r, instance_t*) { return t.create(t.create(r)); }, true},
      {"refers to a live instance", [](removal_test& t, instance_t*, instance_t* b) { return t.create(b); }, false},
      {"one end empty, other removed", [](removal_test& t, instance_t* r, instance_t*) { return t.connect(nullptr, r); },
       true},
      {"one end empty, other live", [](removal_test& t, instance_t*, instance_t* b) { return t.connect(nullptr, b); },
       false},
      {"both ends empty", [](removal_test& t, instance_t*, instance_t*) { return t.connect(nullptr, nullptr); }, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.label);
    instance_t* bystander = create();
    instance_t* removed = create();
    instance_t* probe = row.build(*this, removed, bystander);
    const std::size_t before = ctx->instance_manager->inserted.size();

    run("Delete", [&] { removed->remove(); });
    EXPECT_EQ(!probe->inserted, row.taken);
    EXPECT_TRUE(bystander->inserted);
    const std::size_t after = ctx->instance_manager->inserted.size();

    // Undo gives back the very instances the removal took; redo takes the same ones again.
    ctx->undo();
    EXPECT_EQ(ctx->instance_manager->inserted.size(), before);
    EXPECT_TRUE(removed->inserted && probe->inserted);
    ctx->redo();
    EXPECT_EQ(ctx->instance_manager->inserted.size(), after);
    EXPECT_FALSE(removed->inserted);
    EXPECT_EQ(!probe->inserted, row.taken);

    ctx->begin_operation("clear");
    ctx->remove_all();
    ctx->commit_operation();
    ctx->flush_undo();
  }
}

// Instances removed where no undo step records the removal stay in memory whatever follows (a
// plug-in may hold one and insert it again); the observers still hear of the removal.
TEST_F(removal_test, instances_removed_outside_an_operation_stay_through_every_cycle) {
  const std::pair<const char*, std::function<void(removal_test&)>> cycles[] = {
      {"commit", [](removal_test& t) { t.run("edit", [] {}); }},
      {"abort",
       [](removal_test& t) {
         t.db().begin_operation("aborted");
         t.db().abort_operation();
       }},
      {"undo", [](removal_test& t) { t.db().undo(); }},
      {"redo", [](removal_test& t) { t.db().redo(); }},
      {"commit without undo",
       [](removal_test& t) {
         t.db().begin_operation_without_undo("drag");
         t.db().commit_operation_without_undo();
       }},
      {"flush", [](removal_test& t) { t.db().flush_undo(); }},
  };
  for (const auto& [label, cycle] : cycles) {
    SCOPED_TRACE(label);
    instance_t* target = create();
    instance_t* gone = create(target);
    const std::uint32_t gone_serial = gone->serial;
    recording_observer_t obs(ctx.get());
    obs.begin_watch(gone);
    gone->remove();
    cycle(*this);
    run("edit", [] {});
    EXPECT_EQ(obs.own, (std::vector<std::string>{"removed #" + to_string(gone_serial)}));
    EXPECT_TRUE(obs.watched.empty());
    ASSERT_TRUE(instance_alive(gone_serial));
    EXPECT_EQ(gone->get_instance("ref"), target);
    // Its holder can bring it back.
    run("back", [&] { gone->insert(); });
    EXPECT_TRUE(gone->inserted);
    ctx->undo();
    EXPECT_FALSE(gone->inserted);
    EXPECT_TRUE(instance_alive(gone_serial));
  }
}

TEST_F(removal_test, an_operation_without_undo_keeps_what_it_removed_and_a_recording_one_holds_it) {
  instance_t* dragged = create();
  const std::uint32_t dragged_serial = dragged->serial;
  ctx->begin_operation_without_undo("drag");
  dragged->remove();
  ctx->commit_operation_without_undo();
  EXPECT_TRUE(instance_alive(dragged_serial));

  instance_t* recorded = create();
  ctx->begin_operation("Delete");
  ctx->begin_operation_without_undo("drag");  // the open operation keeps recording
  recorded->remove();
  ctx->commit_operation_without_undo();
  ctx->commit_operation();
  EXPECT_EQ(recorded->get_int("a"), 0);  // held by the history
  ctx->undo();
  EXPECT_TRUE(recorded->inserted);
}

TEST(removal_lifetime, instances_removed_outside_an_operation_are_freed_with_the_context) {
  auto build_and_destroy = [] {
    auto ctx = std::make_unique<context_t>();
    class_t* c = ctx->create_class("c");
    c->add_member_reference("ref", nullptr, 0);
    c->add_member_string("text", "", 0);
    auto* kept = new instance_t(c);
    kept->insert();
    auto* removed = new instance_t(c);
    removed->set("text", value_t(std::string(100, 'r')));
    removed->insert();
    removed->remove();
    ctx->begin_operation("edit");
    kept->set("text", value_t(std::string("x")));
    ctx.reset();
  };
  build_and_destroy();  // first use fills what lives for the whole process
  const long before = live_allocations();
  build_and_destroy();
  EXPECT_EQ(live_allocations(), before);
}

}  // namespace
}  // namespace odb3_test
