// The X11 presenter: shows every visible top-level window in an X window of its own, placed and
// sized as the window system says, and feeds X mouse and keyboard input into the same router as
// the test kit's synthetic input. Captions and frames stay the layer's own drawing, so nothing
// depends on a window manager; where one runs, the windows tell it what they are (owners, types,
// modal state, name, class, icon), it moves and sizes them on the layer's caption and borders,
// and its closing, focusing and pinging reach the program as the layer's messages.
#pragma once

#include "plat/unique_fd.h"
#include "plat/wnd_system.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _cairo_surface cairo_surface_t;

namespace plat::x11 {

struct facts_t;
struct retired_segments_t;

class presenter_t : public wnd::presenter_if {
public:
  // Opens the display (null: $DISPLAY); throws ox::exception_t when it cannot be opened.
  explicit presenter_t(const char* display_name = nullptr);
  ~presenter_t() override;
  presenter_t(const presenter_t&) = delete;
  presenter_t& operator=(const presenter_t&) = delete;

  void window_shown(HWND top_level) override;
  void window_hidden(HWND top_level) override;
  void window_moved(HWND top_level) override;
  void present(HWND top_level, const RECT& window_area) override;
  void present_areas(HWND top_level, const std::vector<RECT>& window_areas) override;
  // Where the server shares this machine's memory (a local connection, MIT-SHM, a probe that
  // reads back what it wrote), a store in a shared-memory segment of its own, put on the screen
  // from there; null otherwise.
  cairo_surface_t* make_store(int width, int height) override;
  void window_activated(HWND top_level) override;
  void window_changed(HWND top_level) override;
  void window_modal(HWND top_level, bool modal) override;
  bool start_move_size(HWND top_level, int edge, POINT screen) override;
  unsigned long user_time() override;
  // With a window manager, and the keyboard another client's: asked of the window manager (with
  // the time of the input that chose it), whose focus change the layer then follows.
  bool activation_asked(HWND top_level, unsigned long time) override;

  // Handles every X event waiting (exposes, input, window-manager messages, clipboard requests)
  // and offers a changed clipboard text to other X clients. Returns the number of events
  // handled. Without the pumping thread, the input and window-manager messages are routed here.
  int pump();
  // Pumps on a thread of its own until stop_thread() or destruction; for applications. Input
  // from X is then routed on the calling (user-interface) thread, one event whenever that thread
  // has nothing else to do: what earlier input caused (focus, capture, a menu or dialog opened)
  // has happened before the next key or click finds its window, as when a user types ahead.
  // Call stop_thread() or destroy the presenter on that thread.
  void start_thread();
  void stop_thread();
  // How long the pumping thread sleeps when nothing wakes it (a quarter second: the clipboard's
  // changes reach X clients on that beat). Taken by start_thread. A test lengthens it, so that
  // input is taken only when a wake-up is sent for it.
  void set_idle_wait(std::chrono::milliseconds wait) { idle_wait_ = wait; }

  // The X window showing a top-level window, 0 when it is not shown.
  unsigned long x_window(HWND top_level) const;
  Display* display() const { return display_; }
  // Reads back what the X server shows of a top-level window and writes it as PNG.
  bool capture_png(HWND top_level, const std::string& png_path);
  // The X font-cursor shape shown for the layer's current cursor (SetCursor), -1 when hidden,
  // -3 for a program cursor shown as its own image.
  int cursor_shape() const;
  // Asks the X clipboard's owner for its text and stores it as this user's clipboard text;
  // waits at most timeout_ms. False when there is no foreign owner or no text came.
  bool import_clipboard(int timeout_ms);
  // Whether an X input method composes typed text (else keys type what the keyboard map says).
  bool input_method() const;
  // Whether stores go to the server through shared memory, else by image requests of the areas.
  bool shared_memory() const { return shared_memory_; }

private:
  struct shown_t;
  struct pending_t;
  struct atoms_t;
  void handle(const pending_t& event);
  void queue_locked(pending_t event);
  bool route_queued();  // the idle hook of the user-interface thread
  // The window a press left active asked of the window manager, once the messages the press
  // posted are handled (see activated_by_press_).
  void activation_after_press();
  void blit_locked(shown_t& shown, const RECT* areas, std::size_t count);

  // Stores on the server (x11_store.cpp).
  bool probe_shared_memory();
  void put_store_locked(unsigned long drawable, cairo_surface_t* store, int x, int y, int width, int height);
  void detach_retired_locked();
  void set_picture_locked(shown_t& shown, unsigned width, unsigned height);
  void drop_picture_locked(shown_t& shown);
  void place_locked(shown_t& shown, const RECT& place);
  void offer_clipboard_locked();
  void answer_selection_locked(const void* request);
  HWND window_of_locked(unsigned long xwin) const;
  shown_t* shown_locked(HWND top_level) const;
  void follow_cursor_locked();
  unsigned long image_cursor_locked(HCURSOR cursor);
  void destroy_locked(shown_t& shown);

