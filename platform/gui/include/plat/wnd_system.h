// The window system's own interface, beside the Win32 calls: the clock behind timers, the input
// router that presenters and the test kit feed, hooks for tracing and idle waits, the modal loop
// that dialogs, menus and message boxes run, and the backing stores of top-level windows.
#pragma once

#include "plat/window.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace plat::wnd {

// ---- clock ------------------------------------------------------------------------------------

// Milliseconds behind timers, hover tracking and the times of messages posted without an input
// device's own time (see the input router). Real by default;
// a virtual clock only moves when told to, and while it runs GetTickCount and the performance
// counter read it and Sleep moves it forward.
std::uint64_t now_ms();
void use_virtual_clock(std::uint64_t start_ms);
void use_real_clock();
bool clock_is_virtual();
// Moves the virtual clock forward and wakes every waiting queue (no-op on the real clock).
void advance_virtual_clock(std::uint64_t ms);
// The earliest due time of the calling thread's timers, if any.
std::optional<std::uint64_t> next_timer_due();

// ---- the screen ---------------------------------------------------------------------------------

// The screen's size and its work area (what panels and task bars leave free), behind
// GetSystemMetrics, SPI_GETWORKAREA and GetMonitorInfoA. A presenter sets what its display has;
// the headless screen is 1280x1024 with a 30-pixel task bar at the bottom. A work area that is
// empty or outside the screen counts as the whole screen.
void set_screen(SIZE size, const RECT& work);
void set_headless_screen();
// The rectangle moved into the work area, keeping its size where it fits there (else cut to the
// work area's): where the program places a top-level window of its own choosing, so that a user
// can see and use it on the screen at hand.
RECT fit_in_work_area(const RECT& r);

// ---- other processes ---------------------------------------------------------------------------

// Messages from other processes of the user wait in a thread's queue up to this many; more are
// dropped until the thread takes some.
inline constexpr std::size_t max_remote_posts = 1000;

// ---- input router ------------------------------------------------------------------------------

enum class mouse_button_t { left, right, middle };

// Input in screen coordinates, routed as real input is: capture, hit testing, activation on
// click, double-clicks for CS_DBLCLKS classes, hover and leave tracking, mouse-move coalescing.
// within: the top-level window a presenter's display found under the point, which wins over the
// z-order (a window manager stacks windows its own way).
// time: when the input happened on the device's clock (an X server's event time), the message
// time (GetMessageTime) of what it posts; double-clicks are told apart by it, so input routed
// late, or several events read at once, keep the pace the user gave them. 0: now, on now_ms's
// clock (the test kit's input, and events that carry no time).
void input_mouse_move(POINT screen, HWND within = nullptr, DWORD time = 0);
void input_mouse_button(mouse_button_t button, bool down, POINT screen, DWORD time = 0, HWND within = nullptr);
void input_mouse_wheel(int delta, POINT screen, DWORD time = 0, HWND within = nullptr);
// text: what a key-down types (UTF-8), as a presenter's keyboard layout or input method made it;
// TranslateMessage turns it into WM_CHAR. Without it, the US layout's character of the key and
// the shift state is typed (also when the text is empty). A character typed by no key of its own
// (composed, or a key without a virtual key) comes as VK_PACKET.
void input_key(int vk, bool down, std::optional<std::string> text = std::nullopt, DWORD time = 0);

// Keys and mouse buttons held as an input device reports them, set without a message of their
// own: the key state that GetKeyState, GetAsyncKeyState and the flags of later key and mouse
// messages read follows the device, also where a release went to another client (a window
// manager's shortcut). Only the `known` keys change; toggle states stay.
struct held_keys_t {
  std::bitset<256> known, down;
  void set(int vk, bool is_down) {
    known.set(static_cast<std::size_t>(vk & 0xFF));
    down.set(static_cast<std::size_t>(vk & 0xFF), is_down);
  }
};
void input_held(const held_keys_t& held);

// WM_CHAR and WM_SYSCHAR carry one character each, as UTF-8 (the narrow calls' text): its bytes
// packed into wParam, the first in the lowest byte, so an ASCII character is its own code.
WPARAM char_param(std::string_view utf8_character);
std::string char_text(WPARAM wparam);

// ---- hooks --------------------------------------------------------------------------------------

struct trace_event_t {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  int depth;  // 0 for a dispatched message, deeper for sends made while handling one
};
using trace_hook_t = std::function<void(const trace_event_t&)>;
// Every call of a window procedure through the system, on any thread.
void set_trace_hook(trace_hook_t hook);

// True inside a window procedure that DispatchMessageA called for a message taken from the queue
// (posted, possibly by another process); false for a message sent to it, from this thread or
// another. Code that trusts a pointer in a message checks this first.
bool current_message_posted();

