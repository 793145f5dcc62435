// Per-thread message queues: sent messages (same thread: a call; other thread: handed over and
// waited for while handling sends addressed to the waiting thread), posted messages, WM_QUIT,
// WM_PAINT from invalid areas, timers, and the retrieval order of Win32: sent, posted, quit,
// paint, timer.
#include "wnd_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <chrono>

namespace plat::wnd {

namespace {

inline constexpr std::uint64_t hung_after_ms = 5000;

bool in_range(UINT message, UINT mn, UINT mx) {
  if (mn == 0 && mx == 0) return true;
  return message >= mn && message <= mx;
}

bool window_matches_locked(HWND msg_hwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msg_hwnd == nullptr;
  if (msg_hwnd == filter) return true;
  for (auto* w = find_locked(msg_hwnd); w && w->parent; w = w->parent)
    if (w->parent->hwnd == filter) return true;
  return false;
}

bool hung_locked(const queue_t& q) { return !q.waiting && real_ms() - q.last_poll > hung_after_ms; }

void handle_incoming_sends(const std::shared_ptr<queue_t>& q) {
  for (;;) {
    std::shared_ptr<send_record_t> rec;
    {
      std::lock_guard lk(state().mutex);
      if (q->incoming.empty()) return;
      rec = q->incoming.front();
      q->incoming.pop_front();
      q->in_send++;
    }
    auto finish = [&](LRESULT r) {
      std::lock_guard lk(state().mutex);
      q->in_send--;
      rec->result = r;
      rec->done = true;
      if (rec->sender) rec->sender->cv.notify_all();
    };
    try {
      const LRESULT r = call_proc(rec->hwnd, rec->message, rec->wparam, rec->lparam);
      handled_outermost(rec->message, true);
      finish(r);
    } catch (...) {
      finish(0);
      throw;
    }
  }
}

window_t* find_paint_locked(window_t* w, DWORD tid, HWND filter) {
  if (!w->visible() || w->destroying) return nullptr;
  if (w->tid == tid && (w->has_update || w->internal_paint) && window_matches_locked(w->hwnd, filter))
    return w;
  for (auto* c : w->children)
    if (auto* f = find_paint_locked(c, tid, filter)) return f;
  return nullptr;
}

wnd_timer_t* find_due_timer_locked(DWORD tid, HWND filter, std::uint64_t now) {
  wnd_timer_t* best = nullptr;
  for (auto& t : state().timers) {
    if (t.tid != tid || t.due > now) continue;
    if (filter && !window_matches_locked(t.hwnd, filter)) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.serial < best->serial)) best = &t;
  }
  return best;
}