  // The window manager's side (x11_desktop.cpp).
  bool window_manager_locked();
  void describe_locked(HWND top_level, shown_t& shown, const facts_t& facts);
  void identify_locked(unsigned long window);
  void set_title_locked(shown_t& shown, const std::string& title);
  void set_icons_locked(shown_t& shown, const facts_t& facts);
  void set_size_hints_locked(shown_t& shown, const facts_t& facts);
  void set_state_locked(shown_t& shown);
  void raise_and_focus_locked(HWND top_level, shown_t& shown);
  void ask_activation_locked(shown_t& shown, unsigned long current);
  void focus_back_locked(shown_t& shown);
  void ask_move_size_locked(unsigned long window, int x, int y, long direction);
  // The handed drag's button came up at (x, y) before the window manager took the pointer.
  void cancel_move_size_locked(int x, int y);
  // The time a focus or activation request carries: `time`, or the latest one sent before where
  // that is later (the server drops a focus change older than the last one); CurrentTime for none,
  // and while the moment of a focus request at CurrentTime is not known yet.
  unsigned long request_time_locked(unsigned long time);
  // X's keyboard focus to the window at request_time_locked(time). A request at CurrentTime (before
  // any input; for a press another client sent without a time, as xdotool's click on a window does;
  // for an offer without one) has its moment noted as the latest time sent, read back from the
  // server (stamps_pending_), so that a later request of an earlier event's time (a press a window
  // manager let go late) is raised to it, not dropped as older.
  void focus_locked(unsigned long window, unsigned long time);
  // The user's click or key at that X time reached the window (a pop-up's, its owner), or a task
  // bar asked for it (`asked`; the time it tells, or the latest known as it was read): see
  // input_went_to_.
  void note_input(HWND top_level, unsigned long time, bool asked = false);
  // A press on the window at the time, routed: an offer of the focus to it refused before, of a
  // time not before the press's, is answered again.
  void offer_again(HWND top_level, unsigned long time);
  // A key or button pressed on the window at that time: the user's latest interaction with the
  // managed window it belongs to (_NET_WM_USER_TIME).
  void user_time_locked(shown_t* shown, unsigned long time);
  void configured_locked(HWND hwnd, shown_t& shown, const void* event);
  void client_message_locked(HWND hwnd, const void* event);
  void apply_configure(HWND hwnd);
  // The window manager offers the window the focus (WM_TAKE_FOCUS) at that time, or focused one of
  // the program's windows; `back`: the program did not have the keys before; `by_keys`: offered
  // while the window manager held the keyboard. What the user chose is told to the window system,
  // whose rule says where the keys go (wnd::keys_back); X's focus follows them.
  void take_focus(HWND hwnd, unsigned long time, bool back, bool by_keys);
  void focus_changed(bool back);
  // Calls `activate` (which activates layer windows) while the window manager focuses `hwnd`.
  template <class activate_f>
  void follow_window_manager(HWND hwnd, activate_f activate);
  // The window manager minimised or restored the window (WM_STATE): the layer does the same.
  void follow_state(HWND hwnd, bool minimised);
  void close_requested(HWND hwnd);
  bool iconic_state_locked(unsigned long window);
  // Minimised by the window manager: iconic, and hidden as _NET_WM_STATE says where the window
  // manager keeps that. Iconic alone, it is put away on another desktop (openbox, fluxbox), which
  // minimises nothing.
  bool minimised_state_locked(unsigned long window);
  // The screen's size and work area, told to the window system.
  void screen_locked();

  // Keyboard text (x11_text.cpp).
  void open_input_method_locked();
  void close_input_method_locked();
  void attach_input_context_locked(shown_t& shown);
  bool key_text_locked(shown_t* shown, void* key_event, std::string& text);

  // Every Xlib call goes through it (a recursive lock). Xlib reads the events that have come while
  // it waits for a reply or for the server to take a request, on whichever thread calls it: when
  // the last hold on the lock is let go with events read so, the pumping thread, which sleeps on
  // the connection they have left, is woken for them.
  class x_lock_t {
  public:
    explicit x_lock_t(presenter_t& owner) : owner_(owner) {}
    void lock() {
      mutex_.lock();
      ++depth_;
    }
    bool try_lock() {
      if (!mutex_.try_lock()) return false;
      ++depth_;
      return true;
    }
    void unlock() {
      if (--depth_ == 0) owner_.wake_for_read_events_locked();
      mutex_.unlock();
    }

  private:
    presenter_t& owner_;
    std::recursive_mutex mutex_;
    int depth_ = 0;  // holds by the owning thread
  };
  // Writes to read_events_ when Xlib holds events that the pumping thread has not taken.
  void wake_for_read_events_locked();

