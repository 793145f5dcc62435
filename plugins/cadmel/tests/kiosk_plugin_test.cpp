// The kiosk plug-in's handlers on the fake host: the device procedure over a test viewer, the
// project change, and cadmel.so driven end to end by the wall-panel stand-in.
#include "kiosk_fixture.h"

#include "quorin/vexa_kiosk_dll.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "plat/window.h"
#include "plugin/registry.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using fake_host::string_map_t;

// What the test viewer window received.
std::vector<std::string> viewer_input;

// LOWORD and HIWORD are unsigned, so negative client coordinates are recorded as their 16-bit
// pattern: -2 appears as 65534. The focus is noted while the click is being handled, which shows
// that it was set beforehand.
LRESULT viewer_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_LBUTTONDBLCLK)
    viewer_input.push_back("dblclk " + std::to_string(LOWORD(l)) + "," + std::to_string(HIWORD(l)) + " keys " +
                           std::to_string(w) + (GetFocus() == hwnd ? " focused" : ""));
  return DefWindowProcA(hwnd, message, w, l);
}

// A viewer as find_viewer hands it out: the window handle right after the interface pointer.
struct test_viewer_t {
  // The virtual destructor gives the object its leading virtual table pointer; without it hwnd
  // would sit at the very start and the layout would no longer match.
  virtual ~test_viewer_t() = default;
  HWND hwnd = nullptr;
};

