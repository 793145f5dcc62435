// Preset commands: progress texts, outcomes, the window on the test kit's clock, and the
// commands end to end against the simulator.
#include "link_fixture.h"

#include "oxcman/presets.h"

#include "plat/controls.h"
#include "plat/window.h"
#include "plat/wnd_system.h"

namespace {

using namespace oxcman;
using oxcman_test::link_fixture;
using oxcman_test::pruid;
using preset_t = fun::oxcman_if_thread_t::preset_t;

std::string text_of(HWND hwnd) {
  char buffer[400] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

class preset_test : public link_fixture {
protected:
  preset_test() {
    // Every text the window's text line gets, the last one included.
    plat::wnd::set_trace_hook([this](const plat::wnd::trace_event_t& e) {
      if (e.message == WM_SETTEXT && window() && e.hwnd == window()->text_window() && e.lparam)
        set_texts.push_back(reinterpret_cast<const char*>(e.lparam));
    });
  }
  ~preset_test() override { plat::wnd::set_trace_hook(nullptr); }

  // Threads that never run: the tests play their part in the preset fields.
  void fake_link(int targets) {
    plugin_state().link_up = true;
    for (int i = 0; i < targets; ++i)
      link_state().threads.push_back(std::make_unique<fun::oxcman_if_thread_t>("r" + std::to_string(i), "k", 100));
  }
  void set(std::size_t i, std::int32_t result, bool updated, bool operation5 = true) {
    fun::oxcman_if_thread_t& t = thread(i);
    ox::pproc::named_critical_section_t::lock_t lock(t.preset_lock());
    t.preset().result = result;
    t.preset().updated = updated;
    t.preset().operation5_allowed = operation5;
  }
  preset_window_t* window() {
    HWND hwnd = link_state().preset_window;
    return hwnd ? dynamic_cast<preset_window_t*>(lwin::find_window(hwnd)) : nullptr;
  }
  // Each idle moment inside the window's loop: the step, then a quarter second of clock.
  void drive(std::function<void(int)> step) {
    drive_step_ = std::move(step);
    drive_count_ = 0;
    queue_step();
  }
  void queue_step() {
    step_pending_ = true;
    kit.when_idle([this] { drive_once(); });
  }
  void drive_once() {
    step_pending_ = false;
    if (!window()) {
      PostMessageA(host.main_frame(), WM_NULL, 0, 0);  // ends finish_driving's loop
      return;
    }
    shown.push_back(text_of(window()->text_window()));
    if (drive_step_) drive_step_(drive_count_++);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kit.advance_clock(preset_window_t::timer_ms);
    queue_step();
  }
  // The step queued last, after the window closed, runs once more in a loop of its own.
  void finish_driving() {
    if (!step_pending_) return;
    MSG msg{};
    if (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  }
  bool command(const char* name) {
    fun::event_t event;
    event.result = true;
    call(name, event);
    finish_driving();
    return event.result;
  }

  std::vector<std::string> shown;
  std::vector<std::string> set_texts;
  std::function<void(int)> drive_step_;
  int drive_count_ = 0;
  bool step_pending_ = false;
};

TEST_F(preset_test, progress_texts_count_units_by_group) {
  fake_link(4);
  struct case_t {
    std::vector<std::pair<std::int32_t, bool>> threads;  // result, updated
    std::string text;
    bool open;
  };
  const case_t cases[] = {
      {{{0, true}, {0, true}, {1, false}, {1, false}}, "2 units saving settings ?\n2 units saved successfully\n", true},
      {{{0, false}, {2, false}, {3, false}, {1, true}}, "1 unit not responding\n1 unit saved successfully\n2 units failed to save\n", true},
      {{{1, false}, {2, false}, {7, false}, {1, false}}, "2 units saved successfully\n1 unit failed to save\n", false},
  };
  for (const case_t& c : cases) {
    for (std::size_t i = 0; i < c.threads.size(); ++i) set(i, c.threads[i].first, c.threads[i].second);
    std::string text;
    EXPECT_EQ(preset_progress(text, save_texts), c.open);
    const std::size_t spin = c.text.find('?');
    if (spin != std::string::npos) {
      ASSERT_GT(text.size(), spin);
      EXPECT_NE(std::string("|/-\\").find(text[spin]), std::string::npos);
      text[spin] = '?';
    }
    EXPECT_EQ(text, c.text);
    // updated is taken: a second look sees the busy targets as not responding
    std::string again;
    preset_progress(again, save_texts);
    EXPECT_EQ(again.find("saving settings"), std::string::npos);
  }
  // The spinner turns at each call.
  std::string a, b;
  set(0, 0, true);
  preset_progress(a, load_texts);
  set(0, 0, true);
  preset_progress(b, load_texts);
  EXPECT_EQ(a.substr(0, 24), "1 unit loading settings ");
  EXPECT_NE(a, b);
}

TEST_F(preset_test, outcomes_of_the_three_commands) {
  struct case_t {
    const char* command;
    std::vector<std::int32_t> results;
    bool operation5_denied;
    bool outcome;
  };
  const case_t cases[] = {
      {"preset_save_default", {1, 1}, false, true},
      {"preset_save_default", {1, 3}, false, false},  // a 3 is "failed to save"
      {"preset_save_default", {1, 2}, false, false},
      {"preset_load_default", {1, 1}, false, true},
      {"preset_compare_default", {1, 1}, false, false},  // all match: nothing different
      {"preset_compare_default", {1, 3}, false, true},
      {"preset_compare_default", {2, 1}, false, true},
      {"preset_compare_default", {1, 3}, true, false},
  };
  fake_link(2);
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.results[0]) + std::to_string(c.results[1]));
    shown.clear();
    set_texts.clear();
    drive([&](int n) {
      if (n == 1)
        for (std::size_t i = 0; i < 2; ++i) set(i, c.results[i], true, !(c.operation5_denied && i == 1));
    });
    EXPECT_EQ(command(c.command), c.outcome);
    EXPECT_FALSE(link_state().preset_running);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().starts_with("2 units ")) << shown.front();
    if (c.results == std::vector<std::int32_t>{1, 2} && std::string(c.command) == "preset_save_default") {
      ASSERT_FALSE(set_texts.empty());
      EXPECT_EQ(set_texts.back(), "1 unit saved successfully\n1 unit failed to save\n");
    }
    if (std::string(c.command) == "preset_compare_default") {
      ox::pproc::named_critical_section_t::lock_t lock(thread(0).preset_lock());
      EXPECT_EQ(thread(0).preset().request, 3);  // never taken: the thread does not run
    }
  }
}