  Display* display_ = nullptr;
  unsigned long helper_ = 0;  // unmapped window that owns selections, leads the window group
  std::unique_ptr<atoms_t> atoms_;
  mutable x_lock_t mutex_{*this};
  std::map<HWND, std::unique_ptr<shown_t>> shown_;
  HCURSOR cursor_seen_ = nullptr;
  int cursor_shape_ = -2;  // none set yet
  unsigned long x_cursor_ = 0;
  std::string offered_;  // the clipboard text other X clients get from us
  bool importing_ = false;
  std::string imported_;
  bool import_done_ = false;
  // Whether a window manager runs: -1 not known (it may have changed), 0 none, 1 one, 2 one that
  // moves and sizes windows on request.
  int wm_known_ = -1;
  bool wm_hidden_ = false;  // the window manager keeps _NET_WM_STATE_HIDDEN (known with wm_known_)
  unsigned long last_time_ = 0;  // the X time of the latest input or window-manager event
  unsigned long focus_time_ = 0;  // the latest time a focus or activation request carried
  int stamps_pending_ = 0;        // focus requests at CurrentTime whose moment has not come back
  // The managed window the user's latest click or key went to, in the order the user-interface
  // thread routes input.
  HWND input_went_to_ = nullptr;
  // The window a task bar or pager asked the window manager for (its _NET_ACTIVE_WINDOW of source
  // 2): the user chose it, until the user's next input read later that is later than the time of
  // the request (chosen_time_: the time it tells, or the latest known as it was read; a press a
  // window manager held in its grab and let go only then came before it).
  HWND chosen_ = nullptr;
  unsigned long chosen_time_ = 0;
  // Whether X's focus is on one of the program's windows, as the events read so far say, and a
  // FocusOut of one of them was the last event read (on the X thread).
  bool keys_here_ = false;
  bool focus_out_read_ = false;
  // The window manager holds the keyboard it took from one of the program's windows (FocusOut of a
  // grab, until the grab's end), as its switcher does (on the X thread).
  bool keyboard_taken_ = false;
  HWND refused_offer_ = nullptr;  // the window of the latest offer, left without the keys (offer_again)
  unsigned long refused_offer_time_ = 0;
  // The left button's press handed to the window manager for a move or size: it releases it, so
  // events read later that still say the button is held (sent before it took the pointer) do
  // not hold it here again. Until the program sees that button go down or up itself.
  bool button1_with_window_manager_ = false;
  unsigned long handed_window_ = 0;  // the X window of the last drag handed to the window manager
  HWND focus_on_map_ = nullptr;  // activated before its X window could take the focus
  bool focus_on_map_back_ = false;  // for it, the program came back (focus_back_locked)
  // A press routed on the user-interface thread, whose messages are not all handled yet (until the
  // input hook is called again): the layer's activations meanwhile are asked of the window manager
  // once, for the window active at the end (activated_by_press_). A click from one floater into
  // another activates the frame as the press comes (a floater gives its frame the activation), then
  // the floater as its field takes the focus: asked for the frame, the window manager (kwin) would
  // move the focus there at once, and the floater's own request would be outdated.
  bool press_routed_ = false;
  HWND activated_by_press_ = nullptr;
  // The window a window manager is focusing, minimising or restoring while the layer follows:
  // asked of the window manager again, a request it handled late would move the focus or the
  // state back and forth.
  HWND following_window_manager_ = nullptr;
  void* input_method_ = nullptr;  // XIM
  void* cairo_device_ = nullptr;  // cairo's state for display_, finished before the display closes
  void* copy_gc_ = nullptr;       // GC of the stores' copies, when the screen's pixels are laid out as theirs
  bool shared_memory_ = false;    // set once, before any store is made
  // Segments of stores gone, for the server to let go; shared with the stores, which may outlive
  // the presenter.
  std::shared_ptr<retired_segments_t> retired_;
  unsigned long input_style_ = 0;
  std::thread thread_;
  std::deque<pending_t> queued_;  // input waiting for the user-interface thread (under mutex_)
  std::vector<pending_t> foreign_;  // input for windows of other threads, routed by the pump's caller
  DWORD ui_thread_ = 0;           // that thread, while the pumping thread runs
  plat::pipe_ends_t wake_;        // written to end the pumping thread
  plat::pipe_ends_t read_events_;  // written when events wait in Xlib for it (under mutex_)
  std::chrono::milliseconds idle_wait_{250};
};

enum class presenter_kind_t { headless, x11 };

// The presenter for this process: "OX_PRESENTER=x11" or "=headless" forces one; otherwise X11
// when a display can be opened, headless when not.
presenter_kind_t choose_presenter();

// Installs the presenter choose_presenter would choose, with its event thread, for the process;
// null when headless. Opens the display once (no probe). Throws when X11 is forced and no display
// opens. The result must outlive the windows it shows.
std::unique_ptr<presenter_t> start_presenter();

// X key symbol to virtual-key code, 0 when the key has none.
int virtual_key(unsigned long keysym);
// What a key symbol types, as UTF-8 (empty for keys that type nothing).
std::string keysym_text(unsigned long keysym);

}  // namespace plat::x11
