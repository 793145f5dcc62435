// Idle actions, the deferred deletion of destroyed windows and the application's message loop.
#pragma once

namespace win {

// Work done whenever the message queue runs empty (and every few timer ticks, see tmr::). An
// action enters the idle set when constructed and leaves it when destroyed.
class idle_action_t {
public:
  idle_action_t();
  virtual ~idle_action_t();
  idle_action_t(const idle_action_t&) = delete;
  idle_action_t& operator=(const idle_action_t&) = delete;

  virtual void on_idle() {}
};

// The idle action that deletes condemned windows; one exists for the whole run.
class delete_condemned_t : public idle_action_t {
public:
  void on_idle() override;
};

// Calls every idle action in ascending address order. An action may create or destroy others
// while it runs; the walk goes on from the address of the action just called.
void run_idle_actions();

// Deletes every window object whose window is destroyed and that deletes with it.
void delete_condemned();

// GetMessage, TranslateMessage, DispatchMessage until WM_QUIT, with the idle actions whenever the
// queue runs empty; deletes the condemned windows before it returns.
void run_message_loop();

}  // namespace win
