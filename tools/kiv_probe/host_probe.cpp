// The probe's calls of the application, window and settings objects, and a worker thread that
// sends and posts commands the way plug-in threads hand work to the GUI thread.
#include "host_probe.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace probe {

namespace {

// Each item is followed by a comma, the last one too, so "a" and "b" give "a,b," and an empty list
// gives an empty string.
std::string text_of(const kiv::string_list_t& list) {
  std::string out;
  for (const std::string& s : list) out += s + ",";
  return out;
}

}  // namespace

// Every application and settings slot; what each answered goes into the results.
void application_slots(kiv::event_if* e) {
  kiv::ref_t<kiv::application_if> app = e->get_application();
  // Without an application object the function stops here and leaves the event's result flag as it
  // was.
  if (!app) {
    e->results["application"] = "empty";
    return;
  }
  e->results["program_folder"] = app->program_folder;
  e->results["data_folder"] = app->data_folder;
  app->print("probe ");
  app->print_line("line");
  kiv::string_map_t args{{"file_name", e->environment["file_name"]}};
  app->execute(e->environment["execute"], args);
  // Only the number of items is compared, so a changed value under "file_name" still counts as
  // "unchanged".
  e->results["args_after"] = args.size() == 1 ? "unchanged" : "changed";
  e->results["load_menu_unknown"] = std::to_string(app->load_menu("no such window", 7, "menu.xml"));
  if (!e->environment["menu_window"].empty())
    e->results["load_menu"] = std::to_string(app->load_menu(e->environment["menu_window"], 0, e->environment["menu_file"]));
  // Two timers run the same reference. The first is killed below, as is an id not obtained here;
  // the second keeps running after the return, and "kept_timer" is how the caller learns which one
  // to stop.
  const std::int32_t t0 = app->set_timer(e->environment["tick"], 10);
  const std::int32_t t1 = app->set_timer(e->environment["tick"], 10);
  e->results["timers"] = std::to_string(t0) + "," + std::to_string(t1);
  app->kill_timer(t0);
  app->kill_timer(12345);
  e->results["kept_timer"] = std::to_string(t1);
  e->results["window"] = app->get_window(e->environment["window"])->hwnd ? "found" : "null";
  // The reference is used unchecked, so an unknown name has to give an object whose hwnd is null,
  // not an empty reference.
  e->results["no_window"] = app->get_window("no such window")->hwnd ? "found" : "null";

  kiv::ref_t<kiv::pref_manager_if> env = app->get_environment();
  env->set("probe_key", "probe value");
  e->results["env_get"] = env->get("probe_key", "?");
  kiv::ref_t<kiv::pref_manager_if> prefs = app->get_preferences();
  e->results["pref_missing"] = prefs->get("probe_missing", "default");
  kiv::string_list_t* list = app->get_personality()->get_list("probe_list");
  list->push_back("b");
  list->push_front("a");
  // The list is fetched again to show that the edits went through the pointer. From an empty list
  // this gives "a,b,"; a second run on the same list gives "a,a,b,b,".
  e->results["list"] = text_of(*app->get_personality()->get_list("probe_list"));
  kiv::ref_t<kiv::pref_item_map_if> section = prefs->get_map("probe_section");
  // "z" goes in before "y", so "section_keys" tells insertion order ("z,y,") from sorted order
  // ("y,z,").
  section->set("z", "1");
  section->set("y", "2");
  e->results["section_keys"] = text_of(section->get_keys());
  e->results["section_get"] = section->get("y", "?") + section->get("x", "-");
  kiv::ref_t<kiv::pref_item_map_if> root = env->get_root_map();
  e->results["root_get"] = root->get("probe_key", "?");
  prefs->save();
  e->results["child_window"] = app->find_child_window(e->get_odb3_instance()) ? "found" : "null";
  doc::viewer_t* viewer = app->find_viewer(e->get_odb3_instance());
  e->results["viewer_hwnd"] = kiv::viewer_window(viewer) ? "set" : "null";
  e->result = true;
}

