// The kiosk's receive thread: serves the pipe "quorin_vexa_kiosk" one client at a time and hands
// each LOAD and PING to the derived class. DISC, an unknown code and 1200 ms of silence drop the
// client. It ends only on a stop: any failure writes one console line, waits once and starts over
// from a new pipe.
#pragma once

#include "quorin/vexa_kiosk_ipc/message.h"
#include "quorin/windows/named_pipe.h"

#include "ox/pproc/thread.h"

#include <atomic>
#include <string>

namespace quorin::vexa_kiosk_ipc {

class vexa_kiosk_ipc_named_pipe_server_t : public windows::named_pipe_server_T<vexa_kiosk_ipc_message_t> {
public:
  vexa_kiosk_ipc_named_pipe_server_t() : named_pipe_server_T("quorin_vexa_kiosk") {}
};

}  // namespace quorin::vexa_kiosk_ipc

namespace quorin::vexa_kiosk {

enum state_t { State_StartingUp, State_WaitingForClientToConnect, State_ClientConnected };

class vexa_kiosk_rx_worker_t : public ox::pproc::thread_t {
public:
  vexa_kiosk_rx_worker_t();
  ~vexa_kiosk_rx_worker_t() override;

  // Starts the thread; a thread whose body has ended is stopped and started again.
  void start_receiving();
  state_t state() const { return state_.load(); }
  // How many times the loop went back to its restart point after a failure.
  int restarts() const { return restarts_.load(); }

protected:
  void run() override;
  virtual void on_load_message(const std::string& project_name) = 0;
  virtual void on_ping_message() {}

  // The restart point: logs and State_StartingUp.
  void restart_point();
  // One pass of the state machine. A failure is logged, followed by pause_after_failure and the
  // restart point; only thread_stop_exception_t leaves.
  void step();
  // The wait before a restart: one pipe wait, ended early by a stop.
  virtual void pause_after_failure();

  vexa_kiosk_ipc::vexa_kiosk_ipc_named_pipe_server_t pipe_;
  vexa_kiosk_ipc::vexa_kiosk_ipc_message_t message_;
  windows::manual_reset_event_t* awaited_ = nullptr;

private:
  void pass();
  void read_and_act();
  void drop_client();

  std::atomic<state_t> state_{State_StartingUp};
  std::atomic<bool> ended_{false};
  std::atomic<int> restarts_{0};
};

}  // namespace quorin::vexa_kiosk
