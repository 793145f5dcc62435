#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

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
  EXPECT_EQ(ctx->watch_manager->observer_count(i), 1u);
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
  EXPECT_EQ(ctx->watch_manager->observer_count(changed), 0u);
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

// The observer, throwing from every update, watches both instances, and one operation changes "a"
// of each (i first).
void change_both_for_a_throwing_observer(context_t& ctx, troublesome_observer_t& a, instance_t* i, instance_t* j) {
  a.throw_std = true;
  a.begin_watch(i);
  a.begin_watch(j);
  ctx.begin_operation("edit");
  i->set("a", value_t(1));
  j->set("a", value_t(1));
  ctx.commit_operation();
}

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

// A delivery that fails part way (here the console itself fails while reporting an observer's
// failure) leaves the undelivered changes for the next dispatch, and only those.
TEST_F(watch_test, a_failed_delivery_leaves_only_what_it_did_not_deliver) {
  instance_t* i = create();
  instance_t* j = create();
  settle();
  std::vector<std::string> lines;
  int sink_failures = 1;
  const log_sink_t previous = set_log_sink([&](const std::string& line) {
    lines.push_back(line);
    if (sink_failures-- > 0) throw std::runtime_error("console gone");
  });
  troublesome_observer_t a(ctx.get(), &log);
  change_both_for_a_throwing_observer(*ctx, a, i, j);
  EXPECT_EQ(log, (std::vector<std::string>{"update " + tag(i) + " a"}));
  ctx->dispatch_updates();
  EXPECT_EQ(log, (std::vector<std::string>{"update " + tag(i) + " a", "update " + tag(j) + " a"}));
  set_log_sink(previous);
  EXPECT_EQ(lines.size(), 3u);  // i's failure, the failed delivery, j's failure
}

// The log is delivered straight when its changes come in creation order or in reverse; any other
// order, one turned part way included, reaches each instance once, in creation order all the same.
TEST_F(watch_test, changes_in_any_order_reach_each_instance_once_in_creation_order) {
  const std::vector<std::vector<int>> orders{
      {0, 1, 2}, {2, 1, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 1}, {2, 0, 1, 2}, {1, 2, 0}, {2, 2, 1, 1, 0}};
  std::vector<instance_t*> items{create(), create(), create()};
  settle();
  recording_observer_t obs(ctx.get(), &log);
  for (instance_t* i : items) obs.begin_watch(i);
  int value = 0;
  for (const std::vector<int>& order : orders) {
    log.clear();
    ctx->begin_operation("edit");
    for (int k : order) items[k]->set("a", value_t(++value));
    ctx->commit_operation();
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k)
      if (std::count(order.begin(), order.end(), k)) expected.push_back("update " + tag(items[k]) + " a");
    EXPECT_EQ(log, expected) << "order " << ::testing::PrintToString(order);
  }
}

// A delivery that failed keeps its log; what is logged after it is delivered in creation order
// together with what is left of it.
TEST_F(watch_test, changes_after_a_failed_delivery_join_what_is_left_in_creation_order) {
  instance_t* i = create();
  instance_t* j = create();
  settle();
  int sink_failures = 1;
  const log_sink_t previous = set_log_sink([&](const std::string&) {
    if (sink_failures-- > 0) throw std::runtime_error("console gone");
  });
  troublesome_observer_t a(ctx.get(), &log);
  change_both_for_a_throwing_observer(*ctx, a, i, j);
  EXPECT_EQ(log, (std::vector<std::string>{"update " + tag(i) + " a"}));
  log.clear();
  a.throw_std = false;
  ctx->begin_operation("edit again");
  i->set("s", value_t("x"));
  ctx->commit_operation();
  set_log_sink(previous);
  EXPECT_EQ(log, (std::vector<std::string>{"update " + tag(i) + " s", "update " + tag(j) + " a"}));
}