// Called by GetMessage/WaitMessage on this thread when there is nothing to do; returns true when
// it made progress (posted, moved the clock...), so the queue is looked at again.
using idle_hook_t = std::function<bool()>;
void set_idle_hook(idle_hook_t hook);
// Called by GetMessage, PeekMessage and WaitMessage on this thread after its posted messages and
// before WM_QUIT, WM_PAINT and timers, as input is taken on the system's own queues: routes one
// input event that waits at its source and returns true, or returns false when none waits. A
// busy loop (timers always due, a repaint after each pass) still gets its input.
void set_input_hook(idle_hook_t hook);
// Called when this thread has waited stall_ms of real time with nothing arriving; may throw.
using stall_hook_t = std::function<void()>;
void set_stall_hook(DWORD stall_ms, stall_hook_t hook);

// ---- modal UI -------------------------------------------------------------------------------------

// What a modal piece of UI is, as the test kit matches it.
struct modal_request_t {
  std::string kind;  // "message_box", "dialog", "property_sheet", "popup_menu", "open_file"...
  HWND hwnd = nullptr;
  std::string caption;
  std::string text;
};
struct modal_answer_t {
  INT_PTR code = 0;                   // the result the modal UI returns
  std::string text;                   // a chosen path, a menu item...
  std::function<void(HWND)> action;   // run inside the loop, once the modal window is idle
};
// The answer provider: installed by the test kit. Without one, modal UI runs for real.
using answer_provider_t = std::function<std::optional<modal_answer_t>(const modal_request_t&)>;
void set_answer_provider(answer_provider_t provider);
bool answers_scripted();
// Asks the provider; nullopt when no provider is installed. A provider that finds no scripted
// answer throws, so unexpected modal UI fails a test instead of waiting.
std::optional<modal_answer_t> scripted_answer(const modal_request_t& request);

// A nested message loop for modal UI: disables the owner while it runs, re-enables it after,
// ends on end() or on WM_QUIT (which it posts again for the outer loop).
class modal_loop_t {
public:
  modal_loop_t(HWND window, HWND owner);
  ~modal_loop_t();
  modal_loop_t(const modal_loop_t&) = delete;
  modal_loop_t& operator=(const modal_loop_t&) = delete;

  // What a caller adds to the plain loop; each is optional.
  struct hooks_t {
    std::function<bool()> done;                             // ends the loop like end()
    std::function<void(const modal_answer_t&)> answer;      // takes the test kit's answer instead
    std::function<bool(MSG&)> navigate;                     // true: handled, not dispatched
  };

  // Runs until end(), `done` or WM_QUIT (posted again for the outer loop), or until the window
  // is destroyed; returns the end code (0 after WM_QUIT). With a request, the test kit's answer
  // for it is applied once the loop first runs idle: the action runs, or the loop ends with the
  // code, unless `answer` takes it.
  INT_PTR run(const std::optional<modal_request_t>& request = std::nullopt, const hooks_t& hooks = {});
  void end(INT_PTR code);
  bool ended() const { return ended_; }
  bool quit_seen() const { return quit_; }

private:
  HWND window_;
  HWND owner_;
  DWORD thread_;
  bool owner_was_enabled_ = false;
  bool ended_ = false;
  bool quit_ = false;
  INT_PTR code_ = 0;
};

// ---- where the keys go: one rule for every way back -----------------------------------------------
//
// Each top-level window keeps the control inside it that had the keys: noted as it takes them, so
// that nothing the window goes through later (a hide, a deactivation, the control's own end) loses
// it; a control destroyed hands its place to its parent inside the window (an in-place editor's
// list). A window activated gives the keys back there (DefWindowProc's WM_ACTIVATE). The program
// keeps the top-level window the user was in: the one last made active, through a deactivation
// (another program has the keys) and through its group's minimise, which hides the windows it owns
// with their focus and activation as they are and asks nothing forward. Whenever the program gets
// the keys back (keys_back), they go to a box that is up, else to the window the user chose among
// the program's windows, else to the window the user was in.

// The control inside the top-level window that last had the keyboard focus, while it could take it
// again (it is still there, shown and enabled); null otherwise.
HWND last_focus_within(HWND top_level);
// The top-level window the user was in (see above); null before any was active.
HWND user_window();
// The program gets the keys back: a window manager offered or gave one of its windows (`offered`)
// the keyboard, whatever way the user came back (a switcher, a task bar, a workspace, a restore).
// They go to the modal box that is up, else to `chosen`, a window the user chose among the
// program's (a task bar's request, a click, a window manager's switch between its windows; null
// when the user chose none), else to the window the user was in, else to `offered`: a window
// disabled by a box of its own gives them to that box, a tool window (a floater) with no control
// that had them leaves them with its owner. That window is made active, with its control that had
// them focused; unchanged when it is so already. Returns the active window then.
HWND keys_back(HWND offered, HWND chosen);

