// Internal state of the window system: windows, classes, per-thread queues, timers and the
// global input state. One mutex guards all of it; window procedures are always called with the
// mutex released, so they may re-enter any call.
#pragma once

#include "plat/window.h"
#include "plat/wnd_system.h"
#include "wnd_scroll_bar.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace plat::wnd {

struct queue_t;

struct class_t {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cls_extra = 0;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menu_name;
  bool global = false;
  bool system = false;
  std::vector<unsigned char> extra;
  int windows = 0;
};

// An area of a top-level window's store drawn by a thread and not presented yet (store pixels).
struct damage_t {
  DWORD tid = 0;  // the thread that drew it
  RECT area{};
  std::uint64_t since = 0;  // now_ms when the oldest part of it was drawn
};

struct window_t {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  std::shared_ptr<queue_t> queue;
  std::shared_ptr<class_t> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0;  // child id, or the menu of a top-level window
  LONG_PTR user_data = 0;
  std::vector<unsigned char> extra;
  window_t* parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  // A top-level window's place in the one z-order of all processes: when it last came to the top
  // on the machine-wide clock, negative when it was sent to the bottom (z_clock).
  std::int64_t z_stamp = 0;
  std::vector<window_t*> children;  // z-order, topmost first
  RECT rect{};    // window rectangle, in the parent's client coordinates (screen for top-levels)
  RECT client{};  // client rectangle, same coordinates as rect
  RECT normal{};  // restored rectangle of a maximised or minimised window
  std::string text;
  HICON icon_big = nullptr;  // WM_SETICON
  HICON icon_small = nullptr;
  // invalid area, in client coordinates
  bool has_update = false;
  bool erase = false;
  bool nc_dirty = false;
  bool internal_paint = false;
  RECT update{};
  scroll_t hscroll;
  scroll_t vscroll;
  bool nc_active = false;
  // Of an owned window: hidden because its owner was minimised (or hidden so), to be shown again
  // with it; shown meanwhile, it waits so.
  bool hidden_with_owner = false;
  // Of a top-level window: the window inside it that last had the keyboard focus (or, that one
  // destroyed, its parent).
  HWND last_focus = nullptr;
  bool destroying = false;
  bool dead = false;
  cairo_surface_t* store = nullptr;  // top-level backing store, the whole window rectangle
  std::vector<damage_t> damage;  // of a top level

  bool is_child() const { return (style & WS_CHILD) != 0; }
  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool enabled() const { return (style & WS_DISABLED) == 0; }
};
using window_ptr = std::shared_ptr<window_t>;

struct send_record_t {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<queue_t> sender;
};

struct posted_t {
  MSG msg{};
  std::shared_ptr<const std::array<BYTE, 256>> keys;  // key state when input was queued
  bool remote = false;                                 // posted by another process
  std::shared_ptr<const std::string> text = nullptr;   // what a key-down types (input_key)
};

struct queue_t {
  DWORD tid = 0;
  std::condition_variable cv;  // waits on the global mutex
  std::deque<posted_t> posted;
  std::deque<std::shared_ptr<send_record_t>> incoming;
  bool quit = false;
  int quit_code = 0;
  bool alive = true;
  bool waiting = false;
  std::uint64_t last_poll = 0;  // real milliseconds of the last Get/Peek
  int in_send = 0;              // sent messages being handled now
  MSG last{};
  std::array<BYTE, 256> keys{};  // key state as of the last input message retrieved
  MSG last_key{};                 // the last key-down retrieved, and what it types, if known
  std::shared_ptr<const std::string> last_key_text;
  idle_hook_t input_hook;  // routes input waiting at its source (a presenter's queue)
  idle_hook_t idle_hook;
  stall_hook_t stall_hook;
  DWORD stall_ms = 0;
};

struct wnd_timer_t {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  std::uint64_t due;
  DWORD tid;
  std::uint64_t serial;
};

struct tracking_t {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  DWORD hover_time = 0;
  std::uint64_t hover_due = 0;
  POINT hover_origin{};
};

// A drag of a window's caption (edge 0) or frame (WMSZ_*) from a screen point, on the window as it
// lay then, within its tracking sizes.
struct move_size_t {
  HWND hwnd = nullptr;
  LRESULT edge = 0;
  POINT start{};
  RECT from{};
  MINMAXINFO limits{};
};

struct state_t {
  std::mutex mutex;
  std::map<HWND, window_ptr> windows;
  std::vector<window_t*> top;  // top-level windows, z-order, topmost first
  std::vector<std::shared_ptr<class_t>> classes;
  std::map<DWORD, std::weak_ptr<queue_t>> queues;
  std::vector<wnd_timer_t> timers;
  std::uint64_t timer_serial = 0;
  UINT_PTR next_thread_timer = 0x7FEC;
  std::uint64_t next_handle = 1;
  ATOM next_atom = 0xC000;
  HWND active = nullptr;
  // The top-level window the user was in: the one last made active, kept while none is (another
  // program has the keys); where they go back to (keys_back).
  HWND user_window = nullptr;
  std::vector<HWND> modal;  // the windows of the modal loops running, innermost last
  HWND focus = nullptr;
  HWND capture = nullptr;
  DWORD active_tid = 0;
  POINT cursor{};
  HWND mouse_over = nullptr;  // the window the last mouse event found under the cursor
  std::array<BYTE, 256> async_keys{};
  tracking_t tracking;
  // A drag handed to the presenter, until the left button next goes down or up here.
  std::optional<move_size_t> handed_drag;
  // double-click detection
  HWND last_click_hwnd = nullptr;
  UINT last_click_message = 0;
  DWORD last_click_time = 0;  // the press's message time
  POINT last_click_pt{};
  unsigned beeps = 0;
  trace_hook_t trace;
  int cascade = 0;
};

