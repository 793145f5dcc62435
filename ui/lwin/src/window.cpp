#include "lwin/window.h"

#include "ox/console.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/dll.h"
#include "plat/keyboard_nav.h"
#include "plat/version.h"

#include <algorithm>
#include <exception>

namespace lwin {

namespace {

HINSTANCE module_instance = nullptr;

std::vector<creator_abc*>& creator_list() {
  static std::vector<creator_abc*> list;
  return list;
}

std::map<HWND, WNDPROC>& modal_map() {
  static std::map<HWND, WNDPROC> map;
  return map;
}

WNDPROC get_proc(HWND hwnd) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWL_WNDPROC));
}

void set_proc(HWND hwnd, WNDPROC proc) {
  SetWindowLongPtrA(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

// Unbinds a window at WM_NCDESTROY and deletes an object that owns itself, whatever its
// on_nc_destroy did, so that the map never keeps a window that is gone.
void release(HWND hwnd, window_t* object) {
  get_window_map().erase(hwnd);
  if (object->owns_itself()) delete object;
}

LRESULT dispatch(HWND hwnd, window_t* object, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return object->on_create(reinterpret_cast<CREATESTRUCTA*>(lparam));
    case WM_COMMAND:
      return object->on_command(HIWORD(wparam), LOWORD(wparam), reinterpret_cast<HWND>(lparam));
    case WM_SIZE:
      return object->on_size(wparam, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    default:
      (void)hwnd;
      return object->on_message(message, wparam, lparam);
  }
}

}  // namespace

void report_exception(const char* where, const char* what) {
  ox::console << where << what << std::endl;
  // The box runs a message loop, which may deliver the message that failed again; failures
  // while a report is shown go to the console only, or one fault would stack boxes endlessly.
  thread_local bool showing = false;
  if (showing) return;
  showing = true;
  try {
    const std::string text = std::string(where) + what;
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
  } catch (...) {
    // The console line stands; a box that cannot be shown adds nothing to report.
  }
  showing = false;
}

// ---- base_t

int base_t::get_text_length() const { return GetWindowTextLengthA(hwnd_); }

std::string base_t::get_text() const {
  std::string text(static_cast<std::size_t>(std::max(get_text_length(), 0)) + 2, '\0');
  const int n = GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

LONG base_t::set_window_long(int index, LONG value) { return SetWindowLongA(hwnd_, index, value); }

bool base_t::set_client_size(int width, int height) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)),
                     FALSE,  // the window system has no menu bars yet
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
  return SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                      SWP_NOZORDER | SWP_NOMOVE) != FALSE;
}

void base_t::center_on_parent() {
  RECT parent{}, self{};
  GetWindowRect(GetParent(hwnd_), &parent);
  GetWindowRect(hwnd_, &self);
  const int x = parent.left + ((parent.right - parent.left) - (self.right - self.left)) / 2;
  const int y = parent.top + ((parent.bottom - parent.top) - (self.bottom - self.top)) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

// ---- window_t

LRESULT window_t::on_size(WPARAM, POINT) { return 0; }
LRESULT window_t::on_create(CREATESTRUCTA*) { return 0; }
LRESULT window_t::on_command(UINT, UINT, HWND) { return 0; }
LRESULT window_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}

// ---- subclass_t

subclass_t::subclass_t(HWND hwnd, bool owns_itself) : window_t(hwnd, owns_itself) {
  previous_ = get_proc(hwnd);
  set_proc(hwnd, &window_proc);
  bind_window(hwnd, this);
}

LRESULT subclass_t::on_size(WPARAM type, POINT size) {
  if (!previous_) return 0;
  return CallWindowProcA(previous_, hwnd_, WM_SIZE, type,
                         MAKELPARAM(static_cast<WORD>(size.x), static_cast<WORD>(size.y)));
}

LRESULT subclass_t::on_command(UINT code, UINT id, HWND control) {
  if (!previous_) return 0;
  return CallWindowProcA(previous_, hwnd_, WM_COMMAND,
                         MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                         reinterpret_cast<LPARAM>(control));
}

LRESULT subclass_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!previous_) return 0;
  return CallWindowProcA(previous_, hwnd_, message, wparam, lparam);
}

// ---- creators and classes

creator_abc::creator_abc(std::string class_name) : class_name_(std::move(class_name)) {
  creator_list().push_back(this);
}

