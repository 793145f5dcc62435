#include "oxcman/control_info.h"
#include "oxcman/control_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace oxcman;

// Records what the records ask of their thread.
struct recording_thread_t : control_thread_if {
  std::vector<std::string> calls;
  void request_add(const std::string& pruid) override { calls.push_back("add " + pruid); }
  void request_remove(const std::string& pruid) override { calls.push_back("remove " + pruid); }
};

TEST(control_info_manager, create_lookup_get_next_and_clear) {
  control_info_manager_t m;
  EXPECT_EQ(m.lookup("x"), nullptr);
  EXPECT_EQ(m.next(), nullptr);

  m.reset(0);
  EXPECT_STREQ([&] {
    try {
      m.create("//devices/1/controls/a");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  }().c_str(), "control_info_manager_t::create - info_vector too small");
  EXPECT_EQ(m.get(0), nullptr);
  EXPECT_EQ(m.lookup("//devices/1/controls/a"), nullptr);
  EXPECT_EQ(m.next(), nullptr);

  m.reset(4);
  control_info_t* a = m.create(make_pruid(1, "gain"));
  control_info_t* b = m.create(make_pruid(1, "mute"));
  control_info_t* c = m.create(make_pruid(2, "gain"));
  EXPECT_EQ(a->pruid, "//devices/1/controls/gain");
  EXPECT_EQ((std::vector<int>{a->index, b->index, c->index}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m.get(0), nullptr);
  EXPECT_EQ(m.get(3), c);
  EXPECT_EQ(m.get(4), nullptr);  // index "used"
  EXPECT_EQ(m.lookup("//devices/1/controls/mute"), b);
  EXPECT_EQ(m.lookup("//devices/1/controls/Mute"), nullptr);  // exact
  std::vector<control_info_t*> walk;
  for (int i = 0; i < 5; ++i) walk.push_back(m.next());
  EXPECT_EQ(walk, (std::vector<control_info_t*>{a, b, c, a, b}));

  control_info_t* again = m.create(make_pruid(1, "mute"));  // same pruid: the last one wins
  EXPECT_EQ(m.lookup("//devices/1/controls/mute"), again);
  EXPECT_THROW(m.create("one too many"), std::exception);

  m.clear();
  EXPECT_EQ(m.get(1), nullptr);
  EXPECT_EQ(m.lookup("//devices/1/controls/gain"), nullptr);
  EXPECT_EQ(m.next(), nullptr);

  m.reset(1);  // a new connection starts empty
  EXPECT_EQ(m.lookup("//devices/1/controls/gain"), nullptr);
  EXPECT_EQ(m.create("p")->watch_state, 0);
}

// One at a time and all at once (a read's worth, with unknown and repeated pruids among them, and
// fewer than the look-ahead), both find every record.
TEST(control_info_manager, many_records_are_all_found) {
  control_info_manager_t m;
  const int n = 5000;
  m.reset(n + 1);
  for (int i = 0; i < n; ++i) m.create(make_pruid(i / 40, "c" + std::to_string(i)));
  control_info_t* again = m.create(make_pruid(0, "c7"));  // the later of two with one pruid
  std::vector<std::string> pruids;
  for (int i = n - 1; i >= 0; --i) {
    pruids.push_back(make_pruid(i / 40, "c" + std::to_string(i)));
    if (i % 100 == 0) pruids.push_back(make_pruid(i / 40, "x" + std::to_string(i)));
  }
  pruids.push_back(pruids.front());
  std::vector<control_info_t*> one_by_one;
  for (const std::string& p : pruids) one_by_one.push_back(m.lookup(p));
  EXPECT_EQ(one_by_one.front()->index, n);
  EXPECT_EQ(one_by_one.back(), one_by_one.front());
  EXPECT_EQ(std::count(one_by_one.begin(), one_by_one.end(), nullptr), n / 100);
  EXPECT_EQ(std::count(one_by_one.begin(), one_by_one.end(), again), 1);
  for (std::size_t size : {pruids.size(), std::size_t(3), std::size_t(0)}) {
    std::vector<std::string_view> views(pruids.begin(), pruids.begin() + std::ptrdiff_t(size));
    std::vector<control_info_t*> all{nullptr, nullptr, nullptr, nullptr};
    m.lookup_all(views, all);
    EXPECT_EQ(all, std::vector<control_info_t*>(one_by_one.begin(), one_by_one.begin() + std::ptrdiff_t(size)));
  }
  m.clear();
  std::vector<control_info_t*> none;
  m.lookup_all({pruids.front()}, none);
  EXPECT_EQ(none, std::vector<control_info_t*>{nullptr});
}

// Hints from an earlier read find what lookup finds, also when the order changed; once a record
// was made or the table renewed they are not taken, so a later record with the same pruid wins
// and a record of a freed table is never read.
TEST(control_info_manager, hints_give_what_lookup_gives) {
  control_info_manager_t m;
  m.reset(5);
  std::vector<std::string> texts = {"//devices/1/controls/a", "//devices/1/controls/b", "//devices/1/controls/c"};
  control_info_t* a = m.create(texts[0]);
  control_info_t* b = m.create(texts[1]);
  std::vector<control_info_t*> hint_records(3), out(3);
  control_info_manager_t::hints_t hints{0, hint_records};
  const auto look = [&](std::vector<std::string> order) {
    std::vector<std::string_view> views(order.begin(), order.end());
    m.lookup_all(views, out, hints);
    return out;
  };
  EXPECT_EQ(look(texts), (std::vector<control_info_t*>{a, b, nullptr}));
  EXPECT_EQ(look(texts), (std::vector<control_info_t*>{a, b, nullptr}));
  EXPECT_EQ(look({texts[1], texts[0], texts[2]}), (std::vector<control_info_t*>{b, a, nullptr}));
  control_info_t* later = m.create(texts[1]);
  EXPECT_EQ(look({texts[1], texts[0], texts[2]}), (std::vector<control_info_t*>{later, a, nullptr}));
  m.reset(5);  // the hints now point into a freed table
  control_info_t* renewed = m.create(texts[0]);
  EXPECT_EQ(look({texts[1], texts[0], texts[2]}), (std::vector<control_info_t*>{nullptr, renewed, nullptr}));
  m.clear();
  EXPECT_EQ(look(texts), (std::vector<control_info_t*>(3, nullptr)));
}

TEST(control_info, specs_fill_from_the_front_and_overflow_at_five) {
  control_info_t control, s[5];
  EXPECT_EQ(add_spec(control, &s[0]), 0);
  EXPECT_EQ(add_spec(control, &s[1]), 1);
  EXPECT_EQ(add_spec(control, &s[0]), 0);  // once only
  EXPECT_EQ(add_spec(control, &s[2]), 2);
  EXPECT_EQ(add_spec(control, &s[3]), 3);
  try {
    add_spec(control, &s[4]);
    ADD_FAILURE() << "no overflow";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "spec info array overflow!");
  }
  EXPECT_EQ(add_spec(control, &s[3]), 3);
}

// One row per step: the operation, the state after it and the thread calls it made.
TEST(control_info, watch_states) {
  struct step_t {
    const char* op;  // "watch", "age", "paint", "fake"
    int state;
    const char* call;  // "", "add", "remove"
    bool painted = false;
  };
  struct case_t {
    const char* name;
    bool linked;
    std::vector<step_t> steps;
  };
  const case_t cases[] = {
      {"unlinked control leaves its group on the fifth delivery without paint",
       false,
       {{"paint", 1, "add", true},
        {"paint", 1, "", true},
        {"age", 2, ""},
        {"age", 3, ""},
        {"age", 4, ""},
        {"age", 5, ""},
        {"age", 6, ""},
        {"age", 0, "remove"},
        {"age", 0, ""},
        {"watch", 1, "add"},
        {"watch", 1, ""}}},
      {"a paint resets the count",
       false,
       {{"watch", 1, "add"}, {"age", 2, ""}, {"age", 3, ""}, {"age", 4, ""}, {"paint", 2, "", false}, {"age", 3, ""}}},
      {"linked control stays", true, {{"watch", 1, "add"}, {"age", 2, ""}, {"age", 2, ""}, {"age", 2, ""},
                                      {"age", 2, ""}, {"age", 2, ""}, {"age", 2, ""}, {"age", 2, ""}}},
      {"fake paint",
       false,
       {{"fake", 1, "add"}, {"fake", 1, ""}, {"age", 2, ""}, {"age", 3, ""}, {"fake", 2, ""}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    recording_thread_t thread;
    control_info_t r;
    r.pruid = "p";
    r.thread = &thread;
    r.linked = c.linked;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const step_t& s = c.steps[i];
      SCOPED_TRACE(i);
      thread.calls.clear();
      const std::string op = s.op;
      if (op == "watch") r.request_watch();
      if (op == "age") r.age_watch();
      if (op == "fake") r.note_fake_paint();
      if (op == "paint") {
        EXPECT_EQ(r.note_paint(), s.painted);
      }
      EXPECT_EQ(r.watch_state, s.state);
      const std::string call = s.call;
      const std::vector<std::string> expected =
          call.empty() ? std::vector<std::string>{} : std::vector<std::string>{call + " p"};
      EXPECT_EQ(thread.calls, expected);
    }
  }
  control_info_t orphan;  // without a thread nothing is asked
  orphan.request_watch();
  EXPECT_EQ(orphan.watch_state, 1);
}

TEST(control_info, thirteen_fixed_stripes) {
  std::set<const void*> seen;
  control_info_manager_t m;
  m.reset(40);
  for (int i = 1; i <= 40; ++i) {
    control_info_t* r = m.create("p" + std::to_string(i));
    EXPECT_EQ(&control_lock(*r), &control_lock(*r));
    seen.insert(&control_lock(*r));
  }
  EXPECT_EQ(seen.size(), 13u);
  for (const void* lock : seen) {
    EXPECT_GE(lock, static_cast<const void*>(control_lock_stripes()));
    EXPECT_LT(lock, static_cast<const void*>(control_lock_stripes() + 13));
  }
}

// A record waits once, in the order of its first push; the event is set while any record waits
// and reset only by a pop that finds none, so a waiter never misses a push.
TEST(control_queue, coalesces_keeps_order_and_signals_while_records_wait) {
  control_info_t a, b, c;
  control_queue_t queue;
  for (control_info_t* r : {&a, &b, &a, &c, &b}) queue.push(r);
  EXPECT_TRUE(queue.event().wait(0));
  EXPECT_EQ(queue.pop(0), &a);
  EXPECT_TRUE(queue.event().wait(0));  // b and c still wait
  queue.push(&a);                      // back at the end
  std::vector<control_info_t*> order;
  while (control_info_t* r = queue.pop(0)) order.push_back(r);
  EXPECT_EQ(order, (std::vector<control_info_t*>{&b, &c, &a}));
  EXPECT_FALSE(queue.event().wait(0));
  EXPECT_EQ(queue.pop(1), nullptr);  // a time-out

  std::thread pusher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.push(&c);
  });
  EXPECT_EQ(queue.pop(10000), &c);
  pusher.join();

  queue.push(&a);
  queue.flush();
  EXPECT_TRUE(queue.empty());
  queue.push(&a);  // flushed records may wait again
  EXPECT_EQ(queue.pop(0), &a);
  EXPECT_EQ(queue.pop(0), nullptr);
  EXPECT_FALSE(queue.event().wait(0));
}

