// Creating dialogs from in-memory templates, the default dialog procedure, the modal loop and
// keyboard navigation.
#include "control_internal.h"
#include "dialog_internal.h"

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/wnd_system.h"

#include "ox/exception.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace plat::dlg {

namespace {

constexpr const char* dialog_class = "#32770";
// Templates carry no length; a template is read no further than its own fields say, and never
// beyond this bound.
constexpr std::size_t template_bound = 1u << 20;

struct dialog_state_t {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;
  int default_id = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
};

std::mutex& states_mutex() {
  static std::mutex m;
  return m;
}
std::map<HWND, dialog_state_t>& states() {
  static std::map<HWND, dialog_state_t> s;
  return s;
}

template <typename F>
auto with_state(HWND hwnd, F f) -> decltype(f(std::declval<dialog_state_t&>())) {
  std::lock_guard lk(states_mutex());
  auto it = states().find(hwnd);
  if (it == states().end()) return {};
  return f(it->second);
}

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }

// Navigation goes by a control's own styles, not its ancestors': while a dialog is not shown yet
// (during WM_INITDIALOG), its controls are still where Tab and the arrows stop.
bool usable(HWND hwnd) {
  const DWORD style = style_of(hwnd);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

std::vector<HWND> children(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// A child dialog (a property-sheet page) whose controls the keyboard navigation of its parent
// walks as if they were its own.
bool is_control_parent(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)) & WS_EX_CONTROLPARENT) != 0;
}

// Control parents nest as deep as windows do; this bounds the walk all the same.
constexpr int max_nesting = 16;

void collect_controls(HWND parent, int depth, std::vector<HWND>& out) {
  for (HWND c : children(parent)) {
    if (!is_control_parent(c)) out.push_back(c);
    else if (depth < max_nesting && usable(c)) collect_controls(c, depth + 1, out);
  }
}

// The controls Tab and mnemonics walk, in z-order: the dialog's children, each visible, enabled
// control parent replaced by its own controls (hidden pages have none to offer).
std::vector<HWND> nav_controls(HWND dialog) {
  std::vector<HWND> out;
  collect_controls(dialog, 0, out);
  return out;
}

