// Idle actions, condemned windows, the message loop, and the timers whose ticks also run the idle
// actions.
#include "win/idle.h"

#include "app/settings.h"
#include "tmr/timer.h"
#include "win/window.h"
#include "win_internal.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/wapi.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

namespace win {

namespace {

// Both sets are created on first use and kept until exit: static idle actions of any source
// file enter the first while the program initialises, and late window destructors leave the
// second.
std::set<idle_action_t*>& idle_set() {
  static auto* set = new std::set<idle_action_t*>;
  return *set;
}

std::set<window_t*>& condemned() {
  static auto* set = new std::set<window_t*>;
  return *set;
}

delete_condemned_t the_delete_condemned;

}  // namespace

namespace internal {

void condemn(window_t* window) { condemned().insert(window); }
void forget_condemned(window_t* window) { condemned().erase(window); }
bool is_condemned(const window_t* window) { return condemned().count(const_cast<window_t*>(window)) != 0; }

}  // namespace internal

idle_action_t::idle_action_t() { idle_set().insert(this); }
idle_action_t::~idle_action_t() { idle_set().erase(this); }

void delete_condemned_t::on_idle() { delete_condemned(); }

void run_idle_actions() {
  auto& set = idle_set();
  for (auto it = set.begin(); it != set.end();) {
    idle_action_t* action = *it;
    action->on_idle();
    it = set.upper_bound(action);  // the set may have changed; only the address is compared
  }
}

void delete_condemned() {
  auto& set = condemned();
  while (!set.empty()) {
    window_t* window = *set.begin();
    set.erase(set.begin());
    delete window;
  }
}

void run_message_loop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
    MSG next;
    if (!PeekMessageA(&next, nullptr, 0, 0, PM_NOREMOVE)) run_idle_actions();
  }
  delete_condemned();
}

}  // namespace win

namespace tmr {

namespace {

std::map<UINT_PTR, event_t*>& timer_table() {
  static auto* table = new std::map<UINT_PTR, event_t*>;
  return *table;
}

int suspend_count = 0;
int tick_count = 0;
bool interval_read = false;
int idle_interval = 5;

constexpr const char* interval_item = "how_many_timer_events_before_performing_idle_actions";
constexpr int default_interval = 5;

// The whole text as a decimal integer; anything else is not one.
bool parse_int(const std::string& text, int& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

void read_interval() {
  interval_read = true;
  const std::string text = app::personality.items().get(interval_item, "5");
  if (!parse_int(text, idle_interval)) {
    ox::console << interval_item << " is not an integer: '" << text << "'; using " << default_interval
                << std::endl;
    idle_interval = default_interval;
  }
}

void timer_proc(HWND, UINT, UINT_PTR id, DWORD) {
  if (suspend_count > 0) return;
  if (auto it = timer_table().find(id); it != timer_table().end()) {
    try {
      it->second->on_timer();
    } catch (const std::exception& e) {
      ox::console << "timer exception " << e.what() << std::endl;
    } catch (...) {
      ox::console << "timer exception UNKNOWN" << std::endl;
    }
  }
  if (!interval_read) read_interval();
  if (idle_interval > 0 && ++tick_count >= idle_interval) {
    tick_count = 0;
    win::run_idle_actions();
  }
}

}  // namespace

event_t::event_t(UINT interval_ms) : id_(SetTimer(nullptr, 0, interval_ms, &timer_proc)) {
  if (id_ == 0) throw ox::wapi::exception_t("SetTimer failed");
  timer_table()[id_] = this;
}

event_t::~event_t() {
  auto& table = timer_table();
  auto it = table.find(id_);
  if (it == table.end() || it->second != this) return;  // killed already (kill_all)
  table.erase(it);
  KillTimer(nullptr, id_);
}

suspend_t::suspend_t() { ++suspend_count; }
suspend_t::~suspend_t() { --suspend_count; }

void kill_all() {
  suspend_t suspended;
  auto& table = timer_table();
  for (const auto& entry : table) KillTimer(nullptr, entry.first);
  table.clear();
}

void reset_idle_interval() {
  interval_read = false;
  idle_interval = default_interval;
  tick_count = 0;
}

}  // namespace tmr
