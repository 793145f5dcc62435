// Popup menus: a popup window listing the entries, run in a nested modal loop, driven by the
// arrow keys, Enter, Escape, mnemonic characters and the mouse.
#include "menu_internal.h"

#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/wnd_system.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace plat::menu {

namespace {

constexpr int item_height = 19;
constexpr int separator_height = 8;
constexpr int char_width = 7;
constexpr int margin = 20;
constexpr char class_name[] = "#menu_popup";

struct row_t {
  item_t item;
  int top = 0;
  int height = 0;
};

struct popup_t {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  std::vector<row_t> rows;
  int width = 0;
  int height = 0;
  int selected = -1;
  wnd::modal_loop_t* loop = nullptr;
  UINT chosen = 0;
  bool from_bar = false;
  int nav = 0;  // -1 or +1: left the popup for the bar's previous or next entry
};

popup_t* popup_of(HWND hwnd) { return reinterpret_cast<popup_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// The label before the tab; the text after it is the shortcut shown on the right.
std::string label_of(const std::string& text) { return text.substr(0, text.find('\t')); }


std::string without_ampersands(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

void layout(popup_t& p) {
  int y = 2, widest = 0;
  for (auto& r : p.rows) {
    r.top = y;
    if (r.item.separator()) {
      r.height = separator_height;
    } else if (r.item.type & MF_OWNERDRAW) {
      MEASUREITEMSTRUCT mi{ODT_MENU, 0, r.item.id, 0, item_height, r.item.data};
      SendMessageA(p.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
      r.height = static_cast<int>(mi.itemHeight);
      widest = std::max(widest, static_cast<int>(mi.itemWidth));
    } else {
      r.height = item_height;
      widest = std::max(widest, static_cast<int>(without_ampersands(r.item.text).size()) * char_width);
    }
    y += r.height;
  }
  p.width = widest + 2 * margin;
  p.height = y + 2;
}

int row_at(const popup_t& p, POINT pt) {
  if (pt.x < 0 || pt.x >= p.width) return -1;
  for (std::size_t i = 0; i < p.rows.size(); ++i)
    if (pt.y >= p.rows[i].top && pt.y < p.rows[i].top + p.rows[i].height) return static_cast<int>(i);
  return -1;
}

void finish(HWND hwnd, popup_t& p, int row) {
  if (row >= 0) {
    const item_t& it = p.rows[static_cast<std::size_t>(row)].item;
    if (!it.selectable() || it.popup()) return;  // nested popups open nothing here
    p.chosen = it.id;
  }
  p.loop->end(p.chosen);
  ShowWindow(hwnd, SW_HIDE);
}

void select(HWND hwnd, popup_t& p, int row) {
  if (row == p.selected) return;
  p.selected = row;
  InvalidateRect(hwnd, nullptr, TRUE);
}

void step(HWND hwnd, popup_t& p, int direction) {
  int n = static_cast<int>(p.rows.size());
  int at = p.selected;
  for (int k = 0; k < n; ++k) {
    at = at < 0 ? (direction > 0 ? 0 : n - 1) : (at + direction + n) % n;
    if (!p.rows[static_cast<std::size_t>(at)].item.separator()) return select(hwnd, p, at);
  }
}

void on_char(HWND hwnd, popup_t& p, char c) {
  char key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    if (mnemonic_of(p.rows[i].item.text) == key && p.rows[i].item.selectable())
      return finish(hwnd, p, static_cast<int>(i));
  }
  // nothing matched: the owner may pick an entry or close the menu
  LRESULT r = SendMessageA(p.owner, WM_MENUCHAR, MAKEWPARAM(static_cast<unsigned char>(c), MF_POPUP),
                           reinterpret_cast<LPARAM>(p.menu));
  switch (HIWORD(static_cast<DWORD_PTR>(r))) {
    case MNC_CLOSE: return finish(hwnd, p, -1);
    case MNC_EXECUTE: return finish(hwnd, p, LOWORD(static_cast<DWORD_PTR>(r)));
    case MNC_SELECT: return select(hwnd, p, LOWORD(static_cast<DWORD_PTR>(r)));
    default: break;
  }
}

void paint(HWND hwnd, popup_t& p) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT all{0, 0, p.width, p.height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    const row_t& r = p.rows[i];
    RECT rc{2, r.top, p.width - 2, r.top + r.height};
    if (r.item.separator()) {
      RECT line{4, r.top + r.height / 2, p.width - 4, r.top + r.height / 2 + 1};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
      continue;
    }
    if (r.item.type & MF_OWNERDRAW) continue;
    bool hot = static_cast<int>(i) == p.selected;
    if (hot) FillRect(dc, &rc, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!r.item.selectable() ? COLOR_GRAYTEXT
                                 : hot                ? COLOR_HIGHLIGHTTEXT
                                                      : COLOR_MENUTEXT));
    std::string label = without_ampersands(label_of(r.item.text));
    TextOutA(dc, margin, r.top + 2, label.c_str(), static_cast<int>(label.size()));
    auto tab = r.item.text.find('\t');
    if (tab != std::string::npos) {
      std::string shortcut = r.item.text.substr(tab + 1);
      RECT sc{margin, r.top + 2, p.width - margin / 2, r.top + r.height};
      DrawTextA(dc, shortcut.c_str(), static_cast<int>(shortcut.size()), &sc, DT_RIGHT | DT_SINGLELINE);
    }
    if (r.item.state & MF_CHECKED) TextOutA(dc, 6, r.top + 2, "v", 1);
  }
  EndPaint(hwnd, &ps);
}

LRESULT popup_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  popup_t* p = popup_of(hwnd);
  if (!p || !p->loop || p->loop->ended()) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: paint(hwnd, *p); return 0;
    case WM_MOUSEMOVE: {
      int row = row_at(*p, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      if (row >= 0) select(hwnd, *p, row);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      int row = row_at(*p, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      if (row >= 0) finish(hwnd, *p, row);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // with the capture held, a press outside the menu dismisses it
      if (row_at(*p, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) < 0) finish(hwnd, *p, -1);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (static_cast<int>(wparam)) {
        case VK_DOWN: step(hwnd, *p, 1); return 0;
        case VK_UP: step(hwnd, *p, -1); return 0;
        case VK_RETURN: finish(hwnd, *p, p->selected); return 0;
        case VK_ESCAPE: case VK_MENU: finish(hwnd, *p, -1); return 0;
        case VK_LEFT:
        case VK_RIGHT:
          if (p->from_bar) {
            p->nav = wparam == VK_LEFT ? -1 : 1;
            finish(hwnd, *p, -1);
          }
          return 0;
        default: return 0;
      }
    case WM_CHAR:
    case WM_SYSCHAR: on_char(hwnd, *p, static_cast<char>(wparam)); return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd) finish(hwnd, *p, -1);
      return 0;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

void register_class() {
  static const bool done = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = popup_proc;
    wc.lpszClassName = class_name;
    return wnd::register_system_class(wc) != 0;
  }();
  (void)done;
}

std::string listing(const std::vector<row_t>& rows) {
  std::string text;
  for (const auto& r : rows) {
    if (!text.empty()) text += '\n';
    text += r.item.separator() ? "-" : without_ampersands(label_of(r.item.text));
  }
  return text;
}

}  // namespace

char mnemonic_of(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') { ++i; continue; }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

}  // namespace plat::menu

namespace plat::menu {

UINT track_popup(HMENU menu, UINT flags, int x, int y, HWND owner, UINT position, bool from_bar, int* nav) {
  register_class();
  if (!(flags & TPM_NONOTIFY)) {
    if (!from_bar) SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, 0));
  }
  // entries read after WM_INITMENUPOPUP, which may have changed them
  popup_t p;
  p.menu = menu;
  p.owner = owner;
  p.from_bar = from_bar;
  for (auto& it : items_of(menu)) p.rows.push_back(row_t{it, 0, 0});
  layout(p);
  if (flags & TPM_RIGHTALIGN) x -= p.width;
  else if (flags & TPM_CENTERALIGN) x -= p.width / 2;
  if (flags & TPM_BOTTOMALIGN) y -= p.height;
  else if (flags & TPM_VCENTERALIGN) y -= p.height / 2;

  HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, class_name, "", WS_POPUP | WS_BORDER, x, y,
                              p.width, p.height, owner, nullptr, nullptr, nullptr);
  if (!hwnd) return 0;
  HWND old_focus = GetFocus();
  {
    wnd::modal_loop_t loop(hwnd, nullptr);  // the owner stays enabled, as behind a real menu
    p.loop = &loop;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
    if (!from_bar) SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
    ShowWindow(hwnd, SW_SHOWNA);
    SetFocus(hwnd);
    SetCapture(hwnd);
    INT_PTR code = loop.run(wnd::modal_request_t{"popup_menu", hwnd, "", listing(p.rows)});
    p.chosen = loop.ended() ? static_cast<UINT>(code) : 0;  // a quit request leaves without a choice
    p.loop = nullptr;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  DestroyWindow(hwnd);
  if (old_focus && IsWindow(old_focus)) SetFocus(old_focus);
  if (!from_bar) SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  if (nav) *nav = p.chosen ? 0 : p.nav;
  return p.chosen;
}

}  // namespace plat::menu

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu) || !IsWindow(owner)) {
    SetLastError(!IsMenu(menu) ? ERROR_INVALID_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  UINT chosen = plat::menu::track_popup(menu, flags, x, y, owner, 0, false, nullptr);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen == 0) return FALSE;
  PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}
