// Global state, handle lookup, thread queues, the clock and procedure calls.
#include "wnd_internal.h"

#include "plat/base.h"
#include "plat/time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat::wnd {

state_t& state() {
  static state_t* s = new state_t;  // never destroyed: threads may outlive static destruction
  return *s;
}

namespace {

std::atomic<bool> g_virtual{false};
std::atomic<std::uint64_t> g_virtual_now{0};
thread_local int t_depth = 0;
// The depth at which DispatchMessageA called a procedure for a message from the queue; -1 when none.
thread_local int t_posted_depth = -1;

struct thread_queue_holder_t {
  std::shared_ptr<queue_t> queue;
  ~thread_queue_holder_t();
};
thread_local thread_queue_holder_t t_holder;

}  // namespace

std::uint64_t real_ms() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  // Starts above zero so that a tick count of 0 never looks like "no time".
  return 1000 + static_cast<std::uint64_t>(
                    duration_cast<milliseconds>(steady_clock::now() - start).count());
}

std::uint64_t now_ms() { return g_virtual ? g_virtual_now.load() : real_ms(); }

namespace {

// While the virtual clock runs, GetTickCount and the performance counter read it, and Sleep moves
// it forward (timers come due) and gives other threads a real moment.
ULONGLONG virtual_clock_ns() { return static_cast<ULONGLONG>(g_virtual_now.load()) * 1'000'000ull; }

bool virtual_sleep(DWORD ms) {
  if (ms == INFINITE || !g_virtual) return false;
  advance_virtual_clock(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(ms, 1)));
  return true;
}

}  // namespace

void use_virtual_clock(std::uint64_t start_ms) {
  g_virtual_now = start_ms;
  g_virtual = true;
  plat::set_clock_source(virtual_clock_ns);
  plat::set_sleep_hook(virtual_sleep);
}

void use_real_clock() {
  g_virtual = false;
  plat::set_sleep_hook(nullptr);
  plat::set_clock_source(nullptr);
}

bool clock_is_virtual() { return g_virtual; }

void advance_virtual_clock(std::uint64_t ms) {
  if (!g_virtual) return;
  g_virtual_now += ms;
  std::lock_guard lk(state().mutex);
  wake_all_locked();
}

void wake_all_locked() {
  for (auto& [tid, weak] : state().queues)
    if (auto q = weak.lock()) q->cv.notify_all();
}

DWORD current_tid() {
  thread_local DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
  return tid;
}

std::shared_ptr<queue_t> current_queue() {
  if (!t_holder.queue) {
    auto q = std::make_shared<queue_t>();
    q->tid = current_tid();
    q->last_poll = real_ms();
    std::lock_guard lk(state().mutex);
    state().queues[q->tid] = q;
    t_holder.queue = q;
  }
  return t_holder.queue;
}

std::shared_ptr<queue_t> queue_of_thread_locked(DWORD tid) {
  auto it = state().queues.find(tid);
  if (it == state().queues.end()) return nullptr;
  auto q = it->second.lock();
  return q && q->alive ? q : nullptr;
}

namespace {

// A thread that ends takes its windows with it and answers the sends still waiting on it.
thread_queue_holder_t::~thread_queue_holder_t() {
  if (!queue) return;
  std::vector<HWND> own;
  {
    std::lock_guard lk(state().mutex);
    for (auto* w : state().top)
      if (w->tid == queue->tid) own.push_back(w->hwnd);
  }
  for (HWND h : own) DestroyWindow(h);
  std::lock_guard lk(state().mutex);
  queue->alive = false;
  for (auto& rec : queue->incoming) {
    rec->done = true;
    if (rec->sender) rec->sender->cv.notify_all();
  }
  queue->incoming.clear();
  std::erase_if(state().timers, [&](const wnd_timer_t& t) { return t.tid == queue->tid; });
  state().queues.erase(queue->tid);
}

}  // namespace

window_t* find_locked(HWND hwnd) {
  auto& s = state();
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end() || it->second->dead) return nullptr;
  return it->second.get();
}