state_t& state();

std::shared_ptr<class_t> find_class_locked(LPCSTR name, HINSTANCE instance);
HWND make_handle_locked();
MINMAXINFO default_min_max_info(const window_t* w);

// Lookup under the lock; null for unknown or dead handles.
window_t* find_locked(HWND hwnd);
window_ptr find_shared(HWND hwnd);
bool is_remote(HWND hwnd);
DWORD current_tid();
std::shared_ptr<queue_t> current_queue();
std::shared_ptr<queue_t> queue_of_thread_locked(DWORD tid);
std::uint64_t real_ms();
void wake_all_locked();

// Call a window's procedure on this thread (lock not held), with tracing.
LRESULT call_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT call_proc_with(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// call_proc for a message taken from the queue (see current_message_posted).
LRESULT call_proc_posted(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// After a procedure called through call_proc returned: presents what handling the message drew
// once the outermost handler is done (from_queue: a message from the queue or another thread;
// else one the thread sent itself).
void handled_outermost(UINT message, bool from_queue);

// Rectangles: the common part (empty when none), whether one holds no pixel, and the rectangle
// around both (an empty one adds nothing).
inline bool rect_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT rect_intersection(const RECT& a, const RECT& b) {
  const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return rect_empty(r) ? RECT{0, 0, 0, 0} : r;
}
inline RECT rect_union(const RECT& a, const RECT& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// geometry helpers (lock held)
POINT client_origin_screen_locked(const window_t* w);
RECT window_rect_screen_locked(const window_t* w);
RECT client_rect_screen_locked(const window_t* w);
// The part of a window's area (screen) that is visible inside its ancestors' client areas, in
// the coordinates of its top-level window's backing store.
RECT visible_in_store_locked(const window_t* w, RECT screen_area);
window_t* top_level_of_locked(window_t* w);
bool visible_chain_locked(const window_t* w);
RECT nc_insets(DWORD style, DWORD ex_style, bool menu);  // a menu bar of one row
// A top-level window's menu bar height at a window width (0 without a bar): its entries wrap onto
// more rows as the window narrows. The insets of its frame, caption and bar at that width.
int menu_bar_height_locked(const window_t* w, LONG window_width);
RECT window_insets_locked(const window_t* w, LONG window_width);
// Window positions and sizes are kept within what the 16-bit halves of WM_MOVE and WM_SIZE can
// carry, so that no rectangle arithmetic overflows whatever a caller asks for.
inline int clamp_position(int v) { return std::clamp(v, -32768, 32767); }
inline int clamp_extent(int v) { return std::clamp(v, 0, 32767); }
RECT compute_client_locked(const window_t* w, const RECT& rect);
bool has_caption(DWORD style);
// Hit testing: the window under a screen point without asking anyone (lock held), and with
// WM_NCHITTEST asked along the way so HTTRANSPARENT windows let the point through (lock not held).
// `within`: the top-level window a presenter saw the point in, searched before the z-order.
window_t* window_from_point_locked(POINT p, const std::vector<HWND>& skip = {}, HWND within = nullptr);
HWND window_from_point_hit(POINT screen, LRESULT* hit, HWND within = nullptr);
void remove_from_z_locked(window_t* w);
void insert_z_locked(window_t* w, HWND after);
// Nanoseconds on the clock every process of the machine shares, never twice the same here.
std::int64_t z_clock();
std::vector<window_t*>& siblings_locked(window_t* w);

// invalidation (lock held)
void invalidate_locked(window_t* w, const RECT* client_rect, bool erase, bool children);
void ensure_store_locked(window_t* top);
void free_store_locked(window_t* w);

// Sibling clipping in the backing stores (lock held). The windows above w that clip it (its
// higher siblings, and its ancestors', on each level with WS_CLIPSIBLINGS), each with the part of
// the store area (store pixels) where it shows. keep_above_locked keeps their pixels inside the
// rectangle that a drawing of w is clipped to; put_back_locked puts them back once it is done,
// or has a window drawn again whose kept pixels another drawing has changed since.
std::vector<std::pair<window_t*, RECT>> windows_above_locked(const window_t* w, const RECT& store_area);
std::uint64_t keep_above_locked(window_t* w, const RECT& store_clip);
void put_back_locked(std::uint64_t guard);

// paint and frame
void paint_nonclient(HWND hwnd);
// The frames and backgrounds waiting to be drawn, of the window and (with children) its visible
// descendants, drawn at once (WM_NCPAINT, WM_ERASEBKGND); WM_PAINT comes later, from the queue.
void draw_frames_and_erase(HWND hwnd, bool children);

// What was drawn and is not on the screen yet (wnd_present.cpp). Every device context on a store
// adds its area when it is released, and the frames drawn add theirs; present_damage (lock not
// held) hands the presenter what this thread drew, each top-level window's areas, once per paint
// cycle: when the thread's queue gives something other than WM_PAINT or waits, when the window
// procedure of a message taken from the queue or sent by another thread returns (but for
// WM_PAINT: a run of them goes together), and when RedrawWindow ends inside a window procedure.
// What the thread draws outside any window procedure (SetWindowPos, ReleaseDC, RedrawWindow and
// messages the thread sends itself from there) is left waiting by defer_damage: presented with
// the next cycle (the next message from the queue handled, or the queue waiting), or by the
// first such call or message taken once the oldest of it has waited most_damage_wait_ms
// (a thread busy after laying out its windows, opening a document). A window shown is shown
// whole at once by the presenter.
inline constexpr std::uint64_t most_damage_wait_ms = 1000;
void damage_locked(window_t* top, const RECT& store_area);
// The presenter takes the whole store (a window being shown).
void forget_damage_locked(window_t* top);
void present_damage();
void defer_damage();
// The queue gives a message other than WM_PAINT: what a paint cycle drew goes now; what only
// the thread's own code drew (defer_damage) waits for the message to be handled, the next cycle.
void present_before_message();
// A WM_PAINT from the queue was handled: what waits goes with its paint cycle.
void damage_joins_paint_cycle();
bool damage_waiting();  // drawn by this thread, not presented yet
// Whether this thread is inside a window procedure.
bool in_window_procedure();

// messages sent by the system (lock not held)
LRESULT send(HWND hwnd, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
// time: the message's (an input device's); 0 for now.
void post_locked(window_t* w, UINT message, WPARAM wparam, LPARAM lparam,
                 std::shared_ptr<const std::array<BYTE, 256>> keys = nullptr, bool coalesce = false,
                 std::shared_ptr<const std::string> text = nullptr, DWORD time = 0);
// A message from another process; dropped (false) while the window's thread already holds
// max_remote_posts of them, so a flood cannot grow a queue without bound.
bool post_remote_locked(window_t* w, UINT message, WPARAM wparam, LPARAM lparam);

// activation and focus (lock not held)
void activate(HWND top, WORD how, bool set_focus);
// The focus to the control of the top-level window that had it last (last_focus_within), else to
// the window itself, whose WM_SETFOCUS hands it on.
void focus_remembered(HWND top);
void focus_lost_by_subtree(HWND hwnd);
void release_capture_of_subtree(HWND hwnd);

// frame loops
void run_move_size_loop(HWND hwnd, LRESULT hit, POINT start);
// A drag handed to the presenter (a window manager) whose button came up here: the window manager
// never took the pointer, and the drag ends where the button came up, as the layer's own loop ends
// it (lock not held).
void end_handed_move_size(const move_size_t& drag, POINT end);
void scroll_bar_click(HWND hwnd, int bar, POINT screen);
// The part of a window's bar (SB_VERT, SB_HORZ) held down by a click in progress, and whether its
// thumb is being dragged (then drawn at the tracking position); lock held.
WORD scroll_pressed_locked(HWND hwnd, int bar, bool* dragging);

// cross-process desktop
// This process's instance number on the user's desktop, which its window handles carry above
// their low 32 bits: unique among the user's living instances, whatever their pid namespaces.
std::uint32_t desktop_instance();
void desktop_publish();
void desktop_reset();
bool desktop_post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
struct remote_window_t {
  HWND hwnd;
  bool visible;
  std::string class_name;
  std::string title;
  std::int64_t z_stamp = 0;
  DWORD process = 0;  // its pid, when its process is in this one's pid namespace; else 0
};
std::vector<remote_window_t> desktop_remote_windows();
bool desktop_remote_info(HWND hwnd, remote_window_t* out);
void registered_messages_reset();
// Another process's request that a window come forward (WM_NULL with a mark), for the user's input
// of the time it carries: its presenter's clock (an X server's), 0 when unknown.
bool desktop_request_activation(HWND remote);
bool is_activation_request(const MSG& m);
DWORD activation_request_time(const MSG& m);
// WM_NULL sent from another process: answered once dispatched, so the sender knows the thread
// takes its messages (the hang probe). desktop_probe sends one and waits (false: ERROR_TIMEOUT,
// or ERROR_INVALID_WINDOW_HANDLE for no such window).
bool is_probe(const MSG& m);
void answer_probe(const MSG& m);
bool desktop_probe(HWND hwnd, UINT timeout_ms);
presenter_if* presenter_locked();

// timers
bool timer_proc_registered(HWND hwnd, UINT_PTR id, TIMERPROC proc);
std::uint64_t next_timer_due_locked(DWORD tid);

}  // namespace plat::wnd
