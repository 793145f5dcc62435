// Another process for the library's tests, linked with varnu_core and nothing else.
//   peer registrations            prints the factory classes and commands this program has
//   peer instance <prefs> <class> runs like another instance: loads the preferences, shows a
//                                 frame of that window class and one of another class, prints
//                                 "ready", and on "PRIVATE_PREFS_CHANGED" reloads, prints
//                                 "reloaded <item color> other=<messages to the other frame>"
//                                 and ends; after 10 s it prints "timeout" and ends with 2.
//   peer save <prefs> <layout> <color>  another instance that saves: loads the preferences, builds
//                                 the layout, sets "color" and saves, which tells the other
//                                 instances' main frames; prints "saved".
//   peer saver <prefs> <layout> <lock ms>  an instance that saves when told: loads the preferences,
//                                 builds the layout and prints "ready"; then for each line read,
//                                 sets "color" to it and saves, waiting for the preferences' mutex
//                                 at most "lock ms", and prints "saved" or "not saved: " and why;
//                                 ends when its standard input ends.
//   peer hold                     holds the preferences' mutex as a save does, prints "held", and
//                                 lets it go when its standard input ends.
//   peer switch <class> [pass]    another instance to switch to: shows an inactive frame of that
//                                 window class, prints "ready", and each time another process
//                                 brings the frame forward makes it inactive again and prints
//                                 "activated" (with "pass", the first time, then runs "next_window"
//                                 on it);
//                                 ends with 0 when the frame is closed, after 10 s with 2.
#include "app/settings.h"
#include "pref/preferences.h"
#include "cmd/command.h"
#include "cmd/item.h"
#include "tmr/timer.h"
#include "win/factory.h"
#include "win/idle.h"
#include "win/window.h"

#include "ox/exception.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int other_messages = 0;
int exit_code = 0;

class frame_t : public win::window_t {
public:
  frame_t(std::string class_name, bool main) : window_t(false), class_name_(std::move(class_name)), main_(main) {}
  const char* get_class_name() const override { return class_name_.c_str(); }
  LRESULT on_prefs_changed() override {
    if (!main_) {
      ++other_messages;
      return 0;
    }
    app::preferences.reload();
    std::printf("reloaded %s other=%d\n", app::preferences.items().get("color", "").c_str(), other_messages);
    std::fflush(stdout);
    PostQuitMessage(0);
    return 0;
  }

private:
  std::string class_name_;
  bool main_;
};

// The frame that another instance switches to; a second window takes the activation back.
class switch_frame_t : public win::window_t {
public:
  explicit switch_frame_t(std::string class_name) : window_t(false), class_name_(std::move(class_name)) {}
  const char* get_class_name() const override { return class_name_.c_str(); }
  LRESULT on_activate(unsigned state, HWND other) override {
    if (ready && LOWORD(state) != WA_INACTIVE) PostMessageA(hwnd_, WM_USER, 0, 0);
    return window_t::on_activate(state, other);
  }
  LRESULT dispatch(win::message_t& message) override {
    if (message.message == WM_USER) {
      // Said once the frame is inactive again, so that the next request activates it anew.
      SetForegroundWindow(elsewhere);
      std::printf("activated\n");
      std::fflush(stdout);
      if (pass) {
        pass = false;
        cmd::item_t item("", "next_window", {});
        app::get_command_registry().at("next_window")->execute(item, hwnd_);
      }
      return 0;
    }
    return window_t::dispatch(message);
  }
  LRESULT on_destroy() override {
    PostQuitMessage(exit_code);
    return window_t::on_destroy();
  }
  bool ready = false;
  bool pass = false;
  HWND elsewhere = nullptr;

private:
  std::string class_name_;
};

class deadline_t : public tmr::event_t {
public:
  deadline_t() : event_t(10000) {}
  void on_timer() override {
    std::printf("timeout\n");
    std::fflush(stdout);
    exit_code = 2;
    PostQuitMessage(2);
  }
};

int instance(const std::string& prefs, const std::string& class_name) {
  app::preferences.load(prefs);
  frame_t main(class_name, true);
  frame_t other("oxw::peer_other_frame", false);
  if (!main.create(nullptr, "peer", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100, nullptr) ||
      !other.create(nullptr, "peer other", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100, nullptr))
    return 3;
  deadline_t deadline;
  std::printf("ready\n");
  std::fflush(stdout);
  win::run_message_loop();
  DestroyWindow(main.hwnd());
  DestroyWindow(other.hwnd());
  return exit_code;
}

int switch_to(const std::string& class_name, bool pass) {
  switch_frame_t main(class_name);
  frame_t other("oxw::peer_other_frame", false);
  if (!main.create(nullptr, "peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 100, 100, nullptr) ||
      !other.create(nullptr, "peer other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 100, 100, nullptr))
    return 3;
  main.elsewhere = other.hwnd();
  main.pass = pass;
  SetForegroundWindow(other.hwnd());
  main.ready = true;
  deadline_t deadline;
  std::printf("ready\n");
  std::fflush(stdout);
  win::run_message_loop();
  if (IsWindow(main.hwnd())) DestroyWindow(main.hwnd());
  DestroyWindow(other.hwnd());
  return exit_code;
}

int save(const std::string& prefs, const std::string& layout, const std::string& color) {
  app::preferences.load(prefs);
  const HWND frame = win::load_windows(layout);
  if (!frame) return 3;
  app::preferences.items().set("color", color);
  app::preferences.save();
  std::printf("saved\n");
  std::fflush(stdout);
  DestroyWindow(frame);
  win::delete_condemned();
  return 0;
}

int saver(const std::string& prefs, const std::string& layout, const std::string& lock_ms) {
  app::preferences.load(prefs);
  app::personality.items().set(pref::lock_timeout_item, lock_ms);
  const HWND frame = win::load_windows(layout);
  if (!frame) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  char color[64];
  while (std::fgets(color, sizeof color, stdin)) {
    app::preferences.items().set("color", std::string(color, std::strcspn(color, "\n")));
    try {
      app::preferences.save();
      std::printf("saved\n");
    } catch (const ox::exception_t& e) {
      std::printf("not saved: %s\n", e.what());
    }
    std::fflush(stdout);
  }
  DestroyWindow(frame);
  win::delete_condemned();
  return 0;
}

int hold() {
  pref::mutex_t mutex(pref::preferences_mutex_name);
  pref::mutex_t::scoped_lock_t lock(mutex);
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "registrations") {
    for (const auto& entry : win::window_class_registry()) std::printf("class %s\n", entry.first.c_str());
    for (const auto& entry : app::get_command_registry()) std::printf("command %s\n", entry.first.c_str());
    return 0;
  }
  if (mode == "instance" && argc == 4) return instance(argv[2], argv[3]);
  if (mode == "switch" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "pass")))
    return switch_to(argv[2], argc == 4);
  if (mode == "save" && argc == 5) return save(argv[2], argv[3], argv[4]);
  if (mode == "saver" && argc == 5) return saver(argv[2], argv[3], argv[4]);
  if (mode == "hold" && argc == 2) return hold();
  std::fprintf(stderr, "usage: peer registrations | peer instance <prefs file> <window class> | peer save <prefs file> <layout> <color> | peer saver <prefs file> <layout> <lock ms> | peer hold | peer switch <window class> [pass]\n");
  return 1;
}
