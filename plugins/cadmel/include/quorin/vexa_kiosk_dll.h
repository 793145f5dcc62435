// The kiosk plug-in's one global object: the receive thread, the two commands it posts to the
// main frame, and the project name handed from that thread to the GUI thread.
#pragma once

#include "quorin/lock_free_shared_buffer.h"
#include "quorin/vexa_kiosk/rx_worker.h"

#include "kiv/kiv.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace quorin {

class VexaKioskDll : public vexa_kiosk::vexa_kiosk_rx_worker_t {
public:
  using project_name_buffer_t = std::array<char, vexa_kiosk_ipc::message_text_size>;

  VexaKioskDll();
  ~VexaKioskDll() override;

  // The library's object.
  static VexaKioskDll& instance();

  // Handlers, GUI thread.
  void OnStartup(kiv::event_if* event);
  void OnShutdown();
  void OnProjectChange(kiv::event_if* event);
  void OnPing(kiv::event_if* event);

  // The newest name written, up to its first zero.
  std::string read_project_name();
  std::int32_t project_change_command() const { return project_change_id_; }
  std::int32_t ping_command() const { return ping_id_; }

protected:
  // Receive thread: never waits for the GUI thread.
  void on_load_message(const std::string& project_name) override;
  void on_ping_message() override;

private:
  // Posts the command unless one of its kind still waits for the GUI thread, so a flood from the
  // pipe leaves at most one load and one ping queued; the handler clears the flag as it starts.
  void post_once(std::int32_t VexaKioskDll::*id, std::atomic<bool>& pending);
  // The ping's work: the windows of the mobile-display and touch-panel devices.
  void open_devices(kiv::event_if* event);

  std::int32_t project_change_id_ = 0;
  std::int32_t ping_id_ = 0;
  std::atomic<bool> load_pending_{false};
  std::atomic<bool> ping_pending_{false};
  kiv::ref_t<kiv::window_if> main_frame_;
  // Guards the window and ids against a second "startup" while the thread posts.
  std::mutex window_lock_;
  lock_free_shared_buffer_T<project_name_buffer_t> project_names_;
};

namespace vexa_kiosk {

// Opens the windows of the devices whose "dtid" is the value (see kiosk_dll.cpp).
void open_device_windows(kiv::event_if* event, const std::string& dtid);

}  // namespace vexa_kiosk
}  // namespace quorin
