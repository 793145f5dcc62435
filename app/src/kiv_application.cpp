// The application, settings and timer objects of the plug-in contract.
#include "kiv/application.h"

#include "app/settings.h"
#include "cmd/manager.h"
#include "doc/container.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/files.h"
#include "win/factory.h"

namespace kiv {

// ---- application_t

application_t::application_t() {
  program_folder = ox::module_folder();
  data_folder = ox::product_data_folder();
}

// The object deletes itself when the last reference goes, so it must live on the heap and no
// member may be touched after this call.
void application_t::release() {
  if (--count_ <= 0) delete this;
}

void application_t::print(const std::string& text) { ox::console << text << std::flush; }

void application_t::print_line(const std::string& text) { ox::console << text << std::endl; }

void application_t::execute(const std::string& reference, string_map_t& args) {
  fun::event_t event;
  event.environment = args;
  event.results = args;
  event.context = odb3::get_context();
  event.window = app::main_frame_window;
  // The event names no origin of its own here, but the manager combines it with that of the
  // running reference, so a document's function gains nothing by calling through this object.
  fun::execute(reference, event);
}

// Returns 0 when no window has that name, otherwise the result of DrawMenuBar. The redraw is
// needed because Windows does not repaint a menu bar by itself after its menu changes.
int application_t::load_menu(const std::string& window_name, std::int32_t, const std::string& menu_file) {
  HWND window = win::find_window_by_name(window_name);
  if (!window) return 0;
  cmd::get_manager().get_menu(menu_file, GetMenu(window));
  return DrawMenuBar(window);
}

namespace {
// Ids only count up and are not handed out again after a kill, so a late kill_timer with an old id
// does not hit a newer timer.
std::int32_t next_timer_id = 0;
}

// The map holds plain pointers. Whoever takes an entry out must call kill() on it, as that is what
// frees the timer.
std::map<std::int32_t, script_interval_t*>& script_timers() {
  static std::map<std::int32_t, script_interval_t*> timers;
  return timers;
}

std::int32_t application_t::set_timer(const std::string& reference, std::int32_t period_ms) {
  // The origin is captured now because a tick comes later, when the reference that set the timer
  // is no longer running. A timer set by a document's function therefore keeps the document's
  // limits.
  auto* timer = new script_interval_t(reference, period_ms, fun::manager_t::get().running_origin());
  const std::int32_t id = next_timer_id++;
  script_timers()[id] = timer;
  return id;
}

void application_t::kill_timer(std::int32_t id) {
  auto it = script_timers().find(id);
  if (it == script_timers().end()) return;
  script_interval_t* timer = it->second;
  // Erased before the kill, as kill() may delete the timer at once. A second kill_timer for the
  // same id finds nothing and returns.
  script_timers().erase(it);
  timer->kill();
}

void kill_script_timers() {
  // Taken out first: a timer killed inside its own tick frees itself when the tick ends.
  std::map<std::int32_t, script_interval_t*> timers;
  timers.swap(script_timers());
  for (auto& [id, timer] : timers) timer->kill();
}

// The caller gets an object even when no window has the name; it then wraps whatever handle the
// search returned.
ref_t<window_if> application_t::get_window(const std::string& name) {
  return new window_t(win::find_window_by_name(name));
}

ref_t<pref_manager_if> application_t::get_environment() { return new pref_manager_t(&app::environment); }
ref_t<pref_manager_if> application_t::get_personality() { return new pref_manager_t(&app::personality); }
ref_t<pref_manager_if> application_t::get_preferences() { return new pref_manager_t(&app::preferences); }

doc::container_t* application_t::find_child_window(odb3::instance_t* holder) {
  return doc::find_child_container(holder);
}

doc::viewer_t* application_t::find_viewer(odb3::instance_t* page) { return doc::find_viewer_of_page(page); }

// ---- settings

void pref_manager_t::release() {
  if (--count_ <= 0) delete this;
}

void pref_manager_t::set(const std::string& key, const std::string& value) { manager_->items().set(key, value); }

std::string pref_manager_t::get(const std::string& key, const std::string& default_value) {
  return manager_->items().get(key, default_value);
}

// Points at the settings manager's own list, not a copy: what the caller changes is seen by
// run_function_list the next time it reads that list.
string_list_t* pref_manager_t::get_list(const std::string& name) { return &manager_->list(name); }

ref_t<pref_item_map_if> pref_manager_t::get_map(const std::string& section) {
  return new pref_item_map_t(&manager_->section(section));
}

ref_t<pref_item_map_if> pref_manager_t::get_root_map() { return new pref_item_map_t(&manager_->items()); }

void pref_manager_t::save() { manager_->save(); }

void pref_item_map_t::release() {
  if (--count_ <= 0) delete this;
}

// The keys are copied out, so a caller may change the map while walking through them.
string_list_t pref_item_map_t::get_keys() {
  string_list_t keys;
  for (const auto& entry : *map_) keys.push_back(entry.first);
  return keys;
}

void pref_item_map_t::set(const std::string& key, const std::string& value) { map_->set(key, value); }

std::string pref_item_map_t::get(const std::string& key, const std::string& default_value) {
  return map_->get(key, default_value);
}

// ---- timers

script_interval_t::script_interval_t(const std::string& reference, std::int32_t period_ms, fun::origin_t origin)
    : tmr::event_t(static_cast<UINT>(period_ms < 0 ? 0 : period_ms)), reference_(reference), origin_(origin) {}

void script_interval_t::on_timer() {
  // The handler may kill this very timer; it is then deleted once the tick is over.
  struct finish_t {
    script_interval_t* timer;
    ~finish_t() {
      // The flag is cleared before the delete, as the timer's memory is gone afterwards.
      timer->running_ = false;
      if (timer->killed_) delete timer;
    }
  };
  if (running_) return;  // a tick inside a tick (a modal loop in the handler) is skipped
  running_ = true;
  // Made only after the check for a nested tick, so a skipped tick does not clear the flag of the
  // outer one. As a destructor it also runs when the handler throws.
  finish_t finish{this};
  fun::event_t event;
  event.context = odb3::get_context();
  event.window = app::main_frame_window;
  event.origin = origin_;
  fun::execute(reference_, event);
}

// During a tick the object is only marked, and finish_t deletes it when on_timer ends; otherwise
// it is deleted here. In both cases the caller must not use the pointer again.
void script_interval_t::kill() {
  if (running_)
    killed_ = true;
  else
    delete this;
}

}  // namespace kiv
