// Idle actions, deletion of destroyed windows at idle and after the loop, and the timers whose
// ticks drive the idle actions, all on the test kit's virtual clock.
#include "shell_fixture.h"

#include "tmr/timer.h"
#include "win/idle.h"

#include <memory>
#include <vector>

namespace {

using shell_test::fixture_t;

int deleted = 0;

// Destroys itself on WM_COMMAND 1; 2 also ends the loop.
class closing_t : public win::window_t {
public:
  closing_t() : window_t(true) {}
  ~closing_t() override { ++deleted; }
  const char* get_class_name() const override { return "oxw::closing"; }
  LRESULT on_command(unsigned id, HWND) override {
    DestroyWindow(hwnd());
    if (id == 2) PostQuitMessage(0);
    return 0;
  }
};

class idle_test : public fixture_t {
protected:
  void SetUp() override { deleted = 0; }
};

TEST_F(idle_test, destroyed_windows_are_deleted_when_the_queue_runs_empty_or_after_the_loop) {
  HWND first = nullptr, second = nullptr;
  auto* a = new closing_t;
  auto* b = new closing_t;
  ASSERT_TRUE(a->create(nullptr, "a", WS_OVERLAPPEDWINDOW, 0, 0, 0, 50, 50, nullptr));
  ASSERT_TRUE(b->create(nullptr, "b", WS_OVERLAPPEDWINDOW, 0, 0, 0, 50, 50, nullptr));
  first = a->hwnd();
  second = b->hwnd();
  PostMessageA(first, WM_COMMAND, 1, 0);
  int deleted_when_waiting = -1;
  kit.when_idle([&] {
    deleted_when_waiting = deleted;
    // The quit follows at once: the loop never runs idle again, and still deletes b.
    PostMessageA(second, WM_COMMAND, 2, 0);
  });
  win::run_message_loop();
  EXPECT_EQ(deleted_when_waiting, 1);
  EXPECT_EQ(deleted, 2);
}

// Records its calls; may destroy or create other actions while it runs.
struct journal_t {
  std::vector<const win::idle_action_t*> calls;
};

class recording_t : public win::idle_action_t {
public:
  explicit recording_t(journal_t& j) : journal_(j) {}
  void on_idle() override {
    journal_.calls.push_back(this);
    if (work) work();
  }
  std::function<void()> work;

private:
  journal_t& journal_;
};

TEST_F(idle_test, actions_run_in_address_order_and_may_add_or_remove_others) {
  journal_t journal;
  std::vector<std::unique_ptr<recording_t>> actions;
  for (int i = 0; i < 4; ++i) actions.push_back(std::make_unique<recording_t>(journal));
  std::sort(actions.begin(), actions.end());
  // The first removes the last and adds one; nothing removed is called afterwards.
  const win::idle_action_t* removed = actions[3].get();
  std::unique_ptr<recording_t> added;
  actions[0]->work = [&] {
    added = std::make_unique<recording_t>(journal);  // first, so it cannot take the freed address
    actions[3].reset();
  };
  win::run_idle_actions();
  EXPECT_EQ(std::count(journal.calls.begin(), journal.calls.end(), removed), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::count(journal.calls.begin(), journal.calls.end(), actions[i].get()), 1);
  EXPECT_TRUE(std::is_sorted(journal.calls.begin(), journal.calls.end()));
  journal.calls.clear();
  actions[0]->work = nullptr;
  win::run_idle_actions();
  EXPECT_EQ(journal.calls.size(), 4u);  // the added one is called from now on
}

class ticking_t : public tmr::event_t {
public:
  explicit ticking_t(UINT ms) : event_t(ms) {}
  void on_timer() override {
    ++ticks;
    if (fail) throw ox::exception_t("tick failed");
  }
  int ticks = 0;
  bool fail = false;
};

class counting_idle_t : public win::idle_action_t {
public:
  void on_idle() override { ++runs; }
  int runs = 0;
};

class timer_test : public fixture_t {};

TEST_F(timer_test, every_nth_tick_runs_the_idle_actions) {
  struct row_t {
    const char* setting;  // null: absent
    int idle_runs;        // in 10 ticks
    const char* console;
  };
  const row_t rows[] = {
      {nullptr, 2, ""},
      {"3", 3, ""},
      {"0", 0, ""},
      {"-2", 0, ""},
      {"abc", 2, "how_many_timer_events_before_performing_idle_actions is not an integer: 'abc'; using 5\n"},
      {"4x", 2, "how_many_timer_events_before_performing_idle_actions is not an integer: '4x'; using 5\n"},
  };
  for (const row_t& row : rows) {
    tmr::reset_idle_interval();
    app::personality.items().erase("how_many_timer_events_before_performing_idle_actions");
    if (row.setting) app::personality.items().set("how_many_timer_events_before_performing_idle_actions", row.setting);
    counting_idle_t idle;
    ticking_t timer(100);
    const std::string console = console_of([&] { kit.run_for(1000); });
    EXPECT_EQ(timer.ticks, 10) << (row.setting ? row.setting : "absent");
    EXPECT_EQ(idle.runs, row.idle_runs) << (row.setting ? row.setting : "absent");
    EXPECT_EQ(console, row.console);
  }
}

TEST_F(timer_test, suspended_ticks_are_neither_delivered_nor_counted) {
  app::personality.items().set("how_many_timer_events_before_performing_idle_actions", "2");
  counting_idle_t idle;
  ticking_t timer(100);
  kit.run_for(300);
  EXPECT_EQ(timer.ticks, 3);
  EXPECT_EQ(idle.runs, 1);
  {
    tmr::suspend_t outer;
    tmr::suspend_t inner;
    kit.run_for(500);
  }
  EXPECT_EQ(timer.ticks, 3);
  kit.run_for(100);
  EXPECT_EQ(timer.ticks, 4);
  EXPECT_EQ(idle.runs, 2);  // the fourth counted tick, not a made-up one
}

TEST_F(timer_test, a_failing_tick_is_reported_and_the_timer_runs_on) {
  ticking_t timer(50);
  timer.fail = true;
  const std::string console = console_of([&] { kit.run_for(100); });
  EXPECT_EQ(timer.ticks, 2);
  EXPECT_EQ(console, "timer exception tick failed\ntimer exception tick failed\n");
}

TEST_F(timer_test, destroyed_and_killed_timers_stop_at_once) {
  auto first = std::make_unique<ticking_t>(100);
  ticking_t second(100);
  kit.run_for(200);
  first.reset();
  kit.run_for(200);
  EXPECT_EQ(second.ticks, 4);

  auto stale = std::make_unique<ticking_t>(100);
  tmr::kill_all();
  kit.run_for(200);
  EXPECT_EQ(second.ticks, 4);
  EXPECT_EQ(stale->ticks, 0);
  // An event killed at shutdown no longer owns its id, which the system may give again:
  // deleting it leaves the later timer alone.
  ticking_t later(100);
  stale.reset();
  kit.run_for(100);
  EXPECT_EQ(later.ticks, 1);
}

}  // namespace