// The log numbers the names it holds; past the numbers it has, a name is kept by the change's
// place, and every name still reaches its instance's update.
TEST_F(watch_test, more_names_than_the_log_numbers_are_all_delivered) {
  instance_t* i = create();
  instance_t* j = create();
  settle();
  struct names_observer_t : instance_observer_t {
    using instance_observer_t::instance_observer_t;
    void update(instance_t* instance, const std::set<std::string>& members) override {
      heard.emplace_back(instance, members);
    }
    std::vector<std::pair<instance_t*, std::set<std::string>>> heard;
  } obs(ctx.get());
  obs.begin_watch(i);
  obs.begin_watch(j);
  constexpr int count = 70000;
  std::set<std::string> expected;
  auto report = [&](instance_t* x, const std::string& name) {
    ctx->watch_manager->instance_changed(x, name, value_t(0), value_t(1), 0);
  };
  report(j, "m0");
  for (int k = 0; k < count; ++k) {
    expected.insert("m" + std::to_string(k));
    report(i, "m" + std::to_string(k));
  }
  report(j, "m" + std::to_string(count - 1));
  ctx->dispatch_updates();
  ASSERT_EQ(obs.heard.size(), 2u);
  EXPECT_EQ(obs.heard[0].first, i);
  EXPECT_TRUE(obs.heard[0].second == expected);
  EXPECT_EQ(obs.heard[1].first, j);
  EXPECT_EQ(obs.heard[1].second, (std::set<std::string>{"m0", "m" + std::to_string(count - 1)}));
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
  EXPECT_EQ(ctx->watch_manager->observer_count(i), 1u);
  EXPECT_EQ(ctx->watch_manager->observer_count(j), 1u);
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

// Who watches an instance may change between its change and the delivery, or during the
// delivery: each update goes to the observers watching the instance when it is delivered.
TEST_F(watch_test, each_update_goes_to_the_observers_watching_when_it_is_delivered) {
  class hook_observer_t : public recording_observer_t {
  public:
    hook_observer_t(context_t* c, std::vector<std::string>* log, const char* name_) : recording_observer_t(c, log) {
      name = name_;
    }
    void update(instance_t* i, const std::set<std::string>& m) override {
      recording_observer_t::update(i, m);
      if (on_update) std::exchange(on_update, nullptr)();
    }
    std::function<void()> on_update;
  };
  instance_t* i = create();
  instance_t* j = create();
  settle();
  int n = 0;
  auto change = [&](instance_t* x) { x->set("a", value_t(++n)); };
  const std::string ui = "update " + tag(i) + " a", uj = "update " + tag(j) + " a";
  {
    SCOPED_TRACE("handed over and joined before the commit");
    hook_observer_t a(ctx.get(), &log, "a:"), b(ctx.get(), &log, "b:"), c(ctx.get(), &log, "c:");
    a.begin_watch(i);
    b.begin_watch(j);
    ctx->begin_operation("edit");
    change(i);
    change(j);
    a.end_watch(i);
    c.begin_watch(i);
    a.begin_watch(j);
    ctx->commit_operation();
    EXPECT_EQ(std::exchange(log, {}), (std::vector<std::string>{"c:" + ui, "a:" + uj, "b:" + uj}));
  }
  {
    SCOPED_TRACE("destroyed before the commit, its number taken by a new observer");
    auto a = std::make_unique<hook_observer_t>(ctx.get(), &log, "a:");
    a->begin_watch(i);
    ctx->begin_operation("edit");
    change(i);
    a.reset();
    hook_observer_t c(ctx.get(), &log, "c:");
    c.begin_watch(j);
    change(j);
    ctx->commit_operation();
    EXPECT_EQ(std::exchange(log, {}), (std::vector<std::string>{"c:" + uj}));
  }
  {
    SCOPED_TRACE("handed over during the delivery, after an operation and after its undo");
    hook_observer_t a(ctx.get(), &log, "a:"), b(ctx.get(), &log, "b:");
    auto hand_over = [&] {
      b.end_watch(j);
      a.begin_watch(j);
      a.on_update = [&] {
        a.end_watch(j);
        b.begin_watch(j);
      };
    };
    a.begin_watch(i);
    hand_over();
    ctx->begin_operation("edit");
    change(i);
    change(j);
    ctx->commit_operation();
    EXPECT_EQ(std::exchange(log, {}), (std::vector<std::string>{"a:" + ui, "b:" + uj}));
    hand_over();
    ctx->undo();
    EXPECT_EQ(std::exchange(log, {}), (std::vector<std::string>{"a:" + ui, "b:" + uj}));
  }
}

}  // namespace
}  // namespace odb3_test

namespace odb3_test {
namespace {

// Undo and redo revert a change without going through the class where they can; every observer of
// a changed instance must still hear one update per instance with every changed member, in
// creation order, and every monitor acting on a change must hear each revert, newest first.
class undo_watch_test : public db_test {
protected:
  std::vector<std::string> log;
  recording_monitor_t monitor;