TEST_F(preset_test, cancel_a_second_command_and_a_disconnect_inside_the_window) {
  fake_link(2);
  // Cancel: the window closes with targets still busy; save fails.
  drive([&](int n) {
    if (n == 0) {
      // A second command while one runs does nothing.
      fun::event_t inner;
      inner.result = true;
      call("preset_load_default", inner);
      EXPECT_TRUE(inner.result);
      EXPECT_EQ(window()->hwnd(), link_state().preset_window);
      fun::event_t menu;
      call("preset_save_default_init", menu);
      EXPECT_FALSE(menu.enabled);
    }
    if (n == 2) SendMessageA(window()->hwnd(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                             reinterpret_cast<LPARAM>(window()->cancel_button()));
  });
  EXPECT_FALSE(command("preset_save_default"));
  EXPECT_TRUE(plugin_state().link_up);

  // A disconnect reached from inside the window (a cancelled log-on prompt) waits for it.
  plugin_state().connected_by_command = true;
  drive([&](int n) {
    if (n != 1) return;
    fun::event_t event;
    call("disconnect", event);
    EXPECT_EQ(link_state().threads.size(), 2u);  // still read by the window
  });
  EXPECT_FALSE(command("preset_save_default"));
  EXPECT_FALSE(plugin_state().link_up);
  EXPECT_TRUE(link_state().threads.empty());
  EXPECT_FALSE(link_state().preset_running);
}

TEST_F(preset_test, menu_states_and_a_link_that_is_down) {
  fun::event_t menu;
  call("preset_save_default_init", menu);
  EXPECT_FALSE(menu.enabled);
  EXPECT_FALSE(menu.checked);
  EXPECT_TRUE(command("preset_save_default"));  // nothing happened, the result stays
  EXPECT_TRUE(command("preset_compare_default"));
  fake_link(1);
  fun::event_t up;
  call("preset_load_default_init", up);
  EXPECT_TRUE(up.enabled);
}

TEST_F(preset_test, the_window_lays_out_its_text_and_button) {
  fake_link(1);
  drive([&](int n) {
    if (n != 0) return;
    preset_window_t* w = window();
    RECT client{}, text{}, button{};
    GetClientRect(w->hwnd(), &client);
    GetWindowRect(w->text_window(), &text);
    GetWindowRect(w->cancel_button(), &button);
    EXPECT_EQ(text.right - text.left, client.right - 8);
    EXPECT_EQ(text.bottom - text.top, client.bottom - 42);
    EXPECT_EQ(button.right - button.left, 80);
    EXPECT_EQ(button.bottom - button.top, 30);
    EXPECT_EQ(text_of(w->cancel_button()), "Cancel");
    RECT frame{};
    GetWindowRect(w->hwnd(), &frame);
    EXPECT_EQ(frame.right - frame.left, 300);
    EXPECT_EQ(frame.bottom - frame.top, 120);
    char caption[64] = {};
    GetWindowTextA(w->hwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, "Examining Settings");
    set(0, 1, true);
  });
  EXPECT_FALSE(command("preset_compare_default"));
}

TEST_F(preset_test, end_to_end_against_the_server) {
  // Two targets whose managers finish after 100 ms with 1; then a user whose rights deny presets.
  start_server(control_lines(2) + "manager demo/second/7/1/control_man_v3\npreset 100 1\nuser carol h3 ro\n");
  write_project({{"t1", "main"}, {"t2", "second"}}, {{pruid(0), "t1"}, {pruid(1), "t2"}});
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connected(0) && connected(1));
  drive({});
  EXPECT_TRUE(command("preset_save_default"));
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.front().starts_with("2 units saving settings ")) << shown.front();
  EXPECT_EQ(sim()->calls("preset_issue"), 2u);

  fun::event_t event;
  call("disconnect", event);
  ASSERT_TRUE(connect("carol", "h3"));
  ASSERT_TRUE(connected(0) && connected(1));
  shown.clear();
  drive({});
  EXPECT_FALSE(command("preset_compare_default"));  // every target refused operation 5
  drive({});
  EXPECT_FALSE(command("preset_load_default"));
  ASSERT_FALSE(set_texts.empty());
  EXPECT_EQ(set_texts.back(), "2 units failed to load\n");
}

}  // namespace