// kill_timer from inside its own tick: the application's environment item "probe_timer" names it.
void kill_own_timer(kiv::event_if* e) {
  kiv::ref_t<kiv::application_if> app = e->get_application();
  // The handler goes on after killing its timer, and the line printed next shows that it got that
  // far.
  app->kill_timer(std::stoi(app->get_environment()->get("probe_timer", "-1")));
  app->print_line("tick");
}

// The timer is left running. kill_own_timer can stop it only once the id has been stored as
// "probe_timer", which is not done here.
void start_timer(kiv::event_if* e) {
  e->results["timer"] = std::to_string(e->get_application()->set_timer(e->environment["tick"], 10));
  e->result = true;
}

// The window slots on environment "window".
void window_slots(kiv::event_if* e) {
  kiv::ref_t<kiv::window_if> w = e->get_application()->get_window(e->environment["window"]);
  w->configure(e->environment["configure"]);
  // The argument text mixes plain pairs with an item that has no colon and one that has two.
  w->execute_command("Run", e->environment["command"], "a:1;b;c:2:3;d:4");
  const std::int32_t kept = w->add_command("Kept", e->environment["command"], "which:kept;");
  const std::int32_t gone = w->add_command("Gone", e->environment["command"], "which:gone;");
  const int first = w->remove_command(gone);
  // The same id is removed twice; answers of 1 and then 0 would read "10".
  const int second = w->remove_command(gone);
  e->results["removed"] = std::to_string(first) + std::to_string(second);
  e->results["sent"] = std::to_string(w->send_command(kept));
  e->results["posted"] = std::to_string(w->post_command(kept));
  e->results["kept"] = std::to_string(kept);
  e->results["gone"] = std::to_string(gone);
  e->result = true;
}

namespace {

// Shared by the GUI thread and the worker thread. Once the thread runs, it alone touches the
// window reference and the report until it is joined.
struct worker_t {
  kiv::ref_t<kiv::window_if> window;
  std::int32_t id = 0;
  std::thread thread;
  std::atomic<bool> done{false};
  std::string report;
};
std::unique_ptr<worker_t> worker;

}  // namespace

// Adds a command on the GUI thread, then a thread of the plug-in sends it and posts it; with
// "release" the thread also drops the last reference to the window object.
void worker_start(kiv::event_if* e) {
  // A previous worker must have gone through worker_finish, because destroying a std::thread that
  // is still joinable ends the process.
  worker = std::make_unique<worker_t>();
  worker->window = e->get_application()->get_window(e->environment["window"]);
  worker->id = worker->window->add_command("Worker", e->environment["command"], "from:worker;");
  // Read before the thread starts and captured by value, so the thread never touches the event,
  // which it may outlive.
  const bool release = e->environment["release"] == "yes";
  worker->thread = std::thread([w = worker.get(), release] {
    kiv::window_if* window = w->window.get();
    const LRESULT sent = window->send_command(w->id);
    const BOOL posted = window->post_command(w->id);
    w->report = std::to_string(sent) + "," + std::to_string(posted);
    if (release) w->window = kiv::ref_t<kiv::window_if>();
    // Set last, so whoever sees it true also finds the report written and the reference dropped.
    w->done = true;
  });
  e->results["id"] = std::to_string(worker->id);
  e->result = true;
}

void worker_finish(kiv::event_if* e) {
  if (!worker) return;
  // Wait for worker_done first: join blocks this thread, and a send that needs this thread to
  // handle the command could then never return.
  worker->thread.join();
  e->results["report"] = worker->report;
  e->results["released"] = worker->window ? "no" : "yes";
  worker.reset();
  e->result = true;
}

// Whether the worker has sent and posted.
void worker_done(kiv::event_if* e) { e->result = worker && worker->done; }

}  // namespace probe
