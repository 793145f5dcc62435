#include <gtest/gtest.h>

#include "fixture.h"

namespace odb3_test {
namespace {

class watch_test : public db_test {
protected:
  class_t* item = make_item_class();
  std::vector<std::string> log;

  instance_t* create() {
    auto* i = new instance_t(item);
    i->set("ref", value_t(i));  // keeps it out of the removal cascade
    i->insert();
    return i;
  }
  void SetUp() override { settle(); }
  static std::string tag(instance_t* i) { return recording_monitor_t::tag(i); }
};

TEST_F(watch_test, changes_are_delivered_once_per_instance_after_the_operation) {
  instance_t* i = create();
  settle();
  recording_observer_t obs(ctx.get(), &log);
  obs.begin_watch(i);
  obs.begin_watch(i);
  EXPECT_EQ(ctx->watch_manager->body->watchers[i].size(), 1u);
  ctx->begin_operation("edit");
  i->set("a", value_t(1));
  i->set("s", value_t("x"));
  i->set("a", value_t(2));
  EXPECT_TRUE(log.empty());
  ctx->commit_operation();
  EXPECT_EQ(log, (std::vector<std::string>{"update " + tag(i) + " a,s"}));
}

TEST_F(watch_test, removal_wins_over_changes_and_reinsertion_wins_over_removal) {
  instance_t* changed = create();
  instance_t* back = create();
  settle();
  recording_observer_t obs(ctx.get(), &log);
  obs.begin_watch(changed);
  obs.begin_watch(back);
  ctx->begin_operation("edit");
  changed->set("a", value_t(1));
  changed->remove();
  back->remove();
  back->insert();
  ctx->commit_operation();
  EXPECT_EQ(log, (std::vector<std::string>{"removed " + tag(changed), "inserted " + tag(back)}));
  EXPECT_EQ(ctx->watch_manager->body->watchers.count(changed), 0u);
  EXPECT_EQ(obs.watched, (std::set<instance_t*>{back}));
}

TEST_F(watch_test, insert_subscribers_and_the_no_watch_flag) {
  class_t* quiet = ctx->create_class("quiet");
  quiet->add_member_int("q", 0, flag_no_watch);
  recording_observer_t obs(ctx.get(), &log);
  obs.watch_inserts(true);
  ctx->begin_operation("add");
  instance_t* i = create();
  auto* q = new instance_t(quiet);
  q->insert();
  ctx->commit_operation();
  EXPECT_EQ(log, (std::vector<std::string>{"inserted " + tag(i), "inserted " + tag(q)}));  // creation order
  log.clear();
  obs.begin_watch(q);
  ctx->begin_operation("quiet change");
  q->set("q", value_t(1));
  ctx->commit_operation();
  EXPECT_TRUE(log.empty());
}

// Throws from update, or starts a nested dispatch, or destroys another observer.
class troublesome_observer_t : public recording_observer_t {
public:
  using recording_observer_t::recording_observer_t;
  void update(instance_t* i, const std::set<std::string>& m) override {
    recording_observer_t::update(i, m);
    if (nested) nested->dispatch_updates();
    if (victim) victim.reset();
    if (throw_std) throw ox::exception_t("broken");
    if (throw_other) throw 42;
  }
  watch_manager_t* nested = nullptr;
  std::unique_ptr<recording_observer_t> victim;
  bool throw_std = false;
  bool throw_other = false;
};

TEST_F(watch_test, observers_of_one_instance_are_called_in_creation_order) {
  instance_t* i = create();
  settle();
  // The first observer lives at the higher address, so address order would call it last.
  alignas(recording_observer_t) unsigned char room[2][sizeof(recording_observer_t)];
  auto* first = new (room[1]) recording_observer_t(ctx.get(), &log);
  auto* second = new (room[0]) recording_observer_t(ctx.get(), &log);
  first->name = "first ";
  second->name = "second ";
  second->begin_watch(i);
  first->begin_watch(i);
  ctx->begin_operation("edit");
  i->set("a", value_t(1));
  ctx->commit_operation();
  EXPECT_EQ(log, (std::vector<std::string>{"first update " + tag(i) + " a", "second update " + tag(i) + " a"}));
  second->~recording_observer_t();
  first->~recording_observer_t();
}

TEST_F(watch_test, observer_failures_are_logged_and_delivery_goes_on) {
  log_capture_t captured;
  instance_t* i = create();
  settle();
  troublesome_observer_t a(ctx.get(), &log), b(ctx.get(), &log);
  recording_observer_t c(ctx.get(), &log);
  a.throw_std = true;
  b.throw_other = true;
  a.nested = ctx->watch_manager.get();
  for (instance_observer_t* o : std::vector<instance_observer_t*>{&a, &b, &c}) o->begin_watch(i);
  ctx->begin_operation("edit");
  i->set("a", value_t(1));
  ctx->commit_operation();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(std::count(captured.lines.begin(), captured.lines.end(),
                       "odb3::watch_manager_body_t::dispatch_updates - blocking reentrancy"),
            1);
  const std::string p = "exception instance odb3::watch_manager_body_t::dispatch_updates calling observer->update - ";
  EXPECT_EQ(std::count(captured.lines.begin(), captured.lines.end(), p + "broken"), 1);
  EXPECT_EQ(std::count(captured.lines.begin(), captured.lines.end(), p + "unknown"), 1);
}

TEST_F(watch_test, observer_destroyed_during_dispatch_is_not_called) {
  instance_t* i = create();
  instance_t* j = create();
  settle();
  std::vector<std::string> own_log;
  troublesome_observer_t killer(ctx.get(), &own_log);
  auto victim = std::make_unique<recording_observer_t>(ctx.get(), &log);
  killer.begin_watch(i);
  victim->begin_watch(i);
  victim->begin_watch(j);
  // The killer comes first for i only if its address is lower; so let it kill on whichever
  // update comes first and check that the victim hears nothing after its death.
  killer.victim = std::move(victim);
  killer.begin_watch(j);
  ctx->begin_operation("edit");
  i->set("a", value_t(1));
  j->set("a", value_t(1));
  ctx->commit_operation();
  EXPECT_LE(log.size(), 1u);  // at most the one update delivered before the killer ran
  EXPECT_EQ(ctx->watch_manager->body->watchers[i].size(), 1u);
  EXPECT_EQ(ctx->watch_manager->body->watchers[j].size(), 1u);
}

TEST_F(watch_test, insertion_phase_skips_observers_that_stop_watching_meanwhile) {
  // An insert subscriber that unsubscribes the other one during delivery.
  class unsubscriber_t : public recording_observer_t {
  public:
    using recording_observer_t::recording_observer_t;
    void instance_inserted(instance_t* i) override {
      recording_observer_t::instance_inserted(i);
      other->watch_inserts(false);
    }
    instance_observer_t* other = nullptr;
  };
  unsubscriber_t a(ctx.get(), &log), b(ctx.get(), &log);
  a.name = "a:";
  b.name = "b:";
  a.other = &b;
  b.other = &a;
  a.watch_inserts(true);
  b.watch_inserts(true);
  ctx->begin_operation("add");
  instance_t* i = create();
  ctx->commit_operation();
  ASSERT_EQ(log.size(), 1u);  // whichever ran first took the other out
  EXPECT_TRUE(log[0] == "a:inserted " + tag(i) || log[0] == "b:inserted " + tag(i));
}

}  // namespace
}  // namespace odb3_test
