#include <gtest/gtest.h>

#include "fixture.h"

namespace odb3_test {
namespace {

std::vector<std::string>* script_log = nullptr;

// The script hook of the tests: records "<script> #serial" and can fail or edit on demand.
void test_hook(context_t* context, const std::string& script, instance_t* instance) {
  std::string entry = script + " " + recording_monitor_t::tag(instance);
  if (instance->has_member("id")) entry += " id=" + std::to_string(instance->get_int("id"));
  script_log->push_back(entry);
  if (script == "throw") throw ox::exception_t("script failed");
  if (script == "bump") instance->set("a", value_t(instance->get_int("a") + 1));
  if (script == "begin") context->begin_operation("nested");
  if (script == "dispatch") context->action_manager->dispatch_actions();
}

class action_test : public db_test {
protected:
  class_t* item = make_item_class();
  action_monitor_t* monitor = nullptr;
  std::vector<std::string> scripts;

  void SetUp() override {
    script_log = &scripts;
    ctx->set_execute_function(&test_hook);
    auto m = std::make_unique<action_monitor_t>(ctx.get());
    monitor = m.get();
    item->adopt_monitor(std::move(m));
  }
  void TearDown() override { script_log = nullptr; }

  instance_t* create() {
    auto* i = new instance_t(item);
    i->set("ref", value_t(i));
    i->insert();
    return i;
  }
  static std::string tag(instance_t* i) { return recording_monitor_t::tag(i); }
};

TEST_F(action_test, actions_in_one_slot_run_in_order_and_dump_as_a_compound) {
  monitor->add_script_on_create("A", false);
  monitor->add_script_on_create("B", false);
  ctx->begin_operation("create");
  instance_t* i = create();
  EXPECT_TRUE(scripts.empty());  // queued, not run
  ctx->commit_operation();
  EXPECT_EQ(scripts, (std::vector<std::string>{"A " + tag(i), "B " + tag(i)}));
  text_lines_t lines;
  monitor->dump(lines);
  EXPECT_EQ(lines, (text_lines_t{"action_monitor_t",
                                 "  on_create => compound_action_t(script_action_t:A;script_action_t:B)"}));
}

TEST_F(action_test, load_runs_only_create_and_load_actions) {
  monitor->add_script_on_create("both", true);
  monitor->add_script_on_create("create_only", false);
  ctx->set_flags(context_flag_loading);
  instance_t* loaded = create();
  ctx->clear_flags(context_flag_loading);
  ctx->dispatch_updates();
  EXPECT_EQ(scripts, (std::vector<std::string>{"both " + tag(loaded)}));
  text_lines_t lines;
  monitor->dump(lines);
  EXPECT_EQ(lines, (text_lines_t{"action_monitor_t", "  on_load => script_action_t:both",
                                 "  on_create => compound_action_t(script_action_t:both;script_action_t:create_only)"}));
}

TEST_F(action_test, actions_queued_by_actions_run_in_the_same_dispatch) {
  monitor->add_script_on_create("bump", false);
  monitor->add_script_on_change("a", "changed");
  ctx->begin_operation("create");
  instance_t* i = create();
  ctx->commit_operation();
  EXPECT_EQ(scripts, (std::vector<std::string>{"bump " + tag(i), "changed " + tag(i)}));
  ctx->undo();  // the bump was recorded in the same operation
  EXPECT_FALSE(i->inserted);
  EXPECT_EQ(i->get_int("a"), 0);
}

// An untracked change, in an operation or outside one, is the document's own state: tables,
// observers and other monitors hear of it, but no undo step records it and no change action
// follows it, also when a monitor edits the set-up while it hears the change (the rest of the walk
// goes on past the route). The same change made with set does all of that.
TEST_F(action_test, an_untracked_change_reaches_tables_observers_and_monitors_but_no_history_or_action) {
  // A monitor that edits the set-up while it hears a change, then an action monitor after it.
  struct editing_monitor_t : recording_monitor_t {
    void instance_changed(instance_t* i, const std::string& m, const value_t& o, const value_t& n,
                          std::uint32_t flags) override {
      recording_monitor_t::instance_changed(i, m, o, n, flags);
      monitors_edited();
    }
  };
  auto editing = std::make_unique<editing_monitor_t>();
  editing_monitor_t* heard = editing.get();
  item->adopt_monitor(std::move(editing));
  auto late = std::make_unique<action_monitor_t>(ctx.get());
  late->add_script_on_change("a", "late");
  item->adopt_monitor(std::move(late));
  monitor->add_script_on_change("a", "changed");

  ctx->begin_operation("create");
  instance_t* i = create();
  ctx->commit_operation();
  ctx->begin_operation("edit");
  i->set("d", value_t(1.5));
  ctx->commit_operation();
  ctx->undo();
  recording_observer_t obs(ctx.get());
  obs.begin_watch(i);
  scripts.clear();
  const std::int32_t steps = ctx->get_undo_count();

  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "in an operation" : "outside one");
    const int old = i->get_int("a"), a = old + 7;
    heard->events.clear();
    obs.own.clear();
    if (open) ctx->begin_operation("timer");
    i->set_untracked("a", value_t(a));
    if (!open) ctx->begin_operation("show");  // would drop actions queued outside an operation
    ctx->commit_operation();
    EXPECT_TRUE(scripts.empty());
    EXPECT_EQ(heard->events,
              (std::vector<std::string>{"changed " + tag(i) + " a " + std::to_string(old) + "->" + std::to_string(a)}));
    EXPECT_EQ(obs.own, (std::vector<std::string>{"update " + tag(i) + " a"}));
    EXPECT_EQ(ctx->find_equal("item", "a", a), (instance_list_t{i}));
    EXPECT_EQ(ctx->get_undo_count(), steps);
    EXPECT_EQ(ctx->get_redo_description(), "edit");
  }