LRESULT dlg_code(HWND control, const MSG* msg) {
  return SendMessageA(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool is_push_button(HWND control) {
  return (dlg_code(control, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The focus moves to a control; an edit that takes a selection gets all of its text selected.
void move_focus(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (dlg_code(control, nullptr) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
}

// The control that holds the focus, as navigation sees it: the focused window or the control it
// belongs to (an edit inside a combo box), looked for through nested control parents.
HWND child_with_focus(HWND dialog) {
  HWND f = GetFocus();
  if (!f || !IsChild(dialog, f)) return nullptr;
  std::vector<HWND> path;  // from the focus up to the dialog's own child
  for (HWND w = f; w && w != dialog; w = GetParent(w)) path.push_back(w);
  auto it = path.rbegin();
  while (std::next(it) != path.rend() && is_control_parent(*it)) ++it;
  return *it;
}

int current_default_id(HWND dialog) {
  LRESULT r = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  return HIWORD(r) == DC_HASDEFID ? LOWORD(r) : IDOK;
}

void send_command(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Enter on a focused push button is that button's command, told to the dialog it lives in (a page
// inside a sheet hears of its own buttons).
void send_button_command(HWND button) {
  SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(button)), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

// The control a mnemonic names, searched from the one after the focus onwards. A static text or
// group box passes the focus to the next tab stop after it; a lone button is clicked (check boxes
// and radio buttons take the focus first); when several controls share the letter, the focus
// only moves to the next of them.
bool activate_mnemonic(HWND dialog, char typed) {
  auto letter = static_cast<char>(std::tolower(static_cast<unsigned char>(typed)));
  if (static_cast<unsigned char>(letter) <= ' ' || static_cast<unsigned char>(letter) >= 0x80) return false;
  auto kids = nav_controls(dialog);
  HWND focus = child_with_focus(dialog);
  auto at = std::find(kids.begin(), kids.end(), focus);
  std::size_t start = at == kids.end() ? 0 : static_cast<std::size_t>(at - kids.begin()) + 1;
  std::vector<HWND> matches;
  for (std::size_t k = 0; k < kids.size(); ++k) {
    HWND c = kids[(start + k) % kids.size()];
    if (!usable(c)) continue;
    char name[16] = {};
    GetClassNameA(c, name, sizeof name);
    if (std::strcmp(name, "STATIC") == 0 && (style_of(c) & SS_NOPREFIX)) continue;
    char buf[512] = {};
    GetWindowTextA(c, buf, sizeof buf);
    if (controls::mnemonic_of(buf) == letter) matches.push_back(c);
  }
  if (matches.empty()) return false;
  HWND c = matches.front();
  LRESULT code = dlg_code(c, nullptr);
  if (code & DLGC_STATIC) {
    HWND next = GetNextDlgTabItem(dialog, c, FALSE);
    if (next) move_focus(next);
  } else if (matches.size() > 1 || !(code & DLGC_BUTTON)) {
    move_focus(c);
  } else {
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(c);
    SendMessageA(c, BM_CLICK, 0, 0);
  }
  return true;
}

bool returns_result_directly(UINT message) {
  return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_INITDIALOG ||
         message == 0x0039 /* WM_COMPAREITEM */ || message == 0x002E /* WM_VKEYTOITEM */ ||
         message == 0x002F /* WM_CHARTOITEM */ || message == 0x0037 /* WM_QUERYDRAGICON */;
}

LRESULT default_dialog(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      send_command(hwnd, IDCANCEL);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      auto dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      auto dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case DM_GETDEFID: {
      int id = with_state(hwnd, [](dialog_state_t& s) { return s.default_id; });
      if (id) return MAKELONG(static_cast<WORD>(id), DC_HASDEFID);
      for (HWND c : children(hwnd))
        if (dlg_code(c, nullptr) & DLGC_DEFPUSHBUTTON) return MAKELONG(static_cast<WORD>(GetDlgCtrlID(c)), DC_HASDEFID);
      return 0;
    }
    case DM_SETDEFID: {
      int id = static_cast<int>(wparam);
      for (HWND c : children(hwnd)) {
        LRESULT code = dlg_code(c, nullptr);
        bool want = GetDlgCtrlID(c) == id;
        if ((code & DLGC_DEFPUSHBUTTON) && !want) SendMessageA(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if ((code & DLGC_UNDEFPUSHBUTTON) && want) SendMessageA(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      with_state(hwnd, [id](dialog_state_t& s) {
        s.default_id = id;
        return 0;
      });
      return TRUE;
    }
    case WM_SETFOCUS: {
      // Given the focus itself, the box hands it to its control that had it (the window system
      // keeps that through hides and deactivations), else to its first.
      const HWND remembered = wnd::last_focus_within(hwnd);
      if (remembered && remembered != hwnd) SetFocus(remembered);
      else move_focus(GetNextDlgTabItem(hwnd, nullptr, FALSE));
      return 0;
    }
    case WM_SETFONT:
      with_state(hwnd, [wparam](dialog_state_t& s) {
        s.font = reinterpret_cast<HFONT>(wparam);
        return 0;
      });
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(with_state(hwnd, [](dialog_state_t& s) { return s.font; }));
    case WM_NCDESTROY: {
      std::lock_guard lk(states_mutex());
      states().erase(hwnd);
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void register_dialog_class() {
  WNDCLASSEXA probe{};
  if (GetClassInfoExA(nullptr, dialog_class, &probe)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = 48;
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DefDlgProcA;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = dialog_class;
  wnd::register_system_class(wc);
}

struct destroy_guard_t {
  HWND hwnd;
  ~destroy_guard_t() {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  }
};

}  // namespace

void ensure_classes() {
  register_dialog_class();
  controls::register_classes();
}

SIZE base_units() {
  // Measured on the screen once: the GUI font does not change while the process runs.
  static const SIZE units = [] {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    SIZE s{tm.tmAveCharWidth + 1, tm.tmHeight};
    if (s.cx <= 1 || s.cy <= 0) s = {7, 13};
    return s;
  }();
  return units;
}

RECT to_pixels(const RECT& r) {
  SIZE u = base_units();
  // rounded to the nearest pixel, halves away from zero
  auto scale = [](LONG v, LONG num, LONG den) {
    long long p = static_cast<long long>(v) * num;
    return static_cast<LONG>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
  };
  auto h = [&](LONG v) { return scale(v, u.cx, 4); };
  auto v = [&](LONG x) { return scale(x, u.cy, 8); };
  return RECT{h(r.left), v(r.top), h(r.right), v(r.bottom)};
}

focus_keeper_t::~focus_keeper_t() {
  if (!focus_ || !IsWindow(focus_) || !IsWindowVisible(focus_) || !IsWindowEnabled(focus_)) return;
  HWND top = GetAncestor(focus_, GA_ROOT);
  if (!top || GetActiveWindow() != top) return;
  HWND now = GetFocus();
  if (now == nullptr || (now == top && now != focus_)) SetFocus(focus_);
}

INT_PTR run_modal(HWND dialog, HWND owner, const wnd::modal_request_t& request) {
  destroy_guard_t destroy{dialog};
  with_state(dialog, [](dialog_state_t& s) {
    s.modal = true;
    return 0;
  });
  {
    wnd::modal_loop_t loop(dialog, owner);  // the owner is enabled again before the dialog goes
    loop.run(request, {[&] { return with_state(dialog, [](dialog_state_t& s) { return s.ended; }); },
                       [&](const wnd::modal_answer_t& a) {
                         if (a.action) a.action(dialog);
                         else EndDialog(dialog, a.code);
                       },
                       [&](MSG& m) { return IsDialogMessageA(dialog, &m) != FALSE; }});
  }
  return with_state(dialog, [](dialog_state_t& s) { return s.ended ? s.result : INT_PTR{0}; });
}

}  // namespace plat::dlg

using namespace plat;

LRESULT DefDlgProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  DLGPROC proc = dlg::with_state(hwnd, [](dlg::dialog_state_t& s) { return s.proc; });
  if (proc) {
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(hwnd, message, wparam, lparam);
    if (r) {
      if (dlg::returns_result_directly(message)) return r;
      return IsWindow(hwnd) ? GetWindowLongPtrA(hwnd, DWLP_MSGRESULT) : 0;
    }
    if (!IsWindow(hwnd)) return 0;
  }
  return dlg::default_dialog(hwnd, message, wparam, lparam);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC proc,
                                LPARAM init_param) {
  dlg::dialog_template_t t;
  try {
    t = dlg::parse_template(dialog_template, dlg::template_bound);
  } catch (const ox::exception_t&) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  dlg::ensure_classes();

  DWORD style = t.style & ~WS_VISIBLE;
  DWORD ex_style = t.ex_style;
  if (t.style & DS_MODALFRAME) ex_style |= WS_EX_DLGMODALFRAME;
  if (t.style & DS_CONTEXTHELP) ex_style |= WS_EX_CONTEXTHELP;
  if (t.style & DS_CONTROL) ex_style |= WS_EX_CONTROLPARENT;
  RECT r = dlg::to_pixels(RECT{t.x, t.y, t.x + t.cx, t.y + t.cy});
  RECT frame{0, 0, r.right - r.left, r.bottom - r.top};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int x = r.left + frame.left, y = r.top + frame.top;
  bool child = (style & WS_CHILD) != 0;
  if (child) {
    x = r.left;
    y = r.top;
  } else if (t.style & DS_CENTER) {
    RECT area{};
    if (owner && IsWindow(owner) && IsWindowVisible(owner)) GetWindowRect(owner, &area);
    else SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    x = area.left + ((area.right - area.left) - width) / 2;
    y = area.top + ((area.bottom - area.top) - height) / 2;
  } else if (owner && !(t.style & DS_ABSALIGN)) {
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    x += origin.x;
    y += origin.y;
  }
  if (!child) {  // centred over an owner near the edge, or placed by the template: on the screen
    const RECT placed = plat::wnd::fit_in_work_area(RECT{x, y, x + width, y + height});
    x = placed.left;
    y = placed.top;
    width = placed.right - placed.left;
    height = placed.bottom - placed.top;
  }

  const char* cls = t.class_name.empty() ? dlg::dialog_class : t.class_name.c_str();
  HWND hwnd = CreateWindowExA(ex_style, cls, t.title.c_str(), style, x, y, width, height, owner, nullptr, instance,
                              nullptr);
  if (!hwnd) return nullptr;
  dlg::destroy_guard_t guard{hwnd};
  {
    std::lock_guard lk(dlg::states_mutex());
    dlg::states()[hwnd].proc = proc;
  }
  SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  dlg::with_state(hwnd, [font](dlg::dialog_state_t& s) {
    s.font = reinterpret_cast<HFONT>(font);
    return 0;
  });

  for (const auto& it : t.items) {
    RECT ir = dlg::to_pixels(RECT{it.x, it.y, it.x + it.cx, it.y + it.cy});
    HWND c = CreateWindowExA(it.ex_style | WS_EX_NOPARENTNOTIFY, it.class_name.c_str(), it.title.c_str(),
                             (it.style | WS_CHILD) & ~WS_POPUP, ir.left, ir.top, ir.right - ir.left,
                             ir.bottom - ir.top, hwnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(it.id)),
                             instance, it.creation_data.empty() ? nullptr : const_cast<BYTE*>(it.creation_data.data()));
    if (!c) {
      if (t.style & DS_NOFAILCREATE) continue;
      return nullptr;  // the guard destroys the half-built dialog
    }
    // each new child goes below the ones before it: template order is z-order, the tab order
    SendMessageA(c, WM_SETFONT, font, FALSE);
  }

  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  LRESULT take_focus = SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param);
  if (!IsWindow(hwnd)) {
    guard.hwnd = nullptr;
    return nullptr;
  }
  if (t.style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOWNORMAL);
  if (take_focus) {
    dlg::move_focus(GetNextDlgTabItem(hwnd, nullptr, FALSE));
  }
  guard.hwnd = nullptr;
  return hwnd;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC proc,
                                LPARAM init_param) {
  dlg::focus_keeper_t focus;  // outlives the dialog
  HWND hwnd = CreateDialogIndirectParamA(instance, dialog_template, owner, proc, init_param);
  if (!hwnd) return -1;
  if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNORMAL);
  char title[256] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  return dlg::run_modal(hwnd, owner, wnd::modal_request_t{"dialog", hwnd, title, ""});
}

BOOL EndDialog(HWND hwnd, INT_PTR result) {
  bool modal = false;
  bool known = dlg::with_state(hwnd, [&](dlg::dialog_state_t& s) {
    s.ended = true;
    s.result = result;
    modal = s.modal;
    return true;
  });
  if (!known) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (modal) PostMessageA(nullptr, WM_NULL, 0, 0);  // wakes the loop, which then ends
  else ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (!dialog || !msg || !msg->hwnd) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    LRESULT code = dlg::dlg_code(msg->hwnd, msg);
    bool all = (code & DLGC_WANTALLKEYS) != 0;
    int vk = static_cast<int>(msg->wParam);
    if (msg->message == WM_KEYDOWN && !all) {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      switch (vk) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) break;
          // With no control focused yet, Tab goes to the first control and Shift+Tab nowhere.
          HWND from = dlg::child_with_focus(dialog);
          if (from || !shift) dlg::move_focus(GetNextDlgTabItem(dialog, from, shift));
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          const bool back = vk == VK_LEFT || vk == VK_UP;
          HWND from = dlg::child_with_focus(dialog);
          // Nothing focused: Down and Right go to the first control, Up and Left nowhere.
          HWND next = from ? GetNextDlgGroupItem(dialog, from, back)
                           : back ? nullptr : GetNextDlgTabItem(dialog, nullptr, FALSE);
          if (next && next != from) {
            dlg::move_focus(next);
            DWORD type = dlg::style_of(next) & BS_TYPEMASK;
            if ((dlg::dlg_code(next, nullptr) & DLGC_RADIOBUTTON) && type == BS_AUTORADIOBUTTON)
              SendMessageA(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = dlg::child_with_focus(dialog);
          if (focus && dlg::is_push_button(focus)) dlg::send_button_command(focus);
          else dlg::send_command(dialog, dlg::current_default_id(dialog));
          return TRUE;
        }
        case VK_ESCAPE:
          dlg::send_command(dialog, IDCANCEL);
          return TRUE;
        case VK_F1: {
          HWND focus = dlg::child_with_focus(dialog);
          HELPINFO hi{};
          hi.cbSize = sizeof hi;
          hi.iContextType = HELPINFO_WINDOW;
          hi.iCtrlId = focus ? GetDlgCtrlID(focus) : 0;
          hi.hItemHandle = focus ? focus : dialog;
          GetCursorPos(&hi.MousePos);
          SendMessageA(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
          return TRUE;
        }
        default:
          break;
      }
    }
    if (msg->message == WM_CHAR && !all && !(code & DLGC_WANTCHARS) &&
        (vk == '\t' || vk == '\r' || vk == 27)) {
      return TRUE;  // the key itself was handled above
    }
    // a letter the focused control does not take is a mnemonic
    if (msg->message == WM_CHAR && !all && !(code & DLGC_WANTCHARS) && dlg::activate_mnemonic(dialog, static_cast<char>(vk)))
      return TRUE;
  }
  if (msg->message == WM_SYSCHAR && dlg::activate_mnemonic(dialog, static_cast<char>(msg->wParam))) return TRUE;
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetDlgCtrlID(c) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char text[16];
  if (is_signed) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  if (translated) *translated = FALSE;
  char text[64] = {};
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextA(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (is_signed && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  unsigned long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > 0xFFFFFFFFull) return 0;  // out of range: not translated
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (is_signed) {
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return static_cast<UINT>(static_cast<int>(s));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageA(c, message, wparam, lparam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto all = dlg::nav_controls(dialog);
  std::vector<HWND> stops;
  for (HWND c : all)
    if ((dlg::style_of(c) & WS_TABSTOP) && dlg::usable(c)) stops.push_back(c);
  if (stops.empty()) return control;
  if (!control) return previous ? stops.back() : stops.front();
  // Walk the z-order from the control, so a control that is not a tab stop still has neighbours.
  std::size_t at = 0;
  while (at < all.size() && all[at] != control) ++at;
  if (at == all.size()) return stops.front();
  std::size_t n = all.size();
  for (std::size_t step = 1; step <= n; ++step) {
    HWND c = all[previous ? (at + n - step) % n : (at + step) % n];
    if ((dlg::style_of(c) & WS_TABSTOP) && dlg::usable(c)) return c;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  // A group lies among the control's siblings: inside a child dialog, arrows stay in that dialog.
  HWND parent = control ? GetParent(control) : nullptr;
  if (!parent || (parent != dialog && !IsChild(dialog, parent))) return control;
  auto all = dlg::children(parent);
  std::size_t at = 0;
  while (at < all.size() && all[at] != control) ++at;
  if (at == all.size()) return control;
  // The group runs from the nearest WS_GROUP control at or before this one to the next one.
  std::size_t first = at;
  while (first > 0 && !(dlg::style_of(all[first]) & WS_GROUP)) --first;
  std::size_t last = at + 1;
  while (last < all.size() && !(dlg::style_of(all[last]) & WS_GROUP)) ++last;
  std::size_t n = last - first;
  for (std::size_t step = 1; step < n; ++step) {
    std::size_t i = previous ? first + (at - first + n - step) % n : first + (at - first + step) % n;
    if (dlg::usable(all[i]) && !dlg::is_control_parent(all[i])) return all[i];
  }
  return control;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (!rect || !IsWindow(dialog)) return FALSE;
  *rect = dlg::to_pixels(*rect);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  SIZE u = dlg::base_units();
  return MAKELONG(static_cast<WORD>(u.cx), static_cast<WORD>(u.cy));
}