// ---- backing stores and presenting ----------------------------------------------------------------

// The backing store of a top-level window (covering its whole window rectangle), or null.
cairo_surface_t* backing_store(HWND top_level);
// The same with a reference of the caller's own (cairo_surface_destroy it), for use on another
// thread, which may replace or free the store meanwhile.
cairo_surface_t* backing_store_reference(HWND top_level);
// The screen surface behind GetDC(NULL).
cairo_surface_t* screen_surface();

// A presenter shows backing stores somewhere; the headless one (the default) shows nothing.
// Every call but make_store comes without the window system's lock held, on the thread that made
// the change. A window being shown is shown whole (window_shown); after that only what was drawn
// is presented.
class presenter_if {
public:
  virtual ~presenter_if() = default;
  virtual void window_shown(HWND top_level) = 0;
  virtual void window_hidden(HWND top_level) = 0;
  virtual void window_moved(HWND top_level) = 0;
  virtual void present(HWND top_level, const RECT& window_area) = 0;
  // What was drawn into the window's store since it was last presented, in window coordinates,
  // handed over once per paint cycle; each area by present() unless the presenter takes them
  // together.
  virtual void present_areas(HWND top_level, const std::vector<RECT>& window_areas) {
    for (const RECT& area : window_areas) present(top_level, area);
  }
  // A backing store of that size in memory the presenter shows from (an RGB24 image surface,
  // zeroed), or null for the window system's own. Called with the window system's lock held: it
  // may call nothing of the layer's nor wait for the presenter's own lock.
  virtual cairo_surface_t* make_store(int /*width*/, int /*height*/) { return nullptr; }
  // The window became the active window.
  virtual void window_activated(HWND) {}
  // Its title or its icons changed.
  virtual void window_changed(HWND) {}
  // A modal loop started (true) or ended for the window, whose owner it disables meanwhile.
  virtual void window_modal(HWND, bool) {}
  // The time of the user's latest input on the presenter's clock (an X server's), 0 when none: an
  // activation asked of another process carries it.
  virtual unsigned long user_time() { return 0; }
  // Another process asked for the top-level window to come forward, for the user's input of that
  // time (0: unknown). True when the presenter passed the request on to whoever decides which
  // window has the keyboard (a window manager), whose decision the window system follows; false
  // when the window system activates the window itself.
  virtual bool activation_asked(HWND, unsigned long /*time*/) { return false; }
  // A drag on the window's caption (edge 0) or frame (WMSZ_*) began with the left button at a
  // screen point. True when the presenter hands it to someone else (a window manager), which
  // then moves or sizes the window and reports it; false runs the layer's own loop. Should the
  // button's release still come to the layer, the layer ends the drag there itself.
  virtual bool start_move_size(HWND, int /*edge*/, POINT) { return false; }
};
void set_presenter(presenter_if* presenter);
// Uninstalls the presenter when it is the one installed; a presenter that goes calls it, so that
// windows outliving it (destroyed when their thread ends) call no freed presenter.
void forget_presenter(presenter_if* presenter);
// The presenter installed, or null; for calling it without the lock.
presenter_if* current_presenter();

// The desktop of top-level windows this process is on: the user's other processes see its windows
// there, and it sees, finds and posts to theirs there only (EnumWindows, FindWindowA, posted and
// broadcast messages, the hang probe). Each X display is one desktop, whatever name reaches it
// (":0", ":0.0", "unix:0" and "/tmp/.X11-unix/X0" are one; "host:0" is another); the empty name is
// the headless desktop, where a process starts and where the test kit puts it back at each
// session. start_presenter puts the process on its display's; a process that shows nothing but
// drives programs on a display (a test) names that display itself.
void set_desktop(const std::string& display);
// The desktop's canonical name: ":<number>" for a server of this machine, "<host>:<number>" for
// another host's, "" for the headless desktop.
std::string current_desktop();

// The program's own icons (what its executable's icon is on Windows): presenters show them for
// top-level windows that have none of their own. Null until set.
void set_program_icons(HICON big, HICON small);
HICON program_icon(bool big);

// Registers a class of the system (EDIT, BUTTON, ...): found by GetClassInfoExA without a module
// and by CreateWindowExA from any module.
ATOM register_system_class(const WNDCLASSEXA& wc);

// Destroys every window and timer, forgets registered classes of modules and drops the queues'
// contents: the state a fresh process starts with. Used between tests.
void reset_for_tests();

// MessageBeep calls so far.
unsigned beep_count();

}  // namespace plat::wnd