  ctx->begin_operation("tracked");
  i->set("a", value_t(9));
  ctx->commit_operation();
  EXPECT_EQ(scripts, (std::vector<std::string>{"changed " + tag(i), "late " + tag(i)}));
  EXPECT_EQ(ctx->get_undo_count(), steps + 1);
  EXPECT_FALSE(ctx->can_redo());
  ctx->undo();
  EXPECT_EQ(i->get_int("a"), 14);
}

TEST_F(action_test, a_failing_action_is_logged_and_the_next_runs) {
  log_capture_t captured;
  monitor->add_script_on_create("throw", false);
  ctx->begin_operation("create");
  instance_t* i = create();
  instance_t* j = create();
  ctx->commit_operation();
  EXPECT_EQ(scripts, (std::vector<std::string>{"throw " + tag(i), "throw " + tag(j)}));
  const std::string line = "exception in odb3::action_manager_t::dispatch_actions calling execute - script failed";
  EXPECT_EQ(captured.lines, (std::vector<std::string>{line, line}));
}

TEST_F(action_test, beginning_an_operation_or_dispatching_inside_an_action_skips_and_repeats_nothing) {
  monitor->add_script_on_create("begin", false);
  monitor->add_script_on_create("dispatch", false);
  monitor->add_script_on_create("last", false);
  ctx->begin_operation("create");
  instance_t* a = create();
  instance_t* b = create();
  ctx->commit_operation();
  // The nested dispatch of a's actions runs b's queued actions once; nothing runs twice.
  EXPECT_EQ(scripts, (std::vector<std::string>{"begin " + tag(a), "dispatch " + tag(a), "begin " + tag(b),
                                               "dispatch " + tag(b), "last " + tag(b), "last " + tag(a)}));
  ctx->commit_operation();  // close the operation the action opened
}

TEST_F(action_test, abort_drops_queued_actions_and_cascade_runs_on_destroy) {
  monitor->add_script_on_create("created", false);
  monitor->add_script_on_destroy("destroyed");
  instance_t* page = create();
  auto* child = new instance_t(item);
  child->set("ref", value_t(page));
  child->insert();
  ctx->dispatch_updates();
  scripts.clear();
  ctx->begin_operation("aborted");
  create();
  ctx->abort_operation();
  EXPECT_TRUE(scripts.empty());
  ctx->begin_operation("rolled back by undo");
  create();
  ctx->undo();  // an undo over an open operation drops its queued actions like an abort
  EXPECT_TRUE(scripts.empty());
  ctx->redo();
  scripts.clear();
  ctx->begin_operation("delete page");
  page->remove();
  ctx->commit_operation();
  EXPECT_EQ(scripts, (std::vector<std::string>{"destroyed " + tag(page), "destroyed " + tag(child)}));
}

TEST_F(action_test, commit_runs_cascade_then_ids_then_actions_then_observers) {
  struct listener_t : interested_in_update_dispatches_t {
    std::vector<std::string>* order = nullptr;
    void begin_update_dispatch() override { order->push_back("begin dispatch"); }
    void end_update_dispatch() override { order->push_back("end dispatch"); }
  } listener;
  listener.order = &scripts;
  monitor->add_script_on_destroy("destroyed");
  class_t* dev = ctx->create_class("dev");
  dev->add_member_uid("id", 0, 0);
  dev->add_member_reference("ref", nullptr, 0);
  auto dev_monitor = std::make_unique<action_monitor_t>(ctx.get());
  dev_monitor->add_script_on_create("dev created", false);
  dev_monitor->add_script_on_destroy("dev destroyed");
  dev->adopt_monitor(std::move(dev_monitor));
  instance_t* target = create();
  instance_t* victim = create();
  settle();
  ctx->update_dispatch_listener = &listener;
  recording_observer_t obs(ctx.get(), &scripts);
  obs.watch_inserts(true);

  ctx->begin_operation("op");
  auto* kept = new instance_t(dev);
  kept->set("ref", value_t(target));
  kept->insert();
  auto* doomed = new instance_t(dev);
  doomed->set("ref", value_t(victim));
  doomed->insert();
  victim->remove();  // takes doomed with it at commit
  ctx->commit_operation();
  ctx->update_dispatch_listener = nullptr;

  // The cascade ran first (doomed's on_destroy is queued), identifiers were settled before the
  // actions ran (kept shows id 1), and the observers heard last.
  EXPECT_EQ(scripts, (std::vector<std::string>{"begin dispatch", "dev created " + tag(kept) + " id=1",
                                               "dev created " + tag(doomed) + " id=-2147483646",
                                               "destroyed " + tag(victim), "dev destroyed " + tag(doomed) + " id=-2147483646",
                                               "inserted " + tag(kept), "end dispatch"}));
}

}  // namespace
}  // namespace odb3_test
