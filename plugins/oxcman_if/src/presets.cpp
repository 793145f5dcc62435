/*
 * Runs a save, load or compare of presets over the link's threads and shows its progress in a
 * modal window. run_preset_command posts the request into each thread's preset record, then waits
 * in the window, whose timer has preset_progress turn the records into text. The window asks to be
 * closed once no thread is left at result 0, and outcome then folds the results into
 * event->result. The records are accessed under each thread's preset lock; preset_running keeps a
 * second command out, and disconnect_deferred holds a link loss back until the window has gone.
 */
#include "oxcman/presets.h"

#include "oxcman/link.h"
#include "oxcman/plugin_state.h"

#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/window.h"
#include "plugin/registry.h"

namespace oxcman {

namespace {

using lock_t = ox::pproc::named_critical_section_t::lock_t;

const preset_window_creator_t creator;

int spinner_counter = 0;  // GUI thread

std::string count_line(int count, const char* what) {
  return (count == 1 ? std::string("1 unit ") : std::to_string(count) + " units ") + what;
}

// True when the command's outcome counts as success.
bool outcome(int operation) {
  bool any_different = false;
  bool operation5_everywhere = true;
  bool all_succeeded = true;
  for (auto& thread : link_state().threads) {
    lock_t lock(thread->preset_lock());
    fun::oxcman_if_thread_t::preset_t& p = thread->preset();
    // Saved or loaded only when the server said so: a 3 is a failure too.
    all_succeeded = all_succeeded && p.result == 1;
    any_different = any_different || p.result == 2 || p.result == 3 || (p.result == 0 && p.updated);
    operation5_everywhere = operation5_everywhere && p.operation5_allowed;
    p.updated = false;
  }
  // A save or load needs result 1 from every thread, so one still at 0 after a cancel fails it. A
  // compare is true when some thread differs and none has lost operation5_allowed: results 1 and 2
  // give true, 1 and 1 give false.
  return operation == 3 ? any_different && operation5_everywhere : all_succeeded;
}

void preset_menu_init(kiv::event_if* event) {
  // The same two conditions guard run_preset_command, so an enabled entry is one that would start.
  event->enabled = plugin_state().link_up && !link_state().preset_running;
  event->checked = false;
}

void preset_save_default(kiv::event_if* event) { run_preset_command(event, 2, save_texts); }
void preset_load_default(kiv::event_if* event) { run_preset_command(event, 1, load_texts); }
void preset_compare_default(kiv::event_if* event) { run_preset_command(event, 3, compare_texts); }

}  // namespace

bool preset_progress(std::string& text, const preset_texts_t& texts) {
  int in_progress = 0, not_responding = 0, success = 0, failure = 0;
  bool open = false;
  for (auto& thread : link_state().threads) {
    lock_t lock(thread->preset_lock());
    fun::oxcman_if_thread_t::preset_t& p = thread->preset();
    // Reading the flag also clears it: a thread still at 0 must set it again before the next tick,
    // or it is shown as not responding.
    const bool updated = p.updated;
    p.updated = false;
    switch (p.result) {
      case 0:
        ++(updated ? in_progress : not_responding);
        open = true;
        break;
      case 1: ++success; break;
      case 2:
      case 3: ++failure; break;
      default: break;
    }
  }
  text.clear();
  if (in_progress) {
    // Stepped before use and kept from one window to the next; the modulo holds it within the four
    // spinner characters.
    spinner_counter = (spinner_counter + 1) % 4;
    text += count_line(in_progress, texts.in_progress) + " " + "|/-\\"[spinner_counter] + "\n";
  }
  if (not_responding) text += count_line(not_responding, texts.no_progress) + "\n";
  if (success) text += count_line(success, texts.success) + "\n";
  if (failure) text += count_line(failure, texts.failure) + "\n";
  return open;
}

void run_preset_window(kiv::event_if* event, const std::string& caption, progress_function_t progress) {
  HWND owner = nullptr;
  if (kiv::ref_t<kiv::application_if> app = event->get_application())
    if (kiv::ref_t<kiv::window_if> frame = app->get_window("main_frame")) owner = frame->hwnd;
  // The window gets the address of this call's own parameter, so it must not use it once run_modal
  // has returned.
  lwin::run_modal(WS_EX_DLGMODALFRAME, preset_window_class, caption.c_str(),
                  WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION, 0, 0, 300, 120, owner, nullptr,
                  lwin::get_instance(), &progress, nullptr);
}

void run_preset_command(kiv::event_if* event, int operation, const preset_texts_t& texts) {
  link_state_t& link = link_state();
  if (!plugin_state().link_up || link.preset_running) return;
  link.preset_running = true;
  bool result = false;
  try {
    for (auto& thread : link.threads) {
      lock_t lock(thread->preset_lock());
      fun::oxcman_if_thread_t::preset_t& p = thread->preset();
      p.result = 0;
      p.handle = 0;
      p.request = operation;
      // Set here so that the first tick counts the thread as in progress and not as unresponsive.
      p.updated = true;
      if (operation == 3) p.operation5_allowed = p.operation4_allowed = true;
    }
    run_preset_window(event, texts.caption, [&texts](std::string& text) { return preset_progress(text, texts); });
    result = outcome(operation);
  } catch (...) {
    // Left set, this flag would make later commands return at once and keep the menu entries
    // disabled.
    link.preset_running = false;
    link.disconnect_deferred = false;
    throw;
  }
  link.preset_running = false;
  if (link.disconnect_deferred) {
    // The link went down while the window was open: nothing was confirmed.
    link.disconnect_deferred = false;
    result = false;
    disconnect_all(event);
  }
  // Written after disconnect_all, so the event ends up with the command's own outcome.
  event->result = result;
}

preset_window_t::preset_window_t(HWND hwnd) : lwin::window_t(hwnd, true) {}

preset_window_t::~preset_window_t() {
  // Cleared only while it still names this window, so another window's handle is left alone.
  if (link_state().preset_window == hwnd_) link_state().preset_window = nullptr;
}

LRESULT preset_window_t::on_create(CREATESTRUCTA* create) {
  plat::controls::register_classes();
  progress_ = static_cast<progress_function_t*>(create->lpCreateParams);
  link_state().preset_window = hwnd_;
  cancel_ = CreateWindowExA(0, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, hwnd_, nullptr,
                            lwin::get_instance(), nullptr);
  text_ = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_, nullptr, lwin::get_instance(),
                          nullptr);
  const WPARAM font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageA(cancel_, WM_SETFONT, font, FALSE);
  SendMessageA(text_, WM_SETFONT, font, FALSE);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The children were created with zero size, so they are laid out here before the first text is
  // set.
  on_size(0, POINT{client.right - client.left, client.bottom - client.top});
  SetFocus(cancel_);
  SetTimer(hwnd_, timer_id, timer_ms, nullptr);
  // Shows the first counts without waiting for timer_ms; progress_ and text_ must be set by now.
  on_message(WM_TIMER, timer_id, 0);
  return 0;
}

