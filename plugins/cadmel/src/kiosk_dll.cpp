#include "quorin/vexa_kiosk_dll.h"

#include "ox/console.h"
#include "odb3/instance.h"
#include "odb3/value.h"
#include "plat/window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

namespace quorin {

namespace {

// One write per line: the receive thread logs too, and the console keeps only each single write
// whole, so a line written in two pieces could be split by the other thread's line.
void log(const std::string& line) { ox::console << (line + '\n') << std::flush; }

}  // namespace

VexaKioskDll::VexaKioskDll() = default;

VexaKioskDll::~VexaKioskDll() {
  try {
    stop();
  } catch (...) {
    // unloading cannot report
  }
  std::lock_guard<std::mutex> guard(window_lock_);
  main_frame_ = {};
}

VexaKioskDll& VexaKioskDll::instance() {
  static VexaKioskDll dll;
  return dll;
}

void VexaKioskDll::OnStartup(kiv::event_if* event) {
  log("VKiosk Startup");
  event->environment["tool"] = "gesture";
  event->execute("@DLL:base.dll:switch_tool");
  kiv::ref_t<kiv::window_if> window = event->get_application()->get_window("main_frame");
  const std::int32_t change_id =
      window->add_command("On Project Change", "app_script", "execute:@DLL:cadmel.dll:on_project_change;");
  const std::int32_t ping_id = window->add_command("On Ping", "app_script", "execute:@DLL:cadmel.dll:on_ping;");
  kiv::ref_t<kiv::window_if> previous;
  {
    std::lock_guard<std::mutex> guard(window_lock_);
    previous = std::move(main_frame_);
    main_frame_ = window;
    project_change_id_ = change_id;
    ping_id_ = ping_id;
    // Commands posted to the earlier window go with its ids.
    load_pending_ = false;
    ping_pending_ = false;
  }
  previous = {};  // its release unregisters its commands
  start_receiving();
}

void VexaKioskDll::OnShutdown() {
  stop();
  kiv::ref_t<kiv::window_if> previous;
  {
    std::lock_guard<std::mutex> guard(window_lock_);
    previous = std::move(main_frame_);
  }
}

void VexaKioskDll::post_once(std::int32_t VexaKioskDll::*id, std::atomic<bool>& pending) {
  std::lock_guard<std::mutex> guard(window_lock_);
  if (!main_frame_ || pending.exchange(true)) return;
  if (!main_frame_->post_command(this->*id)) pending = false;
}

void VexaKioskDll::on_load_message(const std::string& project_name) {
  project_name_buffer_t name{};
  std::memcpy(name.data(), project_name.data(), std::min(project_name.size(), name.size()));
  project_names_.write(name);
  post_once(&VexaKioskDll::project_change_id_, load_pending_);
}

void VexaKioskDll::on_ping_message() { post_once(&VexaKioskDll::ping_id_, ping_pending_); }

std::string VexaKioskDll::read_project_name() {
  const project_name_buffer_t name = project_names_.read();
  return std::string(name.data(), ::strnlen(name.data(), name.size()));
}

void VexaKioskDll::OnProjectChange(kiv::event_if* event) {
  log("OnProjectChange function called");
  load_pending_ = false;  // a name written from now on posts again
  try {
    event->environment["project_change_string"] = read_project_name();
    event->execute("@DLL:kiosk.dll:on_project_change");
    open_devices(event);
  } catch (const std::exception& e) {
    // the receive thread goes on serving the wall panel
    log(std::string("OnProjectChange failed: ") + e.what());
  }
}

void VexaKioskDll::OnPing(kiv::event_if* event) {
  ping_pending_ = false;
  open_devices(event);
}

void VexaKioskDll::open_devices(kiv::event_if* event) {
  log("OpenMobileDevices called");
  vexa_kiosk::open_device_windows(event, "oxcman mobile_display");
  vexa_kiosk::open_device_windows(event, "oxcman tessin");
}

namespace vexa_kiosk {

namespace {

// The page that holds an instance: itself or the first ancestor along "parent" that is a
// "device_page_base"; null when the chain ends first (or loops).
odb3::instance_t* holding_page(odb3::instance_t* instance) {
  for (int depth = 0; instance && depth < 4096; ++depth) {
    if (instance->instance_class && instance->is_kind_of("device_page_base")) return instance;
    if (!instance->instance_class || !instance->has_member("parent")) return nullptr;
    const odb3::value_t parent = instance->get("parent");
    if (parent.type != odb3::type_instance) return nullptr;
    instance = parent.get_instance();
  }
  return nullptr;
}

// A point of a mouse message holds 16-bit signed coordinates: farther ones go to the edge.
std::int32_t click_coordinate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

void open_device_windows(kiv::event_if* event, const std::string& dtid) {
  kiv::ref_t<kiv::context_if> context = event->get_context();
  if (!context) return;
  kiv::ref_t<kiv::application_if> application = event->get_application();
  for (const kiv::instance_ref_t& device : context->find_equal_to_string("device", "dtid", dtid)) {
    const std::int32_t left = device->get_int("rc_add_left");
    const std::int32_t top = device->get_int("rc_add_top");
    const std::int32_t right = device->get_int("rc_add_right");
    const std::int32_t x = click_coordinate((std::int64_t{left} + right) / 2);
    const std::int32_t y = click_coordinate(std::int64_t{top} + 1);
    odb3::instance_t* page = holding_page(device->get_odb3_pointer());
    if (!page) continue;
    const HWND viewer = kiv::viewer_window(application->find_viewer(page));
    if (!viewer || device->get_int("child_window_open") != 0) continue;
    SetFocus(viewer);
    SendMessageA(viewer, WM_LBUTTONDBLCLK, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
}

}  // namespace vexa_kiosk
}  // namespace quorin
