/*
 * Shows a progress window on a thread of its own while the calling thread goes on working. The
 * caller's side stores text, fraction and animation path under a lock and posts a message that
 * carries no data; the window thread then takes the lock and copies the newest value into its
 * control. Closing works through a flag as well as messages, so a request is seen at whatever
 * stage of start-up it arrives. The object that users hold disables the owner window for its
 * lifetime, and cancelling is a flag the caller has to poll.
 */
#include "ox/progress_window.h"

#include "ox/console.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "plat/keyboard_nav.h"
#include "plat/kernel.h"
#include "plat/window.h"

namespace ox {

namespace {

constexpr const char* class_name = "ox_progress_window_class";
constexpr DWORD ready_timeout_ms = 5000;

// Room the animation takes to the left of the details while it is shown.
constexpr int animation_width = 80;

// For a child window the menu parameter of CreateWindowExA carries the control identifier, which
// comes back in the low word of WM_COMMAND's wparam.
HMENU id_menu(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

}  // namespace

// ---- implementation, caller side

progress_imp_t::progress_imp_t(std::string title, bool details_shown, HWND owner)
    : ready_(proc::create_event(false, false)),
      title_(std::move(title)),
      details_shown_(details_shown),
      owner_(owner ? owner : GetFocus()) {}

// The close request goes first so that the message loop can end; the thread uses this object's
// members until then.
progress_imp_t::~progress_imp_t() {
  request_close();
  stop_for_destruction();
}

// Does nothing while there is no window, either before it is created or after WM_NCDESTROY has
// cleared the handle. Posting instead of sending keeps the caller from waiting for the window
// thread.
void progress_imp_t::post(UINT message) {
  if (HWND w = window_.load()) PostMessageA(w, message, 0, 0);
}

// A backspace removes the last character of the whole text, including one from an earlier call,
// and is dropped when the text is empty. Appending "ab\bc" to "x" gives "xac".
void progress_imp_t::append_text(const std::string& text) {
  {
    std::lock_guard guard(lock_);
    for (char c : text) {
      if (c == '\b') {
        if (!text_.empty()) text_.pop_back();
      } else {
        text_ += c;
      }
    }
  }
  post(progress_msg_details);
}

// Replaces the text as it stands, without treating backspaces specially. An unchanged text posts
// nothing, which spares the details box a refill and a jump to its end.
void progress_imp_t::set_text(const std::string& text) {
  std::lock_guard guard(lock_);
  if (text == text_) return;
  text_ = text;
  post(progress_msg_details);
}

// The value is a fraction in spite of the name: 0.25 puts the bar at 250 of its 1000 steps.
void progress_imp_t::set_percent(double fraction) {
  std::lock_guard guard(lock_);
  if (fraction == fraction_) return;
  fraction_ = fraction;
  post(progress_msg_fraction);
}

// An empty path hides the animation and gives its room back to the details.
void progress_imp_t::set_animation(const std::string& path) {
  std::lock_guard guard(lock_);
  if (path == animation_path_) return;
  animation_path_ = path;
  post(progress_msg_animation);
}

void progress_imp_t::enable_cancel(bool enabled) {
  post(enabled ? progress_msg_enable_cancel : progress_msg_disable_cancel);
}

std::string progress_imp_t::text() const {
  std::lock_guard guard(lock_);
  return text_;
}

double progress_imp_t::fraction() const {
  std::lock_guard guard(lock_);
  return fraction_;
}

// Waits in slices of 10 ms, so a 5000 ms limit means up to 500 rounds. Returns false if the window
// thread has not reported by then.
bool progress_imp_t::wait_ready(DWORD milliseconds) {
  // Messages the window thread sends to the caller's windows while it comes up (activation
  // moving away from the owner) are answered meanwhile; otherwise both would wait.
  const DWORD step = 10;
  for (DWORD waited = 0; waited < milliseconds; waited += step) {
    if (ready_.wait(step)) return true;
    MSG msg{};
    // Peeking is what delivers messages sent from other threads. PM_NOREMOVE leaves posted
    // messages in the queue for the caller's own loop.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  return ready_.wait(0);
}

// Takes the same lock that run() holds while it creates the window. The request therefore comes
// either before creation, where run() sees closing_, or after it, where window and thread can be
// posted to.
void progress_imp_t::request_close() {
  std::lock_guard guard(lock_);
  closing_ = true;
  if (HWND w = window_.load()) PostMessageA(w, progress_msg_destroy, 0, 0);
  // Ends the loop also when the window never came up.
  if (DWORD id = thread_id_.load()) PostThreadMessageA(id, progress_msg_destroy, 0, 0);
}

// ---- window thread

void progress_imp_t::run() {
  // An exception that left a thread function would end the process, so both handlers stop it here.
  try {
    // Stored before the lock is taken below, so that a close request which arrives later finds a
    // thread to post to.
    thread_id_ = GetCurrentThreadId();
    HINSTANCE instance = nullptr;
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A registered class outlives its windows, so a later progress window finds it and skips the
    // registration.
    if (!GetClassInfoExA(instance, class_name, &existing)) {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &progress_imp_t::window_proc;
      wc.hInstance = instance;
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
      wc.lpszClassName = class_name;
      RegisterClassExA(&wc);
    }
    bool closed_early = false;
    {
      // A close asked for before this point found no thread to post to; it is seen here.
      std::lock_guard guard(lock_);
      closed_early = closing_;
      if (!closed_early) {
        // WM_NCCREATE and WM_CREATE are handled inside this call, so the controls exist when it
        // returns. The last argument is how window_proc receives the object.
        CreateWindowExA(0, class_name, title_.c_str(), WS_POPUP | WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
      }
    }
    // Signalled after an early close too, so that the waiting constructor is not held up.
    ready_.set();
    MSG msg{};
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (!closed_early && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // A thread message has no window, so DispatchMessageA would have nowhere to deliver it and
      // it must be handled here.
      if (!msg.hwnd && msg.message == progress_msg_destroy) {
        if (HWND w = window_.load()) DestroyWindow(w);
        break;
      }
      HWND w = window_.load();
      // Provides Tab and default-button keys as in a dialog. A message it has handled must not be
      // dispatched again.
      if (w && IsDialogMessageA(w, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  } catch (const std::exception& e) {
    ox::console << "progress window: " << e.what() << std::endl;
  } catch (...) {
  }
  // A window left over (the loop ended by a thread message) goes with its thread.
  if (HWND w = window_.exchange(nullptr); w && IsWindow(w)) DestroyWindow(w);
  // Covers an exception thrown before the first signal, which would otherwise make the constructor
  // wait for its full timeout.
  try {
    ready_.set();
  } catch (...) {
  }
}

// The object's pointer arrives with WM_NCCREATE and is kept in the window's user data for later
// messages. Messages that come before it, such as WM_GETMINMAXINFO, find no object and get default
// handling.
LRESULT progress_imp_t::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  progress_imp_t* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<progress_imp_t*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    // Set here and not from CreateWindowExA's result, because layout() already needs the handle
    // during WM_CREATE.
    self->window_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<progress_imp_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcA(hwnd, message, wparam, lparam);
  return self->on_message(hwnd, message, wparam, lparam);
}

// Runs while run() holds the lock, which is why text_ and animation_path_ are read here without
// taking it. Controls are created with zero size, and layout() places the buttons, bar and details
// box afterwards.
void progress_imp_t::on_create(HWND hwnd) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
  InitCommonControlsEx(&icc);
  // BUTTON and EDIT are made here by class name, before any dialog may have registered them.
  plat::controls::register_classes();
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  const bool shown = details_shown_;
  const DWORD button_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
  details_button_ = CreateWindowExA(0, "BUTTON", shown ? "Hide Details" : "Show Details", button_style, 0, 0,
                                    0, 0, hwnd, id_menu(progress_id_details_button), nullptr, nullptr);
  cancel_ = CreateWindowExA(0, "BUTTON", "Cancel", button_style, 0, 0, 0, 0, hwnd, id_menu(progress_id_cancel),
                            nullptr, nullptr);
  // Cancel stays grey until the caller asks for it through enable_cancel.
  if (cancel_) EnableWindow(cancel_, FALSE);
  bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd, id_menu(progress_id_bar),
                         nullptr, nullptr);
  if (bar_) SendMessageA(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
  animation_ = CreateWindowExA(0, ANIMATE_CLASSA, "",
                               WS_CHILD | WS_CLIPSIBLINGS | ACS_CENTER | ACS_TRANSPARENT | ACS_AUTOPLAY | ACS_TIMER,
                               0, 0, 0, 0, hwnd, id_menu(progress_id_animation), nullptr, nullptr);
  animation_visible_ = !animation_path_.empty();
  animation_offset_ = 0;
  if (animation_ && animation_visible_) {
    ShowWindow(animation_, SW_SHOW);
    SendMessageA(animation_, ACM_OPENA, 0, reinterpret_cast<LPARAM>(animation_path_.c_str()));
  }
  details_box_ = CreateWindowExA(
      0, "EDIT", text_.c_str(),
      WS_CHILD | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY |
          (shown ? WS_VISIBLE : 0),
      0, 0, 0, 0, hwnd, id_menu(progress_id_details), nullptr, nullptr);
  for (HWND control : {details_button_, cancel_, bar_, details_box_})
    if (control) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // Must follow the creation of the controls and come before the centring below, which measures
  // the final window size.
  layout();

  RECT window{};
  GetWindowRect(hwnd, &window);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // Centres the window in the work area of the owner's monitor. With a work area from 0 to 1920
  // and a window 426 wide, x is (1920 - 426) / 2 = 747.
  if (GetMonitorInfoA(MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &info)) {
    const RECT& work = info.rcWork;
    const int x = work.left + ((work.right - work.left) - (window.right - window.left)) / 2;
    const int y = work.top + ((work.bottom - work.top) - (window.bottom - window.top)) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  } else {
    ShowWindow(hwnd, SW_SHOW);
  }
}

// Places the controls for the current details state and resizes the window around them. With
// details the bar is at y 170 and the buttons at 205 to 230 in a client height of 240; without
// them the bar is at 10 and the buttons at 45 to 70 in a height of 80.
void progress_imp_t::layout() {
  HWND hwnd = window_.load();
  const bool shown = details_shown_;
  int y = 10;
  if (details_box_) {
    // The box gives up width by as much as it moves, so its right edge stays at 410: with an
    // offset of 80 it starts at 90 and is 320 wide.
    const int offset = animation_visible_ ? animation_offset_ : 0;
    MoveWindow(details_box_, 10 + offset, 10, 400 - offset, 150, TRUE);
    ShowWindow(details_box_, shown ? SW_SHOW : SW_HIDE);
  }
  if (shown) y = 170;
  if (bar_) MoveWindow(bar_, 10, y, 400, 25, TRUE);
  if (details_button_) MoveWindow(details_button_, 200, y + 35, 100, 25, TRUE);
  if (cancel_) MoveWindow(cancel_, 310, y + 35, 100, 25, TRUE);
  RECT r{0, 0, 420, shown ? 240 : 80};
  // Turns the client size into a window size. The styles must match those passed to
  // CreateWindowExA, or the frame would be reckoned wrongly.
  AdjustWindowRect(&r, WS_POPUP | WS_CAPTION, FALSE);
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

LRESULT progress_imp_t::on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_create(hwnd);
      return 0;
    case WM_COMMAND:
      // By identifier: the two buttons are told apart even where a control could not be made.
      if (LOWORD(wparam) == progress_id_cancel) {
        // Only records the wish; the window stays open until the caller notices and closes it.
        canceled_ = true;
      } else if (LOWORD(wparam) == progress_id_details_button) {
        const bool shown = !details_shown_;
        if (details_button_) SetWindowTextA(details_button_, shown ? "Hide Details" : "Show Details");
        // Has to be stored before layout(), which reads it to choose the positions.
        details_shown_ = shown;
        layout();
      }
      return 0;
    case progress_msg_fraction:
      if (bar_) {
        std::lock_guard guard(lock_);
        SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(fraction_ * 1000)), 0);
      }
      return 0;
    case progress_msg_details:
      if (details_box_) {
        std::lock_guard guard(lock_);
        SetWindowTextA(details_box_, text_.c_str());
        // Setting the text scrolls an edit control back to its start, so the newest lines are
        // brought into view again.
        SendMessageA(details_box_, WM_VSCROLL, SB_BOTTOM, 0);
      }
      return 0;
    case progress_msg_animation:
      if (animation_) {
        std::lock_guard guard(lock_);
        const bool want = !animation_path_.empty();
        if (want) SendMessageA(animation_, ACM_OPENA, 0, reinterpret_cast<LPARAM>(animation_path_.c_str()));
        // Moving from one animation to another needs no new layout; only appearing or disappearing
        // does. The animation covers x 10 to 85, which leaves 5 pixels before the details at 90.
        if (want != animation_visible_) {
          animation_visible_ = want;
          animation_offset_ = want ? animation_width : 0;
          if (want) MoveWindow(animation_, 10, 10, animation_width - 5, 150, TRUE);
          ShowWindow(animation_, want ? SW_SHOW : SW_HIDE);
          layout();
        }
      }
      return 0;
    case progress_msg_enable_cancel:
    case progress_msg_disable_cancel:
      if (cancel_) EnableWindow(cancel_, message == progress_msg_enable_cancel);
      return 0;
    case progress_msg_destroy:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Makes GetMessageA in run() return 0, which ends the window thread's loop.
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // The handle is invalid after this message, so later posts must find no window.
      window_ = nullptr;
      return DefWindowProcA(hwnd, message, wparam, lparam);
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// ---- the window as its users see it

progress_t::progress_t(const std::string& title, bool details_shown, HWND owner)
    : imp_(std::make_unique<progress_imp_t>(title, details_shown, owner)) {
  imp_->start();
  // The result is not checked: if the window is not up after the timeout, the caller carries on
  // without it.
  imp_->wait_ready(ready_timeout_ms);
  if (HWND o = imp_->owner()) {
    // Remembered so that an owner which something else had already disabled is not enabled by the
    // destructor.
    owner_was_disabled_ = !IsWindowEnabled(o);
    EnableWindow(o, FALSE);
  }
}

// The owner is enabled and brought forward before the window goes. If it were still disabled then,
// Windows would activate some other window instead.
progress_t::~progress_t() {
  if (HWND o = imp_->owner()) {
    if (!owner_was_disabled_) EnableWindow(o, TRUE);
    SetForegroundWindow(o);
  }
  imp_.reset();  // closes the window, ends its thread and waits for it
}

namespace {

// Takes only paint messages, so the caller's windows stay drawn while its input remains queued and
// cannot start new work in the middle of the running task.
void dispatch_paints() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace

bool progress_t::is_canceled(bool pump) {
  if (pump) dispatch_paints();
  return imp_->canceled();
}

// Polls every 100 ms until the window thread has ended and repaints the caller's windows
// meanwhile. The owner stays disabled until the destructor runs.
void progress_t::close_and_wait() {
  imp_->request_close();
  while (imp_->running()) {
    dispatch_paints();
    Sleep(100);
  }
}

}  // namespace ox
