/*
 * Receives kiosk messages on a thread run as a three-state machine: create the pipe and start
 * listening, wait for a client, then read until that client is dropped. run() repeats step(),
 * which calls pass() for one wait, read or transition and turns an exception other than the stop
 * into a logged restart. Names and pings leave through on_load_message() and on_ping_message(),
 * which run on this thread and so must do their own locking for data they share.
 */
#include "quorin/vexa_kiosk/rx_worker.h"

#include "ox/console.h"

#include <exception>

namespace quorin::vexa_kiosk {

namespace {

void log(const std::string& line) { ox::console << line << std::endl; }

void log_addresses(const char* text, const void* awaited, const void* worker) {
  ox::console << text << awaited << " this is " << worker << std::endl;
}

}  // namespace

vexa_kiosk_rx_worker_t::vexa_kiosk_rx_worker_t() = default;

vexa_kiosk_rx_worker_t::~vexa_kiosk_rx_worker_t() {
  try {
    stop();
  } catch (...) {
    // the base's destructor closes the thread handle
  }
}

void vexa_kiosk_rx_worker_t::start_receiving() {
  if (running() && ended_.load()) stop();
  // Cleared before start(), because the new thread's guard sets it; clearing it afterwards could
  // erase the end of a very short run.
  ended_ = false;
  start();
}

void vexa_kiosk_rx_worker_t::run() {
  // The destructor sets ended_ on each way out of run(), an escaping exception included.
  struct ended_guard_t {
    std::atomic<bool>& ended;
    ~ended_guard_t() { ended = true; }
  } guard{ended_};
  log("Vexa-Kiosk thread functionnnn started");
  log("Vexa-Kiosk thread function started1");
  try {
    restart_point();
    for (;;) {
      check_running();
      step();
    }
  } catch (const ox::pproc::thread_stop_exception_t&) {
    try {
      pipe_.close();
    } catch (const std::exception& e) {
      log(std::string("Vexa-Kiosk thread function could not close the pipe: ") + e.what());
    }
  }
}

void vexa_kiosk_rx_worker_t::restart_point() {
  log("Vexa-Kiosk thread function started2");
  log("Vexa-Kiosk thread function started4");
  log("Vexa-Kiosk thread function started");
  awaited_ = nullptr;
  state_ = State_StartingUp;
  log("Vexa-Kiosk thread function state set to State_StartingUp");
}

void vexa_kiosk_rx_worker_t::step() {
  std::string failure;
  try {
    pass();
    return;
  } catch (const ox::pproc::thread_stop_exception_t&) {
    // The stop has to reach run(); the handlers below would turn it into a failure and start over.
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  log("Vexa-Kiosk thread function failed, restarting: " + failure);
  restarts_.fetch_add(1);
  pause_after_failure();
  restart_point();
}

void vexa_kiosk_rx_worker_t::pause_after_failure() { check_stop(static_cast<DWORD>(pipe_.wait_ms())); }

void vexa_kiosk_rx_worker_t::pass() {
  switch (state_.load()) {
    case State_StartingUp:
      log("Vexa-Kiosk thread function state is State_StartingUp");
      log("Vexa-Kiosk thread function state set to State_StartingUp");
      // After a failure the old pipe may still be open, and the name takes one instance at a time,
      // so create() would fail without this.
      pipe_.close();
      pipe_.create();
      log("Vexa-Kiosk thread function has successfully started the named pipe as a Server");
      awaited_ = &pipe_.start_listen();
      log_addresses("Begun wait for client, handle_ptr is ", awaited_, this);
      state_ = State_WaitingForClientToConnect;
      return;
    case State_WaitingForClientToConnect:
      log("Vexa-Kiosk thread function state is State_WaitingForClientToConnect");
      log_addresses("wait_until_signalled handle_ptr is ", awaited_, this);
      // A timeout changes neither state_ nor awaited_, so the next pass waits on the same pending
      // listen after run() has checked for a stop.
      if (awaited_->wait_until_signalled(pipe_.wait_ms()) == windows::waitable_operation_result_t::timed_out) {
        log("Vexa-Kiosk thread function Timed out waiting for client to connect - go around the main loop again");
        return;
      }
      pipe_.complete_listen();
      awaited_ = nullptr;
      log("Vexa-Kiosk thread function has accepted a Client connection");
      state_ = State_ClientConnected;
      read_and_act();
      return;
    case State_ClientConnected:
      read_and_act();
      return;
  }
}

void vexa_kiosk_rx_worker_t::drop_client() {
  pipe_.disconnect();
  // Listens again on the same pipe, so dropping a client is no failure and restarts_ stays as it
  // is.
  awaited_ = &pipe_.start_listen();
  state_ = State_WaitingForClientToConnect;
}

void vexa_kiosk_rx_worker_t::read_and_act() {
  if (pipe_.read_message(message_) == windows::waitable_operation_result_t::timed_out) {
    log("Vexa-Kiosk thread function received no ping in the expected timeframe");
    drop_client();
    return;
  }
  switch (message_.code) {
    case vexa_kiosk_ipc::code_disconnect:
      log("Vexa-Kiosk thread function has received a 'disconnect' message");
      drop_client();
      return;
    case vexa_kiosk_ipc::code_load: {
      const std::string name = message_.project_name();
      // Only this copy for the log has control characters replaced by '?'; the check and the
      // handler get the name as received.
      std::string shown = name;
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      log("Vexa-Kiosk thread function has received a 'project_change' message <" + shown + ">");
      log("Vexa-Kiosk thread function has received a 'project_change' message");
      if (vexa_kiosk_ipc::has_control_characters(name))
        log("Vexa-Kiosk thread function dropped a project name holding control characters");
      else
        on_load_message(name);
      return;
    }
    case vexa_kiosk_ipc::code_ping:
      on_ping_message();
      return;
    default:
      log("Vexa-Kiosk thread function has received an unknown message");
      drop_client();
      return;
  }
}

}  // namespace quorin::vexa_kiosk