window_ptr find_shared(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  auto it = state().windows.find(hwnd);
  if (it == state().windows.end() || it->second->dead) return nullptr;
  return it->second;
}

bool is_remote(HWND hwnd) {
  auto v = reinterpret_cast<std::uintptr_t>(hwnd);
  return (v >> 32) != 0 && (v >> 32) != desktop_instance() && v != 0xFFFF;
}

LRESULT call_proc_with(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  trace_hook_t trace;
  {
    std::lock_guard lk(state().mutex);
    trace = state().trace;
  }
  if (trace) trace({hwnd, message, wparam, lparam, t_depth});
  if (!proc) return 0;
  ++t_depth;
  struct depth_guard_t {
    ~depth_guard_t() { --t_depth; }
  } guard;
  return proc(hwnd, message, wparam, lparam);
}

bool in_window_procedure() { return t_depth > 0; }

LRESULT call_proc_posted(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const int outer = t_posted_depth;
  t_posted_depth = t_depth;
  struct restore_t {
    int outer;
    ~restore_t() { t_posted_depth = outer; }
  } restore{outer};
  const LRESULT result = call_proc(hwnd, message, wparam, lparam);
  handled_outermost(message, true);
  return result;
}

// What handling a message from the queue (or another thread) drew is on the screen when the
// outermost handler returns; a run of WM_PAINT goes together, once the queue gives something
// else. A message the thread sends itself outside any window procedure is a step of its own
// code: what it drew waits for the rest.
void handled_outermost(UINT message, bool from_queue) {
  if (t_depth != 0) return;
  if (!from_queue) defer_damage();
  else if (message != WM_PAINT) present_damage();
  else damage_joins_paint_cycle();
}

bool current_message_posted() { return t_posted_depth >= 0 && t_posted_depth == t_depth - 1; }

LRESULT call_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return call_proc_with(proc, hwnd, message, wparam, lparam);
}

LRESULT send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageA(hwnd, message, wparam, lparam);
}

void set_trace_hook(trace_hook_t hook) {
  std::lock_guard lk(state().mutex);
  state().trace = std::move(hook);
}

void set_idle_hook(idle_hook_t hook) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  q->idle_hook = std::move(hook);
}

void set_input_hook(idle_hook_t hook) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  q->input_hook = std::move(hook);
}

void set_stall_hook(DWORD stall_ms, stall_hook_t hook) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  q->stall_ms = stall_ms;
  q->stall_hook = std::move(hook);
}

unsigned beep_count() {
  std::lock_guard lk(state().mutex);
  return state().beeps;
}

void set_presenter(presenter_if* presenter);

void reset_for_tests() {
  set_presenter(nullptr);
  set_headless_screen();
  std::vector<HWND> tops;
  {
    std::lock_guard lk(state().mutex);
    for (auto* w : state().top)
      if (w->tid == current_tid()) tops.push_back(w->hwnd);
  }
  for (HWND h : tops) DestroyWindow(h);
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  auto& s = state();
  q->posted.clear();
  q->quit = false;
  q->quit_code = 0;
  q->keys.fill(0);
  q->input_hook = nullptr;
  q->idle_hook = nullptr;
  q->stall_hook = nullptr;
  q->stall_ms = 0;
  std::erase_if(s.timers, [&](const wnd_timer_t& t) { return t.tid == q->tid; });
  std::erase_if(s.classes, [](const std::shared_ptr<class_t>& c) { return !c->system; });
  s.active = s.focus = s.capture = nullptr;
  s.active_tid = 0;
  s.cursor = POINT{0, 0};
  s.mouse_over = nullptr;
  s.async_keys.fill(0);
  s.tracking = tracking_t{};
  s.handed_drag.reset();
  s.last_click_hwnd = nullptr;
  s.last_click_message = 0;
  s.last_click_time = 0;
  s.beeps = 0;
  s.cascade = 0;
  s.trace = nullptr;
}

}  // namespace plat::wnd