// Hover tracking is a timer of its own: due when the mouse rested long enough.
bool post_hover_if_due_locked(DWORD tid, std::uint64_t now) {
  auto& tr = state().tracking;
  if (!(tr.flags & TME_HOVER) || tr.hover_due > now) return false;
  auto* w = find_locked(tr.hwnd);
  if (!w || w->tid != tid) return false;
  tr.flags &= ~TME_HOVER;
  POINT o = client_origin_screen_locked(w);
  POINT p{state().cursor.x - o.x, state().cursor.y - o.y};
  WPARAM keys = 0;
  auto& k = state().async_keys;
  if (k[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  post_locked(w, WM_MOUSEHOVER, keys, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  return true;
}

// A range that can hold keyboard or mouse messages, which routed input becomes.
bool takes_input(UINT mn, UINT mx) { return (mn == 0 && mx == 0) || (mn <= WM_MOUSELAST && mx >= WM_KEYFIRST); }

bool fetch_one(MSG* out, HWND filter, UINT mn, UINT mx, UINT remove, bool wait) {
  auto q = current_queue();
  std::uint64_t stall_start = real_ms();
  bool hook_declined = false;
  bool input_drained = !takes_input(mn, mx);
  for (;;) {
    handle_incoming_sends(q);
    std::unique_lock lk(state().mutex);
    q->last_poll = real_ms();
    if (!q->incoming.empty()) continue;
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!window_matches_locked(it->msg.hwnd, filter) || !in_range(it->msg.message, mn, mx)) continue;
      *out = it->msg;
      if (remove & PM_REMOVE) {
        if (it->keys) q->keys = *it->keys;
        if (out->message == WM_KEYDOWN || out->message == WM_SYSKEYDOWN) {
          q->last_key = *out;
          q->last_key_text = it->text;
        }
        q->posted.erase(it);
      }
      q->last = *out;
      return true;
    }
    // Input waiting at its source comes before quit, paint and timers: one event at a time, so
    // the messages it posts are taken before the next event is routed.
    if (q->input_hook && !input_drained) {
      auto hook = q->input_hook;
      lk.unlock();
      if (!hook()) input_drained = true;
      continue;
    }
    if (q->quit && !filter && in_range(WM_QUIT, mn, mx)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0,
                 static_cast<DWORD>(now_ms()), state().cursor};
      if (remove & PM_REMOVE) q->quit = false;
      q->last = *out;
      return true;
    }
    if (in_range(WM_PAINT, mn, mx)) {
      for (auto* t : state().top)
        if (auto* w = find_paint_locked(t, q->tid, filter)) {
          *out = MSG{w->hwnd, WM_PAINT, 0, 0, static_cast<DWORD>(now_ms()), state().cursor};
          q->last = *out;
          return true;
        }
    }
    const std::uint64_t now = now_ms();
    if (post_hover_if_due_locked(q->tid, now)) continue;
    if (in_range(WM_TIMER, mn, mx)) {
      if (auto* t = find_due_timer_locked(q->tid, filter, now)) {
        *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc),
                   static_cast<DWORD>(now), state().cursor};
        if (remove & PM_REMOVE) t->due = now + t->elapse;  // ticks do not pile up
        q->last = *out;
        return true;
      }
    }
    if (!wait) return false;
    if (damage_waiting()) {  // shown before the thread idles or waits
      lk.unlock();
      present_damage();
      continue;
    }
    if (q->idle_hook && !hook_declined) {
      auto hook = q->idle_hook;
      lk.unlock();
      if (hook()) continue;
      hook_declined = true;
      continue;
    }
    hook_declined = false;
    // Block until something arrives, the next real timer is due, or the stall limit passes.
    q->waiting = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::hours(24);
    auto limit = [&](std::uint64_t real_deadline) {
      auto d = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(real_deadline > real_ms() ? real_deadline - real_ms() : 0);
      until = std::min(until, d);
    };
    if (!clock_is_virtual()) {
      std::uint64_t due = next_timer_due_locked(q->tid);
      auto& tr = state().tracking;
      if (tr.flags & TME_HOVER) due = std::min(due, tr.hover_due);
      if (due != UINT64_MAX) limit(due);
    }
    if (q->stall_hook && q->stall_ms) limit(stall_start + q->stall_ms);
    q->cv.wait_until(lk, until);
    q->waiting = false;
    input_drained = !takes_input(mn, mx);
    if (q->stall_hook && q->stall_ms && real_ms() >= stall_start + q->stall_ms) {
      bool anything = !q->posted.empty() || !q->incoming.empty() || q->quit;
      if (!anything) {
        auto hook = q->stall_hook;
        lk.unlock();
        hook();  // may throw
        stall_start = real_ms();
      }
    }
  }
}

// A paint cycle is a run of WM_PAINT: what it drew goes to the presenter once the queue gives
// something else, or nothing.
bool fetch(MSG* out, HWND filter, UINT mn, UINT mx, UINT remove, bool wait) {
  const bool got = fetch_one(out, filter, mn, mx, remove, wait);
  if (!got) present_damage();
  else if (out->message != WM_PAINT) present_before_message();
  return got;
}

}  // namespace

std::uint64_t next_timer_due_locked(DWORD tid) {
  std::uint64_t due = UINT64_MAX;
  for (auto& t : state().timers)
    if (t.tid == tid) due = std::min(due, t.due);
  return due;
}

