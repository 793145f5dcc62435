// The small window layer: window objects bound to Win32 windows, five kinds of message routed to
// virtual operations, one window class per registered creator, subclassed controls and modal
// runs with a local message loop. GUI thread only; nothing is locked.
#pragma once

#include "plat/types.h"
#include "plat/window.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lwin {

// The root of every window object: the window handle comes first.
class base_t {
public:
  static constexpr std::int32_t alive_marker = 11111111;

  explicit base_t(HWND hwnd) : hwnd_(hwnd) {}
  virtual ~base_t() { marker_ = -1; }
  base_t(const base_t&) = delete;
  base_t& operator=(const base_t&) = delete;

  HWND hwnd() const { return hwnd_; }
  std::int32_t marker() const { return marker_; }

  int get_text_length() const;
  std::string get_text() const;
  LONG set_window_long(int index, LONG value);
  // Resizes the window so that its client area is width by height.
  bool set_client_size(int width, int height);
  void center_on_parent();

protected:
  HWND hwnd_;
  std::int32_t marker_ = alive_marker;
};

class window_t : public base_t {
public:
  window_t(HWND hwnd, bool owns_itself) : base_t(hwnd), owns_itself_(owns_itself) {}

  virtual LRESULT on_size(WPARAM type, POINT size);
  // 0 continues creation, -1 aborts it.
  virtual LRESULT on_create(CREATESTRUCTA* create);
  virtual LRESULT on_command(UINT code, UINT id, HWND control);
  virtual LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  virtual void on_nc_destroy() {}
  virtual bool can_close() { return true; }

  bool owns_itself() const { return owns_itself_; }

private:
  friend LRESULT window_proc(HWND, UINT, WPARAM, LPARAM);
  void bind_to(HWND hwnd) { hwnd_ = hwnd; }
  bool owns_itself_;
};

// Routes an existing control through window_proc; what the object does not handle goes on to
// the control's previous procedure. WM_NCDESTROY never reaches that procedure.
class subclass_t : public window_t {
public:
  subclass_t(HWND hwnd, bool owns_itself);

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_command(UINT code, UINT id, HWND control) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  WNDPROC previous_proc() const { return previous_; }

private:
  WNDPROC previous_ = nullptr;
};

// One registered window class. Creators join the creator list when constructed (static objects
// do so in static-initialisation order) and leave it when destroyed.
class creator_abc {
public:
  explicit creator_abc(std::string class_name);
  virtual ~creator_abc();
  creator_abc(const creator_abc&) = delete;
  creator_abc& operator=(const creator_abc&) = delete;

  virtual void fill_class(WNDCLASSA& wc) { (void)wc; }
  const std::string& class_name() const { return class_name_; }

private:
  std::string class_name_;
};

LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT modal_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

void bind_window(HWND hwnd, window_t* object);
window_t* find_window(HWND hwnd);
std::map<HWND, window_t*>& get_window_map();

// Creates the window object of T(HWND) at WM_NCCREATE; everything then goes through window_proc.
template <class T>
class creator_t : public creator_abc {
public:
  using creator_abc::creator_abc;
  void fill_class(WNDCLASSA& wc) override { wc.lpfnWndProc = &creator_t::class_proc; }
  static LRESULT class_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

// Reports a failure caught at a window procedure's boundary: one console line and a message box
// ("Error") with the same text, unless a report is already showing on this thread.
void report_exception(const char* where, const char* what);

template <class T>
LRESULT creator_t<T>::class_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    try {
      bind_window(hwnd, new T(hwnd));
    } catch (const std::exception& e) {
      report_exception("_window_proc exception ", e.what());
      return FALSE;  // the window is not created without its object
    } catch (...) {
      report_exception("_window_proc exception ", "UNKNOWN");
      return FALSE;
    }
  }
  return CallWindowProcA(&window_proc, hwnd, message, wparam, lparam);
}

HINSTANCE get_instance();
// Registers one class per creator, in list order; failed registrations are ignored.
void register_classes(HINSTANCE instance);

// The private message that ends a modal run.
UINT close_message();
// Posts the close message unless the bound object refuses.
void request_close(HWND hwnd);
// Creates a window and runs it modally until it is closed or the thread's queue yields WM_QUIT,
// which is then posted again for the outer loop.
void run_modal(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
               int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
               HACCEL accelerators);

HWND create_window(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                   int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                   LPVOID param);

bool is_xp_or_later();
bool is_app_themed();

}  // namespace lwin