creator_abc::~creator_abc() {
  auto& list = creator_list();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

HINSTANCE get_instance() { return module_instance; }

void register_classes(HINSTANCE instance) {
  if (!module_instance) module_instance = instance;
  for (creator_abc* creator : creator_list()) {
    WNDCLASSA wc{};
    creator->fill_class(wc);
    wc.style |= CS_GLOBALCLASS;
    wc.hInstance = instance;
    wc.lpszClassName = creator->class_name().c_str();
    RegisterClassA(&wc);
  }
}

// ---- window map and procedures

std::map<HWND, window_t*>& get_window_map() {
  static std::map<HWND, window_t*> map;
  return map;
}

void bind_window(HWND hwnd, window_t* object) { get_window_map()[hwnd] = object; }

window_t* find_window(HWND hwnd) {
  auto& map = get_window_map();
  auto it = map.find(hwnd);
  return it == map.end() ? nullptr : it->second;
}

// Exceptions stop here: a window procedure is called from the window system, which cannot
// carry them. Creation fails on one; other messages answer 0.
LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  window_t* object = find_window(hwnd);
  if (!object) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    try {
      object->on_nc_destroy();
    } catch (const std::exception& e) {
      report_exception("_window_proc exception ", e.what());
    } catch (...) {
      report_exception("_window_proc exception ", "UNKNOWN");
    }
    release(hwnd, object);
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  try {
    return dispatch(hwnd, object, message, wparam, lparam);
  } catch (const std::exception& e) {
    report_exception("_window_proc exception ", e.what());
  } catch (...) {
    report_exception("_window_proc exception ", "UNKNOWN");
  }
  if (message == WM_CREATE) return -1;
  return 0;
}

// ---- modal runs

UINT close_message() {
  // Registered names are per desktop; asking by name is cheap and always current.
  return RegisterWindowMessageA("WM_USER_CLOSE_MODAL");
}

void request_close(HWND hwnd) {
  window_t* object = find_window(hwnd);
  if (!object || object->can_close()) PostMessageA(hwnd, close_message(), 0, 0);
}

LRESULT modal_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    auto it = modal_map().find(hwnd);
    if (it == modal_map().end() || !it->second) return 0;
    const WNDPROC previous = it->second;
    // Escape read by the modal loop goes through dialog navigation, which turns it into Cancel
    // without a control.
    const bool escape_cancel = message == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0;
    if (message == WM_CLOSE || (message == WM_KEYDOWN && wparam == VK_ESCAPE) || escape_cancel) {
      request_close(hwnd);
      return 0;
    }
    if (message == WM_QUIT) {
      PostMessageA(nullptr, WM_QUIT, 0, 0);
      request_close(hwnd);
      return 0;
    }
    return CallWindowProcA(previous, hwnd, message, wparam, lparam);
  } catch (const std::exception& e) {
    report_exception("modal_proc exception ", e.what());
  } catch (...) {
    report_exception("modal_proc exception ", "UNKNOWN");
  }
  return 0;
}

HWND create_window(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                   int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                   LPVOID param) {
  return CreateWindowExA(ex_style, class_name, window_name, style, x, y, width, height, parent,
                         menu, instance ? instance : module_instance, param);
}

void run_modal(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
               int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
               HACCEL accelerators) {
  HWND hwnd = create_window(ex_style, class_name, window_name, style, x, y, width, height, parent,
                            menu, instance, param);
  if (!hwnd) return;
  modal_map()[hwnd] = get_proc(hwnd);
  set_proc(hwnd, &modal_proc);
  ShowWindow(hwnd, SW_SHOW);
  EnableWindow(parent, FALSE);

  const UINT close = close_message();
  MSG msg{};
  bool quit = false;
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got == -1) break;
    if (msg.hwnd == hwnd && msg.message == close) break;
    if (accelerators && TranslateAcceleratorA(hwnd, accelerators, &msg)) continue;
    if (IsDialogMessageA(hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  EnableWindow(parent, TRUE);
  DestroyWindow(hwnd);
  SetFocus(parent);
  modal_map().erase(hwnd);
  // The application's quit request belongs to the outer loop.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

// ---- system

bool is_xp_or_later() {
  static DWORD version = 0;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (GetVersionExA(&info)) version = (info.dwMajorVersion << 16) | info.dwMinorVersion;
  return version > 0x50000;
}

// No theme library exists on this system, and probing for one by a bare name would only search
// places no library of ours lives: the answer is the one a missing library gives.
bool is_app_themed() { return false; }

}  // namespace lwin