// A batch waits as its records pushed one by one would; a record waits once per queue, in a
// send queue and gui_queue at the same time; a queue popped one record at a time while it never
// runs empty keeps its order.
TEST(control_queue, batches_kinds_and_a_queue_that_never_runs_empty) {
  std::vector<control_info_t> r(3000);
  control_queue_t send;
  control_queue_t received(&control_info_t::gui_mark);
  send.push(&r[1]);
  EXPECT_FALSE(received.event().wait(0));
  received.push_all({&r[0], &r[1], &r[0], &r[2]});
  EXPECT_TRUE(received.event().wait(0));
  received.push_all({&r[2], &r[1]});  // waiting already
  send.push(&r[1]);                    // and still waiting here
  std::vector<control_info_t*> batch;
  ASSERT_TRUE(received.pop_all(batch));
  EXPECT_EQ(batch, (std::vector<control_info_t*>{&r[0], &r[1], &r[2]}));
  EXPECT_FALSE(received.pop_all(batch));
  EXPECT_FALSE(received.event().wait(0));
  EXPECT_EQ(send.pop(0), &r[1]);  // still waiting there
  EXPECT_EQ(send.pop(0), nullptr);
  send.push(&r[1]);  // gui_queue is a queue of its own kind too
  gui_queue().push(&r[1]);
  send.push(&r[1]);
  gui_queue().push(&r[1]);
  ASSERT_TRUE(gui_queue().pop_all(batch));
  EXPECT_EQ(batch, std::vector<control_info_t*>{&r[1]});
  EXPECT_EQ(send.pop(0), &r[1]);
  EXPECT_EQ(send.pop(0), nullptr);

  std::vector<control_info_t*> expected;
  for (int i = 0; i < 2100; ++i) {
    send.push(&r[i]);
    expected.push_back(&r[i]);
  }
  std::vector<control_info_t*> order;
  for (int i = 0; i < 1500; ++i) {
    order.push_back(send.pop(0));
    send.push(&r[2100 + i % 900]);  // new ones, then ones still waiting
    if (i < 900) expected.push_back(&r[2100 + i]);
  }
  while (control_info_t* record = send.pop(0)) order.push_back(record);
  EXPECT_EQ(order, expected);
}

// Disconnect frees the records, then flushes: the flush must not touch them.
TEST(control_queue, a_flush_after_the_records_are_gone) {
  control_queue_t queue(&control_info_t::gui_mark);
  auto records = std::make_unique<control_info_t[]>(2);
  queue.push(&records[0]);
  queue.push(&records[1]);
  records.reset();
  queue.flush();
  EXPECT_TRUE(queue.empty());
  control_info_t again;
  queue.push(&again);
  EXPECT_EQ(queue.pop(0), &again);
}

}  // namespace
