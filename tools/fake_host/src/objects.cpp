// Application, window and settings objects of the fake host.
#include "objects.h"

#include "app/settings.h"
#include "cmd/item.h"
#include "cmd/manager.h"
#include "kiv/application.h"

#include "plat/window.h"

#include <algorithm>

namespace fake_host {

kiv::ref_t<kiv::context_if> make_context(host_t::source_t& source, odb3::context_t* context);
kiv::instance_ref_t make_instance(odb3::instance_t* instance);
odb3::instance_t* instance_of(kiv::instance_if* object);

namespace {

// A view, not a copy: writes go straight to the settings map, which has to outlive this object.
class item_map_t : public counted_t<kiv::pref_item_map_if> {
public:
  explicit item_map_t(ox::pref::item_map_t& map) : map_(map) {}
  kiv::string_list_t get_keys() override {
    // The keys are copied, so a caller may change the map while walking through them.
    kiv::string_list_t keys;
    for (const auto& [key, value] : map_) keys.push_back(key);
    return keys;
  }
  void set(const std::string& key, const std::string& value) override { map_[key] = value; }
  std::string get(const std::string& key, const std::string& default_value) override {
    return map_.get(key, default_value);
  }

private:
  ox::pref::item_map_t& map_;
};

// One class serves the environment, the personality and the preferences. It holds no settings
// itself, so objects made at different times over the same manager see the same values.
class pref_manager_t : public counted_t<kiv::pref_manager_if> {
public:
  pref_manager_t(host_t& host, ox::pref::manager_t& manager, bool counted)
      : host_(host), manager_(manager), counted_(counted) {}
  void set(const std::string& key, const std::string& value) override { manager_.items()[key] = value; }
  std::string get(const std::string& key, const std::string& default_value) override {
    return manager_.items().get(key, default_value);
  }
  // Points at the manager's own list: what a plug-in pushes there changes the setting at once,
  // with no call to set.
  kiv::string_list_t* get_list(const std::string& name) override { return &manager_.list(name); }
  kiv::ref_t<kiv::pref_item_map_if> get_map(const std::string& section) override {
    return new item_map_t(manager_.section(section));
  }
  kiv::ref_t<kiv::pref_item_map_if> get_root_map() override { return new item_map_t(manager_.items()); }
  void save() override {
    // The count is kept in the host, so saves through separate objects add up. It is on for the
    // preferences alone.
    if (counted_) host_.count_preference_save();
    manager_.save();
  }

private:
  host_t& host_;
  ox::pref::manager_t& manager_;
  bool counted_;
};

// Owns the commands added through it: they disappear with the last reference, so a plug-in has to
// hold the object for as long as its commands should work. The handle may be null, when the
// window's name was unknown.
class window_t : public counted_t<kiv::window_if> {
public:
  window_t(host_t& host, HWND window) : host_(host) { hwnd = window; }
  ~window_t() override {
    for (std::int32_t id : ids_) cmd::get_manager().remove(id, true);
  }
  void configure(const std::string& text) override { host_.configure(hwnd, text); }
  void execute_command(const std::string& label, const std::string& command, const std::string& args) override {
    // The item lives on the stack for this one call and gets no id, so there is nothing to remove
    // later.
    cmd::item_t item(label, command, kiv::parse_arguments(args));
    cmd::get_manager().send_command(&item, hwnd);
  }
  std::int32_t add_command(const std::string& label, const std::string& command, const std::string& args) override {
    cmd::manager_t& manager = cmd::get_manager();
    const int id = manager.next_id();
    // The argument text is split into pairs, and a value may hold colons:
    // "execute:@KIV:app_insert_page;page_class:page;" gives execute "@KIV:app_insert_page" and
    // page_class "page".
    manager.insert(id, new cmd::item_t(label, command, kiv::parse_arguments(args)), 0);
    ids_.push_back(id);
    return id;
  }
  // Removes only commands that this object added and returns 0 for any other id. The id also
  // leaves ids_, or the destructor would remove it a second time.
  int remove_command(std::int32_t id) override {
    auto found = std::find(ids_.begin(), ids_.end(), id);
    if (found == ids_.end()) return 0;
    ids_.erase(found);
    cmd::get_manager().remove(id, true);
    return 1;
  }
  // SendMessageA returns after frame_proc has run the command; PostMessageA just queues it.
  // frame_proc reads the low 16 bits alone, so an id has to fit in them.
  LRESULT send_command(std::int32_t id) override { return SendMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  BOOL post_command(std::int32_t id) override { return PostMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }

private:
  host_t& host_;
  std::vector<std::int32_t> ids_;
};

class application_t : public counted_t<kiv::application_if> {
public:
  explicit application_t(host_t& host) : host_(host) {
    program_folder = host.program_folder();
    data_folder = host.data_folder();
  }
  void print(const std::string& text) override { host_.print(text); }
  void print_line(const std::string& text) override { host_.print(text + "\n"); }
  void execute(const std::string& reference, kiv::string_map_t& args) override {
    fun::event_t event;
    // The event is filled here already; the second prepare, inside the host's execute, finds the
    // fields set and leaves them.
    host_.prepare(event);
    event.environment = args;
    event.results = args;
    host_.execute(reference, event);
  }
  int load_menu(const std::string& window_name, std::int32_t, const std::string& menu_file) override {
    // No menu is read. The call is noted for the test and reported as a success.
    host_.record_call("load_menu " + window_name + " " + menu_file);
    return 1;
  }
  std::int32_t set_timer(const std::string& reference, std::int32_t period_ms) override {
    return host_.add_timer(reference, period_ms);
  }
  void kill_timer(std::int32_t id) override { host_.kill_timer(id); }
  kiv::ref_t<kiv::window_if> get_window(const std::string& name) override {
    // An unknown name still yields an object, one with a null hwnd, so a caller has to test the
    // handle and not the reference.
    return new window_t(host_, host_.find_window(name));
  }
  kiv::ref_t<kiv::pref_manager_if> get_environment() override {
    return new pref_manager_t(host_, app::environment, false);
  }
  kiv::ref_t<kiv::pref_manager_if> get_personality() override {
    return new pref_manager_t(host_, app::personality, false);
  }
  kiv::ref_t<kiv::pref_manager_if> get_preferences() override {
    return new pref_manager_t(host_, app::preferences, true);
  }
  doc::container_t* find_child_window(odb3::instance_t*) override { return nullptr; }
  doc::viewer_t* find_viewer(odb3::instance_t* page) override { return host_.viewer_of(page); }

private:
  host_t& host_;
};

}  // namespace

// Installing happens here and clearing in the destructor, so the source in force lasts as long as
// its host.
host_t::source_t::source_t(host_t& h) : host(h) { fun::set_interface_source(this); }

host_t::source_t::~source_t() { fun::set_interface_source(nullptr); }

// The object starts with a count of 0; the returned reference takes the first count, and the last
// release deletes it.
kiv::ref_t<kiv::application_if> host_t::source_t::application() { return new application_t(host); }

kiv::ref_t<kiv::window_if> host_t::source_t::window(HWND hwnd) { return new window_t(host, hwnd); }

kiv::ref_t<kiv::context_if> host_t::source_t::context(odb3::context_t* context) {
  // No context gives an empty reference, unlike instance below, which wraps a null pointer in an
  // object that says it is not valid.
  return context ? make_context(*this, context) : kiv::ref_t<kiv::context_if>();
}

kiv::instance_ref_t host_t::source_t::instance(odb3::instance_t* instance) { return make_instance(instance); }

odb3::instance_t* host_t::source_t::host_instance(kiv::instance_if* object) { return instance_of(object); }

void host_t::source_t::free_unused() {
  for (odb3::instance_t* instance : created_)
    if (!instance->inserted) instance->get_context()->free_instance(instance);
  created_.clear();
}

}  // namespace fake_host
