// The headless test kit of the window system, used by the tests of every GUI subsystem: per-test
// isolation, a virtual clock, pumping until idle, scripted answers to modal UI, synthetic input,
// a message trace, a window-tree dump and PNG snapshots.
#pragma once

#include "plat/testkit_files.h"
#include "plat/window.h"
#include "plat/wnd_system.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat::testkit {

using failure_reporter_t = std::function<void(const std::string&)>;

// One test's world: a temporary folder holding the runtime folder (named objects, desktop,
// registered messages) and the XDG folders, pointed to by the environment while it lives; a
// virtual clock (also behind GetTickCount and Sleep); a fresh window system; scripted answers for modal UI. A loop that waits with
// nothing to do for `stall_ms` of real time throws instead of hanging.
class session_t {
public:
  explicit session_t(failure_reporter_t report = nullptr, DWORD stall_ms = 2000);
  ~session_t();
  session_t(const session_t&) = delete;
  session_t& operator=(const session_t&) = delete;

  const std::string& folder() const { return folder_; }

  // ---- time
  std::uint64_t now() const;
  // Moves the clock only: for steps that run inside a nested loop, which then does the work.
  void advance_clock(std::uint64_t ms);
  // Lets `ms` pass: every timer due in between fires in order, with the queue pumped each time.
  void run_for(std::uint64_t ms);
  // Handles sent and posted messages, paints and due timers until the queue is empty.
  void pump_until_idle();

  // ---- nested loops
  // A step run (first in, first out) when a loop of this thread would otherwise wait.
  void when_idle(std::function<void()> step);

  // ---- scripted answers (kind, caption and text are regular expressions; empty matches all)
  void expect_modal(std::string kind, std::string caption, std::string text, wnd::modal_answer_t answer);
  void expect_message_box(std::string caption, std::string text, INT_PTR answer);
  std::vector<std::string> unused_answers() const;

  // ---- input, in client coordinates of a window
  void mouse_move(HWND hwnd, POINT client);
  void mouse_down(HWND hwnd, POINT client, wnd::mouse_button_t button = wnd::mouse_button_t::left);
  void mouse_up(HWND hwnd, POINT client, wnd::mouse_button_t button = wnd::mouse_button_t::left);
  void click(HWND hwnd, POINT client, wnd::mouse_button_t button = wnd::mouse_button_t::left);
  void double_click(HWND hwnd, POINT client);
  void wheel(HWND hwnd, POINT client, int delta);
  // input in screen coordinates (captions, frames)
  void screen_move(POINT screen);
  void screen_down(POINT screen, wnd::mouse_button_t button = wnd::mouse_button_t::left);
  void screen_up(POINT screen, wnd::mouse_button_t button = wnd::mouse_button_t::left);
  void key_down(int vk);
  void key_up(int vk);
  void press(int vk);
  // Types printable ASCII text as key presses (shift where needed).
  void type_text(const std::string& text);

private:
  struct expectation_t {
    std::string kind, caption, text;
    wnd::modal_answer_t answer;
  };
  std::optional<wnd::modal_answer_t> answer(const wnd::modal_request_t& request);
  void fail(const std::string& message) const;

  failure_reporter_t report_;
  std::string folder_;
  std::map<std::string, std::optional<std::string>> saved_env_;
  std::vector<std::function<void()>> idle_steps_;
  mutable std::mutex mutex_;
  std::vector<expectation_t> expected_;
};

// Records every window procedure call while it lives.
class trace_t {
public:
  trace_t();
  ~trace_t();
  trace_t(const trace_t&) = delete;
  trace_t& operator=(const trace_t&) = delete;

  // Names a window in the text form; unnamed windows show as their class name.
  void name(HWND hwnd, std::string label);
  void clear();
  std::vector<wnd::trace_event_t> events() const;
  // One line per call, "<window> <MESSAGE>" indented two blanks per nesting level; only the
  // messages listed, or all when the list is empty.
  std::vector<std::string> lines(const std::vector<UINT>& only = {}) const;

private:
  mutable std::mutex mutex_;
  std::vector<wnd::trace_event_t> events_;
  std::map<HWND, std::string> names_;
};

// "WM_CREATE" and so on; registered and unknown messages as hex numbers.
std::string message_name(UINT message);

// The window tree of this process as text: one line per window, indented by depth, with class,
// text, styles, rectangle (screen) and state.
std::string dump_windows();

// Writes a top-level window's backing store as PNG.
bool snapshot(HWND top_level, const std::string& png_path);

// Two pictures compared pixel by pixel. A picture that cannot be read, or two of different sizes,
// give no count: the comparison failed, `problem` says why, `within` is false whatever the limit
// and `differing` throws. A default-made one has compared nothing.
class png_difference_t {
public:
  bool compared() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  // Pixels with a channel further apart than the tolerance; throws ox::exception_t with the
  // problem when the pictures were not compared.
  long differing() const;
  // Compared, and at most `max_differing` pixels differ.
  bool within(long max_differing) const { return compared() && differing_ <= max_differing; }
  // "N pixels differ", or the problem: for a failure's message.
  std::string describe() const;

private:
  friend png_difference_t compare_png(const std::string&, const std::string&, int);
  std::string problem_ = "nothing was compared";
  long differing_ = 0;
};
png_difference_t compare_png(const std::string& actual, const std::string& expected, int tolerance);

// A picture compared with a kept one (a reviewed file of the repository, never written by a
// test): `same` when both load, have one size and at most `max_differing` pixels differ beyond
// `tolerance`. Otherwise the picture is left for review (plat/testkit_files.h) under the kept
// file's name and `message` says so.
struct kept_picture_t {
  bool same = false;
  png_difference_t difference;
  std::string message;
};
kept_picture_t compare_with_kept(const std::string& actual, const std::string& kept, int tolerance, long max_differing);

}  // namespace plat::testkit