  std::vector<std::string> take_log() { return std::exchange(log, {}); }
  std::vector<std::string> take_events() { return std::exchange(monitor.events, {}); }
};

TEST_F(undo_watch_test, every_observer_and_monitor_hears_each_revert_in_order) {
  for (const bool with_monitor : {false, true}) {
    SCOPED_TRACE(with_monitor ? "with a monitor on every change" : "watched only");
    ctx = std::make_unique<context_t>();
    log.clear();
    monitor.events.clear();
    class_t* item = make_item_class();  // "a" indexed: the table hears its changes
    if (with_monitor) item->add_monitor(&monitor);
    std::vector<instance_t*> i;
    ctx->begin_operation("add");
    for (int k = 0; k < 5; ++k) i.push_back(insert_new(item));
    ctx->commit_operation();
    recording_observer_t second(ctx.get(), &log), first(ctx.get(), &log);  // second made first
    first.name = "first ";
    second.name = "second ";
    for (int k = 0; k < 4; ++k) first.begin_watch(i[k]);
    second.begin_watch(i[1]);
    settle();
    auto t = [&](int k) { return recording_monitor_t::tag(i[k]); };

    ctx->begin_operation("edit");
    i[3]->set("d", value_t(1.0));
    i[1]->set("s", value_t("x"));
    i[0]->set("a", value_t(5));
    i[3]->set("s", value_t("y"));
    i[1]->set("d", value_t(2.0));
    i[4]->set("a", value_t(7));
    i[3]->set("d", value_t(3.0));
    ctx->commit_operation();
    take_log();
    take_events();

    const std::vector<std::string> updates = {"first update " + t(0) + " a", "second update " + t(1) + " d,s",
                                              "first update " + t(1) + " d,s", "first update " + t(3) + " d,s"};
    ctx->undo();
    EXPECT_EQ(take_log(), updates);
    if (with_monitor) {
      EXPECT_EQ(take_events(), (std::vector<std::string>{
                                   "changed " + t(3) + " d 3->1", "changed " + t(4) + " a 7->0", "changed " + t(1) + " d 2->0",
                                   "changed " + t(3) + " s y->", "changed " + t(0) + " a 5->0", "changed " + t(1) + " s x->",
                                   "changed " + t(3) + " d 1->0"}));
    }
    EXPECT_EQ(i[3]->get_double("d"), 0.0);
    EXPECT_EQ(i[0]->get_int("a"), 0);
    instance_list_t found;
    ctx->find_equal("item", "a", 5, found);
    EXPECT_TRUE(found.empty());

    ctx->redo();
    EXPECT_EQ(take_log(), updates);
    if (with_monitor) {
      EXPECT_EQ(take_events(), (std::vector<std::string>{
                                   "changed " + t(3) + " d 0->1", "changed " + t(1) + " s ->x", "changed " + t(0) + " a 0->5",
                                   "changed " + t(3) + " s ->y", "changed " + t(1) + " d 0->2", "changed " + t(4) + " a 0->7",
                                   "changed " + t(3) + " d 1->3"}));
    }
    EXPECT_EQ(i[3]->get_double("d"), 3.0);
    EXPECT_EQ(i[1]->get_string("s"), "x");
    ctx->find_equal("item", "a", 5, found);
    EXPECT_EQ(found, instance_list_t{i[0]});

    // Undo again: the history went round in place and still holds the whole operation.
    ctx->undo();
    EXPECT_EQ(take_log(), updates);
    EXPECT_EQ(i[1]->get_string("s"), "");
    EXPECT_TRUE(ctx->can_redo());
  }
}

// Many instances changed in an order unlike their creation order: each watched one is told once,
// in creation order, on undo and on redo alike; unwatched ones are not told.
TEST_F(undo_watch_test, a_large_operation_tells_each_watched_instance_once_in_creation_order) {
  class_t* item = make_item_class();
  constexpr int count = 3000;
  std::vector<instance_t*> i;
  ctx->begin_operation("add");
  for (int k = 0; k < count; ++k) i.push_back(insert_new(item));
  ctx->commit_operation();
  struct order_observer_t : instance_observer_t {
    using instance_observer_t::instance_observer_t;
    void update(instance_t* instance, const std::set<std::string>& members) override {
      serials.push_back(instance->serial);
      names += members.size();
    }
    std::vector<std::uint32_t> serials;
    std::size_t names = 0;
  } observer(ctx.get());
  for (int k = 0; k < count; k += 3) observer.begin_watch(i[k]);
  settle();
  ctx->begin_operation("edit");
  for (int k = 0; k < count; ++k) i[(k * 7) % count]->set("d", value_t(double(k + 1)));
  for (int k = count; k-- > 0;) i[k]->set("s", value_t("changed"));
  ctx->commit_operation();
  for (const bool undo : {true, false, true}) {
    observer.serials.clear();
    observer.names = 0;
    undo ? ctx->undo() : ctx->redo();
    ASSERT_EQ(observer.serials.size(), std::size_t(count + 2) / 3);
    EXPECT_TRUE(std::is_sorted(observer.serials.begin(), observer.serials.end()));
    EXPECT_EQ(std::adjacent_find(observer.serials.begin(), observer.serials.end()), observer.serials.end());
    EXPECT_EQ(observer.names, 2 * observer.serials.size());
  }
}

}  // namespace
}  // namespace odb3_test