std::optional<std::uint64_t> next_timer_due() {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  auto due = next_timer_due_locked(q->tid);
  auto& tr = state().tracking;
  if (tr.flags & TME_HOVER) {
    auto* w = find_locked(tr.hwnd);
    if (w && w->tid == q->tid) due = std::min(due, tr.hover_due);
  }
  if (due == UINT64_MAX) return std::nullopt;
  return due;
}

void post_locked(window_t* w, UINT message, WPARAM wparam, LPARAM lparam,
                 std::shared_ptr<const std::array<BYTE, 256>> keys, bool coalesce,
                 std::shared_ptr<const std::string> text, DWORD time) {
  auto& q = *w->queue;
  if (!q.alive) return;
  MSG m{w->hwnd, message, wparam, lparam, time ? time : static_cast<DWORD>(now_ms()), state().cursor};
  if (coalesce && !q.posted.empty()) {
    auto& last = q.posted.back();
    if (last.msg.hwnd == w->hwnd && last.msg.message == message) {
      last.msg = m;
      last.keys = std::move(keys);
      q.cv.notify_all();
      return;
    }
  }
  q.posted.push_back(posted_t{m, std::move(keys), false, std::move(text)});
  q.cv.notify_all();
}

bool post_remote_locked(window_t* w, UINT message, WPARAM wparam, LPARAM lparam) {
  auto& q = *w->queue;
  if (!q.alive) return false;
  const auto waiting = std::count_if(q.posted.begin(), q.posted.end(), [](const posted_t& p) { return p.remote; });
  if (static_cast<std::size_t>(waiting) >= max_remote_posts) return false;
  MSG m{w->hwnd, message, wparam, lparam, static_cast<DWORD>(now_ms()), state().cursor};
  q.posted.push_back(posted_t{m, nullptr, true});
  q.cv.notify_all();
  return true;
}

bool timer_proc_registered(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  std::lock_guard lk(state().mutex);
  for (auto& t : state().timers)
    if (t.hwnd == hwnd && t.id == id && t.proc == proc) return true;
  return false;
}

}  // namespace plat::wnd

using namespace plat::wnd;

LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout, PDWORD_PTR result) {
  if (result) *result = 0;
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      std::lock_guard lk(state().mutex);
      for (auto* w : state().top)
        if (!w->destroying) tops.push_back(w->hwnd);
    }
    for (HWND h : tops) SendMessageTimeoutA(h, message, wparam, lparam, flags, timeout, nullptr);
    // Other processes' windows get the message posted; nothing can be answered across processes.
    desktop_post(HWND_BROADCAST, message, wparam, lparam);
    return TRUE;
  }
  std::shared_ptr<queue_t> target;
  auto me = current_queue();
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w && !(is_remote(hwnd) && message == WM_NULL)) {
      SetLastError(is_remote(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w && w->tid != me->tid) target = w->queue;
  }
  // Of all sends, only WM_NULL crosses processes: it carries nothing and tells whether the other
  // program's thread still takes its messages.
  if (is_remote(hwnd) && message == WM_NULL) return desktop_probe(hwnd, timeout) ? TRUE : 0;
  if (!target) {
    LRESULT r = call_proc(hwnd, message, wparam, lparam);
    handled_outermost(message, false);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return TRUE;
  }
  auto rec = std::make_shared<send_record_t>();
  rec->hwnd = hwnd;
  rec->message = message;
  rec->wparam = wparam;
  rec->lparam = lparam;
  rec->sender = me;
  const std::uint64_t start = real_ms();
  {
    std::lock_guard lk(state().mutex);
    if (!target->alive || ((flags & SMTO_ABORTIFHUNG) && hung_locked(*target))) {
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
    target->incoming.push_back(rec);
    target->cv.notify_all();
  }
  for (;;) {
    if (!(flags & SMTO_BLOCK)) handle_incoming_sends(me);
    std::unique_lock lk(state().mutex);
    if (rec->done) {
      if (result) *result = static_cast<DWORD_PTR>(rec->result);
      return TRUE;
    }
    if (!me->incoming.empty() && !(flags & SMTO_BLOCK)) continue;
    bool timed_out = timeout != INFINITE && real_ms() - start >= timeout;
    bool exempt = (flags & SMTO_NOTIMEOUTIFNOTHUNG) && !hung_locked(*target);
    if ((timed_out && !exempt) || !target->alive) {
      std::erase(target->incoming, rec);  // not started yet: never delivered
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
    me->cv.wait_for(lk, std::chrono::milliseconds(50));
  }
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR r = 0;
  SendMessageTimeoutA(hwnd, message, wparam, lparam, SMTO_NORMAL, INFINITE, &r);
  return static_cast<LRESULT>(r);
}

BOOL InSendMessage() {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  return q->in_send > 0 ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!hwnd) return PostThreadMessageA(current_tid(), message, wparam, lparam);
  if (hwnd == HWND_BROADCAST) {
    {
      std::lock_guard lk(state().mutex);
      for (auto* w : state().top)
        if (!w->destroying) post_locked(w, message, wparam, lparam);
    }
    desktop_post(HWND_BROADCAST, message, wparam, lparam);
    return TRUE;
  }
  if (is_remote(hwnd)) return desktop_post(hwnd, message, wparam, lparam) ? TRUE : FALSE;
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  post_locked(w, message, wparam, lparam);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  if (thread_id == current_tid()) current_queue();
  std::lock_guard lk(state().mutex);
  auto q = queue_of_thread_locked(thread_id);
  if (!q) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  q->posted.push_back(posted_t{MSG{nullptr, message, wparam, lparam, static_cast<DWORD>(now_ms()), state().cursor}, nullptr});
  q->cv.notify_all();
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  q->quit = true;
  q->quit_code = exit_code;
  q->cv.notify_all();
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  fetch(msg, hwnd, filter_min, filter_max, PM_REMOVE, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  MSG dummy;
  return fetch(msg ? msg : &dummy, hwnd, filter_min, filter_max, remove, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  MSG m;
  fetch(&m, nullptr, 0, 0, PM_NOREMOVE, true);
  return TRUE;
}

DWORD GetMessageTime() {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  return q->last.time;
}

DWORD GetMessagePos() {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(q->last.pt.x), static_cast<WORD>(q->last.pt.y)));
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that a live timer was set with is called: a forged WM_TIMER cannot make
    // the dispatcher jump to an arbitrary address.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (!timer_proc_registered(msg->hwnd, msg->wParam, proc)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(now_ms()));
    handled_outermost(WM_TIMER, true);  // what it drew, as a window procedure's
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (is_activation_request(*msg)) {  // another process asked for this window to come forward
    const HWND top = GetAncestor(msg->hwnd, GA_ROOT);
    auto* presenter = current_presenter();
    // Where a window manager decides which window has the keyboard, it is asked, and the window
    // becomes active here once it gives it the focus: never shown active without the keys.
    if (top && presenter && presenter->activation_asked(top, activation_request_time(*msg))) return 0;
    // Still the active one here while another program's window went over it: brought forward
    // all the same.
    if (top && top == GetActiveWindow()) {
      if (presenter) presenter->window_activated(top);
    } else {
      SetForegroundWindow(msg->hwnd);
    }
    return 0;
  }
  if (is_probe(*msg)) {
    answer_probe(*msg);
    return 0;
  }
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(msg->hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->tid != current_tid()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
  }
  LRESULT r = call_proc_posted(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A procedure that did not validate its window is not asked again and again.
    std::lock_guard lk(state().mutex);
    if (auto* w = find_locked(msg->hwnd)) {
      w->has_update = false;
      w->erase = false;
      w->internal_paint = false;
    }
  }
  return r;
}

namespace plat::wnd {
namespace {

// The US layout's character of a key with the shift, Ctrl and Caps Lock state; -1 for none.
int us_layout_char(const std::array<BYTE, 256>& keys, int vk) {
  const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  if (vk >= 'A' && vk <= 'Z') return ctrl ? vk - 'A' + 1 : (shift != caps) ? vk : vk - 'A' + 'a';
  if (vk >= '0' && vk <= '9') {
    static const char shifted[] = ")!@#$%^&*(";
    return shift ? shifted[vk - '0'] : vk;
  }
  struct map_t { int vk; char plain, shifted; };
  static const map_t table[] = {
      {VK_SPACE, ' ', ' '},     {VK_RETURN, '\r', '\r'},  {VK_ESCAPE, 27, 27},
      {VK_BACK, 8, 8},          {VK_TAB, '\t', '\t'},     {VK_OEM_1, ';', ':'},
      {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
      {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},
      {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},
      {VK_OEM_7, '\'', '"'},
  };
  for (auto& m : table)
    if (m.vk == vk) return shift ? m.shifted : m.plain;
  return -1;
}

// The characters of the text the key-down typed, as its presenter said when it was input, if
// this is that key-down and no Ctrl is held.
std::vector<WPARAM> typed_chars_locked(const queue_t& q, const MSG& msg) {
  std::vector<WPARAM> chars;
  const MSG& known = q.last_key;
  const bool control = (q.keys[VK_CONTROL] & 0x80) && !(q.keys[VK_MENU] & 0x80);
  if (!q.last_key_text || control || known.hwnd != msg.hwnd || known.message != msg.message ||
      known.wParam != msg.wParam || known.lParam != msg.lParam || known.time != msg.time)
    return chars;
  const std::string& text = *q.last_key_text;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80 && n < 4) ++n;
    chars.push_back(char_param(std::string_view(text).substr(i, n)));
    i += n;
  }
  return chars;
}

}  // namespace
}  // namespace plat::wnd