// Each test gets its own session, host and visible viewer window. Members are built before the
// constructor body runs, so the session and host exist when the window is created, and the window
// is destroyed before they go.
class kiosk_plugin_test : public ::testing::Test {
protected:
  kiosk_plugin_test() {
    viewer_input.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = viewer_proc;
    wc.lpszClassName = "kiosk_test_viewer";
    RegisterClassA(&wc);
    viewer.hwnd = CreateWindowExA(0, "kiosk_test_viewer", "viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
  }
  ~kiosk_plugin_test() override {
    DestroyWindow(viewer.hwnd);
  }

  void add_device_schema() {
    odb3::context_t& c = host.context();
    if (c.get_class("device", false)) return;  // the schema outlives the host
    odb3::class_t* device = c.create_subclass_by_name("device", "object");
    device->add_member_string("dtid", "", 0);
    for (const char* m : {"rc_add_left", "rc_add_top", "rc_add_right", "child_window_open"})
      device->add_member_int(m, 0, 0);
    device->add_monitor(c.create_table("device"));
    c.create_subclass("device_page", c.create_subclass_by_name("device_page_base", "page_base"));
    c.create_subclass_by_name("group", "object");
  }

  // A null parent puts the instance directly under the context's root. The parent is set before
  // insert(), so the instance enters the tree in its final place.
  odb3::instance_t* make(const char* cls, odb3::instance_t* parent) {
    odb3::context_t& c = host.context();
    odb3::instance_t* i = c.create_instance(cls);
    i->set("parent", odb3::value_t(parent ? parent : c.root));
    i->insert();
    return i;
  }
  odb3::instance_t* device(const char* dtid, odb3::instance_t* parent, int left, int top, int right, int open = 0) {
    odb3::instance_t* d = make("device", parent);
    d->set("dtid", odb3::value_t(dtid));
    d->set("rc_add_left", odb3::value_t(left));
    d->set("rc_add_top", odb3::value_t(top));
    d->set("rc_add_right", odb3::value_t(right));
    d->set("child_window_open", odb3::value_t(open));
    return d;
  }
  // The cast is no real conversion: it works only as long as test_viewer_t keeps the layout that
  // the code behind the viewer pointer reads.
  void show(odb3::instance_t* page) { host.set_viewer(page, reinterpret_cast<doc::viewer_t*>(&viewer)); }

  std::string logged() const { return plat::testkit::read_file(log); }
  // Fetches a handler by its registered name and runs it on an event prepared by the host. The
  // ASSERT leaves only this function when the name is unknown; the test itself goes on.
  void call(const char* name, fun::event_t& event) {
    kiv::event_func_t f = plugin::cpp_func_registry_t::get().event_func_get(name);
    ASSERT_NE(f, nullptr) << name;
    host.prepare(event);
    f(&event);
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  // Uses kit.folder(), so it must stay declared after kit; members are initialised in the order of
  // declaration.
  std::string log = kit.folder() + "/outside.log";
  test_viewer_t viewer;
  fake_host::host_t host{kit.folder(), {CADMEL_PLUGIN_DIR, OUTSIDE_PLUGIN_DIR}};
  // Names the file that logged() reads, so the tests can check what the outside plug-in writes
  // there.
  plat::testkit::environment_t variables{{"OX_OUTSIDE_PLUGIN_LOG", log}};
};

}  // namespace

TEST_F(kiosk_plugin_test, ping_double_clicks_the_top_centre_of_closed_devices_on_shown_pages) {
  add_device_schema();
  odb3::instance_t* shown = make("device_page", nullptr);
  odb3::instance_t* hidden = make("device_page", nullptr);
  odb3::instance_t* group = make("group", shown);
  show(shown);
  // The click lands halfway between left and right and one below the top: (10 + 15) / 2 = 12 and
  // 20 + 1 = 21.
  device("oxcman mobile_display", shown, 10, 20, 15);       // x = 12, y = 21
  // (-7 + 2) / 2 is -2.5, truncated to -2, which viewer_proc records as 65534; y is 0 + 1 = 1.
  device("oxcman tessin", group, -7, 0, 2);                  // through a group; x truncates toward zero
  device("oxcman tessin", shown, 100, 100, 200, 1);          // its window is open
  device("oxcman tessin", hidden, 300, 300, 400);            // no viewer shows its page
  device("oxcman tessin", make("group", nullptr), 1, 1, 1);  // no page among its ancestors
  device("other", shown, 500, 500, 600);                     // another kind of device
  // Adding left to right, or one to the top, would overflow 32 bits here. Both coordinates are
  // expected to end at 32767, the largest signed 16-bit value.
  device("oxcman tessin", shown, INT32_MAX - 1, INT32_MAX, INT32_MAX - 1);  // no overflow: the edge

  fun::event_t event;
  call("on_ping", event);
  // Three of the seven devices are clicked, in the order they were created. The comparison is
  // exact, so one extra click on a skipped device fails it too.
  EXPECT_EQ(viewer_input, (std::vector<std::string>{"dblclk 12,21 keys 0 focused", "dblclk 65534,1 keys 0 focused",
                                                    "dblclk 32767,32767 keys 0 focused"}));
}

TEST_F(kiosk_plugin_test, an_empty_name_still_runs_the_loader_and_the_ping) {
  add_device_schema();
  kiosk_test::console_capture_t console;
  quorin::VexaKioskDll& dll = quorin::VexaKioskDll::instance();
  fun::event_t event;
  call("on_project_change", event);  // nothing received yet: the empty name still runs the loader
  EXPECT_EQ(event.environment["project_change_string"], "");
  EXPECT_NE(logged().find("kiosk on_project_change project_change_string=\n"), std::string::npos) << logged();
  EXPECT_NE(console.text().find("OnProjectChange function called\nOpenMobileDevices called\n"), std::string::npos);
  EXPECT_EQ(dll.read_project_name(), "");
}

TEST_F(kiosk_plugin_test, the_plugin_serves_a_wall_panel_end_to_end) {
  add_device_schema();
  odb3::instance_t* page = make("device_page", nullptr);
  show(page);
  device("oxcman tessin", page, 10, 20, 15);

  // Without the kiosk personality or the preference, start-up serves no pipe.
  string_map_t environment;
  host.run("@DLL:cadmel.dll:startup", environment);
  EXPECT_EQ(logged(), "");
  // With no time allowed for connecting, the client gives up at once, which makes it a quick probe
  // for whether a pipe exists.
  EXPECT_EQ(kiosk_test::run_client("--connect-ms 0 PING").get(), "cannot open pipe\n");

  app::preferences.items()["kiosk_pipe"] = "true";
  host.run("@DLL:cadmel.dll:startup", environment);
  EXPECT_EQ(logged(), "base switch_tool tool=gesture\n");

  // A flood before the GUI thread runs anything: one load with the newest name and one ping wait
  // for it, however many messages came.
  const std::string flood = kiosk_test::run_client("LOAD=alpha 300*PING 200*LOAD=beta 300*PING WAIT=300 DISC").get();
  // One LOAD of alpha and 200 of beta make 201, and two runs of 300 make 600 pings. get() returned
  // only after the client had ended, so all were sent before this thread pumps a message.
  EXPECT_EQ(kiosk_test::count(flood, "sent LOAD\n"), 201u) << flood;
  EXPECT_EQ(kiosk_test::count(flood, "sent PING\n"), 600u);
  // The plug-in's work runs only when this thread pumps its messages, so the poll has to pump each
  // round or the condition would never come true.
  ASSERT_TRUE(kiosk_test::eventually([&] { return kiosk_test::count(logged(), "kiosk on_project_change") == 1; },
                                     10000, [&] { kit.pump_until_idle(); }));
  // Pumps once more so that a second load, if one had been posted, would have run before the
  // counts below.
  kit.pump_until_idle();
  EXPECT_EQ(kiosk_test::count(logged(), "kiosk on_project_change"), 1u) << logged();
  EXPECT_EQ(kiosk_test::count(logged(), "project_change_string=beta\n"), 1u) << logged();
  EXPECT_EQ(viewer_input.size(), 2u) << "the project change's device procedure and one ping";
  // Once run, the next message posts again.
  EXPECT_EQ(kiosk_test::run_client("LOAD=gamma DISC").get(), "connected\nsent LOAD\nsent DISC\n");
  ASSERT_TRUE(kiosk_test::eventually([&] { return kiosk_test::count(logged(), "project_change_string=gamma") == 1; },
                                     10000, [&] { kit.pump_until_idle(); }));
  // The gamma load runs the device procedure as well, so its clicks are cleared before the lone
  // ping is counted.
  viewer_input.clear();

  EXPECT_EQ(kiosk_test::run_client("PING DISC").get(), "connected\nsent PING\nsent DISC\n");
  ASSERT_TRUE(kiosk_test::eventually([&] { return viewer_input.size() == 1; }, 10000, [&] { kit.pump_until_idle(); }));
  EXPECT_EQ(viewer_input.back(), "dblclk 12,21 keys 0 focused");

  const auto started = std::chrono::steady_clock::now();
  host.run("@DLL:cadmel.dll:shutdown", environment);
  // The duration is only printed, not checked; what the test requires is that the pipe is gone
  // afterwards.
  std::printf("kiosk shutdown took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
  EXPECT_EQ(kiosk_test::run_client("--connect-ms 0 PING").get(), "cannot open pipe\n");
}