LRESULT preset_window_t::on_size(WPARAM, POINT size) {
  constexpr int margin = 4, button_width = 80, button_height = 30;
  // A client area of 290 by 90 gives a text of 282 by 48 at (4, 4) and the button at (206, 56),
  // with 4 pixels left between and around them.
  if (text_) MoveWindow(text_, margin, margin, size.x - 2 * margin, size.y - button_height - 3 * margin, TRUE);
  if (cancel_)
    MoveWindow(cancel_, size.x - button_width - margin, size.y - button_height - margin, button_width, button_height,
               TRUE);
  return 0;
}

LRESULT preset_window_t::on_command(UINT, UINT, HWND control) {
  // Cancel closes the window but does not withdraw the requests already posted to the threads.
  if (control && control == cancel_) lwin::request_close(hwnd_);
  return 0;
}

LRESULT preset_window_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    if (progress_) {
      // The final counts are shown too, for the moment before the window goes.
      std::string text;
      const bool stay = (*progress_)(text);
      SetWindowTextA(text_, text.c_str());
      if (!stay) lwin::request_close(hwnd_);
    }
    return 0;
  }
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}

PLUGIN_EVENT("preset_save_default", preset_save_default);
PLUGIN_EVENT("preset_save_default_init", preset_menu_init);
PLUGIN_EVENT("preset_load_default", preset_load_default);
PLUGIN_EVENT("preset_load_default_init", preset_menu_init);
PLUGIN_EVENT("preset_compare_default", preset_compare_default);

}  // namespace oxcman