// Key-down messages become characters: the text the key typed when its presenter knew it (one
// message per character), else the US layout's character of the key and the shift state.
// Control characters always come from the key, so Ctrl with a key, Enter, Escape and Backspace
// type the same whatever the keyboard map says.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    return (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) ? TRUE : FALSE;
  }
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  std::vector<WPARAM> chars = typed_chars_locked(*q, *msg);
  if (chars.empty()) {
    const int ch = us_layout_char(q->keys, static_cast<int>(msg->wParam));
    if (ch < 0) return TRUE;
    chars.push_back(static_cast<WPARAM>(static_cast<unsigned char>(ch)));
  }
  auto* w = find_locked(msg->hwnd);
  if (!w) return TRUE;
  // In front of what waits, in typing order.
  const UINT cm = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it)
    w->queue->posted.push_front(posted_t{MSG{msg->hwnd, cm, *it, msg->lParam, msg->time, msg->pt}, nullptr});
  return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  auto& s = state();
  DWORD tid = q->tid;
  if (hwnd) {
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->tid != q->tid) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    tid = w->tid;
  }
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const wnd_timer_t& t) {
    return t.hwnd == hwnd && t.id == id && (hwnd || t.tid == tid);
  });
  std::uint64_t due = now_ms() + elapse;
  if (it != s.timers.end() && (hwnd || id != 0)) {
    it->elapse = elapse;
    it->proc = proc;
    it->due = due;
    q->cv.notify_all();
    return hwnd ? (id ? id : 1) : id;
  }
  if (!hwnd) {
    // Thread timers get their id from the system.
    do {
      id = s.next_thread_timer++;
    } while (std::any_of(s.timers.begin(), s.timers.end(),
                         [&](const wnd_timer_t& t) { return !t.hwnd && t.id == id; }));
  }
  s.timers.push_back(wnd_timer_t{hwnd, id, elapse, proc, due, tid, ++s.timer_serial});
  q->cv.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  auto& timers = state().timers;
  auto n = std::erase_if(timers, [&](const wnd_timer_t& t) {
    return t.hwnd == hwnd && t.id == id && (hwnd || t.tid == q->tid);
  });
  if (!n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
