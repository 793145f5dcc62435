// Popup menus: a popup window listing the entries, run in a nested modal loop, driven by the
// arrow keys, Enter, Escape, mnemonic characters and the mouse. Sub-menus open beside their entry
// (Right, Enter, a click, or the pointer resting on it) and close with Left or Escape.
#include "control_internal.h"
#include "menu_internal.h"

#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/wnd_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat::menu {

namespace {

constexpr int item_height = 19;
constexpr int separator_height = 8;
constexpr int char_width = 7;
constexpr int margin = 20;
constexpr int check_size = 13;  // the check mark's square, in the margin
constexpr char class_name[] = "#menu_popup";

struct row_t {
  item_t item;
  int top = 0;
  int height = 0;
};

struct tracker_t;

// One open menu: the first is the menu tracked, each further one a sub-menu of the one before.
struct level_t {
  tracker_t* tracker = nullptr;
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  std::vector<row_t> rows;
  int width = 0;
  int height = 0;
  int selected = -1;
};

// The state of one tracking: the open levels, the loop and its outcome. The first level's window
// holds the capture and the focus for all of them; input goes to the deepest level under the
// pointer, keys to the deepest level.
struct tracker_t {
  HWND owner = nullptr;
  UINT flags = 0;
  bar_link_t* bar = nullptr;  // set when the popup drops down from a menu bar
  std::vector<std::unique_ptr<level_t>> levels;
  wnd::modal_loop_t* loop = nullptr;
  UINT chosen = 0;
  // a row the pointer rests on, whose sub-menu opens (or whose sibling's closes) after a delay
  int hover_level = -1, hover_row = -1;

  level_t& deepest() { return *levels.back(); }
  HWND root() const { return levels.front()->hwnd; }
};

enum : UINT_PTR { hover_timer = 1 };
constexpr UINT hover_delay_ms = 400;

level_t* level_of(HWND hwnd) { return reinterpret_cast<level_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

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

void layout(level_t& p, HWND owner) {
  int y = 2, widest = 0;
  for (auto& r : p.rows) {
    r.top = y;
    if (r.item.separator()) {
      r.height = separator_height;
    } else if (r.item.type & MF_OWNERDRAW) {
      MEASUREITEMSTRUCT mi{ODT_MENU, 0, r.item.id, 0, item_height, r.item.data};
      SendMessageA(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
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

int row_at(const level_t& p, POINT pt) {
  if (pt.x < 0 || pt.x >= p.width) return -1;
  for (std::size_t i = 0; i < p.rows.size(); ++i)
    if (pt.y >= p.rows[i].top && pt.y < p.rows[i].top + p.rows[i].height) return static_cast<int>(i);
  return -1;
}

const item_t* item_at(const level_t& p, int row) {
  return row >= 0 && row < static_cast<int>(p.rows.size()) ? &p.rows[static_cast<std::size_t>(row)].item : nullptr;
}

void end(tracker_t& t, UINT chosen) {
  t.chosen = chosen;
  t.loop->end(chosen);
  for (auto& l : t.levels) ShowWindow(l->hwnd, SW_HIDE);
}

void select(level_t& p, int row) {
  if (row == p.selected) return;
  p.selected = row;
  InvalidateRect(p.hwnd, nullptr, TRUE);
}

// Closes the levels below `depth` (0: everything but the first).
void close_below(tracker_t& t, std::size_t depth) {
  while (t.levels.size() > depth + 1) {
    HWND hwnd = t.levels.back()->hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    t.levels.pop_back();
    DestroyWindow(hwnd);
  }
}

HWND create_level_window(tracker_t& t, level_t& l, int x, int y) {
  // Never activated: the owner stays the active window, its caption drawn active, while the menu
  // holds the keyboard focus.
  l.hwnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, class_name, "", WS_POPUP | WS_BORDER,
                           x, y, l.width, l.height, t.owner, nullptr, nullptr, nullptr);
  if (l.hwnd) SetWindowLongPtrA(l.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&l));
  return l.hwnd;
}

std::unique_ptr<level_t> prepare(tracker_t& t, HMENU menu, UINT position) {
  if (!(t.flags & TPM_NONOTIFY))
    SendMessageA(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, 0));
  // entries read after WM_INITMENUPOPUP, which may have changed them
  auto l = std::make_unique<level_t>();
  l->tracker = &t;
  l->menu = menu;
  for (auto& it : items_of(menu)) l->rows.push_back(row_t{it, 0, 0});
  layout(*l, t.owner);
  return l;
}

void step(level_t& p, int direction) {
  int n = static_cast<int>(p.rows.size());
  int at = p.selected;
  for (int k = 0; k < n; ++k) {
    at = at < 0 ? (direction > 0 ? 0 : n - 1) : (at + direction + n) % n;
    // A row measured with no height (a region's marker) cannot be shown selected.
    const auto& r = p.rows[static_cast<std::size_t>(at)];
    if (!r.item.separator() && r.height > 0) return select(p, at);
  }
}

// Opens the sub-menu of `row` in level `depth` beside that row, closing deeper levels first.
void open_sub(tracker_t& t, std::size_t depth, int row, bool select_first) {
  close_below(t, depth);
  level_t& parent = *t.levels[depth];
  const item_t* it = item_at(parent, row);
  if (!it || !it->popup() || !it->selectable() || !IsMenu(it->sub)) return;
  select(parent, row);
  auto l = prepare(t, it->sub, static_cast<UINT>(row));
  RECT pr;
  GetWindowRect(parent.hwnd, &pr);
  int x = pr.right - 3, y = pr.top + parent.rows[static_cast<std::size_t>(row)].top - 2;
  if (x + l->width > GetSystemMetrics(SM_CXSCREEN)) x = std::max(0, static_cast<int>(pr.left) - l->width + 3);
  if (y + l->height > GetSystemMetrics(SM_CYSCREEN)) y = std::max(0, GetSystemMetrics(SM_CYSCREEN) - l->height);
  if (!create_level_window(t, *l, x, y)) return;
  level_t& added = *l;
  t.levels.push_back(std::move(l));
  if (select_first) step(added, 1);
  ShowWindow(added.hwnd, SW_SHOWNA);
}

// Enter, a click or a mnemonic on a row: a sub-menu opens, a command ends the tracking.
void activate(tracker_t& t, std::size_t depth, int row, bool from_keyboard) {
  const item_t* it = item_at(*t.levels[depth], row);
  if (!it || !it->selectable()) return;
  if (it->popup()) return open_sub(t, depth, row, from_keyboard);
  end(t, it->id);
}

void on_char(tracker_t& t, char c) {
  level_t& p = t.deepest();
  const std::size_t depth = t.levels.size() - 1;
  char key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    if (mnemonic_of(p.rows[i].item.text) == key && p.rows[i].item.selectable())
      return activate(t, depth, static_cast<int>(i), true);
  }
  // nothing matched: the owner may pick an entry or close the menu
  LRESULT r = SendMessageA(t.owner, WM_MENUCHAR, MAKEWPARAM(static_cast<unsigned char>(c), MF_POPUP),
                           reinterpret_cast<LPARAM>(p.menu));
  switch (HIWORD(static_cast<DWORD_PTR>(r))) {
    case MNC_CLOSE: return end(t, 0);
    case MNC_EXECUTE: return activate(t, depth, LOWORD(static_cast<DWORD_PTR>(r)), true);
    case MNC_SELECT: return select(p, LOWORD(static_cast<DWORD_PTR>(r)));
    default: break;
  }
}

// Leaves for the bar's entry `step` away from this popup's own.
void along_bar(tracker_t& t, int step) {
  if (!t.bar) return;
  t.bar->next = t.bar->index + step;  // the bar wraps it round
  end(t, 0);
}

void on_key(tracker_t& t, int vk) {
  level_t& p = t.deepest();
  const std::size_t depth = t.levels.size() - 1;
  const item_t* selected = item_at(p, p.selected);
  switch (vk) {
    case VK_DOWN: return step(p, 1);
    case VK_UP: return step(p, -1);
    case VK_RETURN: return activate(t, depth, p.selected, true);
    case VK_ESCAPE:
      if (depth > 0) return close_below(t, depth - 1);
      return end(t, 0);
    case VK_MENU: return end(t, 0);
    case VK_RIGHT:
      if (selected && selected->popup() && selected->selectable()) return open_sub(t, depth, p.selected, true);
      return along_bar(t, 1);
    case VK_LEFT:
      if (depth > 0) return close_below(t, depth - 1);
      return along_bar(t, -1);
    default: return;
  }
}

// The deepest level under a point of the first level's client area, and the row there.
std::pair<int, int> hit(tracker_t& t, LPARAM lparam) {
  POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(t.root(), &screen);
  for (std::size_t i = t.levels.size(); i-- > 0;) {
    level_t& l = *t.levels[i];
    RECT r;
    GetWindowRect(l.hwnd, &r);
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
    POINT client = screen;
    ScreenToClient(l.hwnd, &client);
    return {static_cast<int>(i), row_at(l, client)};
  }
  return {-1, -1};
}

void on_mouse_move(tracker_t& t, LPARAM lparam) {
  auto [depth, row] = hit(t, lparam);
  if (depth < 0 && t.bar && t.bar->entry_at) {  // over the bar: another entry's drop-down opens
    POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ClientToScreen(t.root(), &screen);
    const int entry = t.bar->entry_at(screen);
    if (entry >= 0 && entry != t.bar->index) {
      t.bar->next = entry;
      end(t, 0);
    }
    return;
  }
  if (depth < 0 || row < 0) return;
  level_t& l = *t.levels[static_cast<std::size_t>(depth)];
  if (row == l.selected && static_cast<std::size_t>(depth) + 1 == t.levels.size()) return;
  const bool open_here = static_cast<std::size_t>(depth) + 1 < t.levels.size() && row == l.selected;
  select(l, row);
  if (open_here) {  // back on the row whose sub-menu is open: keep it
    KillTimer(t.root(), hover_timer);
    t.hover_level = -1;
    return;
  }
  t.hover_level = depth;
  t.hover_row = row;
  SetTimer(t.root(), hover_timer, hover_delay_ms, nullptr);
}

// The pointer rested on a row: open its sub-menu, or close a sibling's.
void on_hover(tracker_t& t) {
  KillTimer(t.root(), hover_timer);
  const int depth = std::exchange(t.hover_level, -1);
  if (depth < 0 || static_cast<std::size_t>(depth) >= t.levels.size()) return;
  level_t& l = *t.levels[static_cast<std::size_t>(depth)];
  if (l.selected != t.hover_row) return;
  const item_t* it = item_at(l, l.selected);
  if (it && it->popup()) open_sub(t, static_cast<std::size_t>(depth), l.selected, false);
  else close_below(t, static_cast<std::size_t>(depth));
}

void paint(HWND hwnd, level_t& p) {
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
    const int text_colour = !r.item.selectable() ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
    SetTextColor(dc, GetSysColor(text_colour));
    std::string label = without_ampersands(label_of(r.item.text));
    TextOutA(dc, margin, r.top + 2, label.c_str(), static_cast<int>(label.size()));
    auto tab = r.item.text.find('\t');
    if (tab != std::string::npos) {
      std::string shortcut = r.item.text.substr(tab + 1);
      RECT sc{margin, r.top + 2, p.width - margin / 2, r.top + r.height};
      DrawTextA(dc, shortcut.c_str(), static_cast<int>(shortcut.size()), &sc, DT_RIGHT | DT_SINGLELINE);
    }
    if (r.item.state & MF_CHECKED)
      controls::draw_check_mark(dc, (margin - check_size) / 2, r.top + (r.height - check_size) / 2,
                                GetSysColor(text_colour));
    if (r.item.popup()) {  // a small arrow towards the sub-menu
      const int x = p.width - 12, y = r.top + r.height / 2;
      POINT arrow[] = {{x, y - 4}, {x + 4, y}, {x, y + 4}};
      HBRUSH brush = GetSysColorBrush(text_colour);
      HGDIOBJ old_brush = SelectObject(dc, brush);
      HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
      Polygon(dc, arrow, 3);
      SelectObject(dc, old_pen);
      SelectObject(dc, old_brush);
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT popup_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  level_t* l = level_of(hwnd);
  if (!l || !l->tracker->loop || l->tracker->loop->ended()) return DefWindowProcA(hwnd, message, wparam, lparam);
  tracker_t& t = *l->tracker;
  if (message == WM_PAINT) {
    paint(hwnd, *l);
    return 0;
  }
  if (message == MN_GETHMENU) return reinterpret_cast<LRESULT>(l->menu);
  if (hwnd != t.root()) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_MOUSEMOVE: on_mouse_move(t, lparam); return 0;
    case WM_TIMER:
      if (wparam == hover_timer) on_hover(t);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      auto [depth, row] = hit(t, lparam);
      if (depth >= 0 && row >= 0) activate(t, static_cast<std::size_t>(depth), row, false);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // with the capture held, a press outside every open menu dismisses them
      if (hit(t, lparam).first < 0) end(t, 0);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: on_key(t, static_cast<int>(wparam)); return 0;
    case WM_CHAR:
    case WM_SYSCHAR: on_char(t, static_cast<char>(wparam)); return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd) end(t, 0);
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

bool drops_from_bar(HWND hwnd) {
  char name[32] = {};
  if (!GetClassNameA(hwnd, name, sizeof name) || std::strcmp(name, class_name) != 0) return false;
  const level_t* l = level_of(hwnd);
  return l && l->tracker && l->tracker->bar;
}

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

UINT track_popup(HMENU menu, UINT flags, int x, int y, HWND owner, UINT position, bar_link_t* bar) {
  register_class();
  const bool from_bar = bar != nullptr;
  tracker_t t;
  t.owner = owner;
  t.flags = flags;
  t.bar = bar;
  if (!(flags & TPM_NONOTIFY) && !from_bar) SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  auto first = prepare(t, menu, position);
  if (flags & TPM_RIGHTALIGN) x -= first->width;
  else if (flags & TPM_CENTERALIGN) x -= first->width / 2;
  if (flags & TPM_BOTTOMALIGN) y -= first->height;
  else if (flags & TPM_VCENTERALIGN) y -= first->height / 2;
  if (!create_level_window(t, *first, x, y)) return 0;
  const std::string rows = listing(first->rows);
  t.levels.push_back(std::move(first));
  HWND root = t.root();
  HWND old_focus = GetFocus();
  {
    wnd::modal_loop_t loop(root, nullptr);  // the owner stays enabled, as behind a real menu
    t.loop = &loop;
    if (!from_bar) SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
    ShowWindow(root, SW_SHOWNA);
    SetFocus(root);
    SetCapture(root);
    // The keyboard is the menu's while it is open, wherever the focus went meanwhile (a window
    // activated as the menu opened, a dialog's control under it).
    const auto keys_to_menu = [root](MSG& m) {
      if (m.message < WM_KEYFIRST || m.message > WM_KEYLAST || m.hwnd == root) return false;
      m.hwnd = root;
      TranslateMessage(&m);
      DispatchMessageA(&m);
      return true;
    };
    INT_PTR code = loop.run(wnd::modal_request_t{"popup_menu", root, "", rows}, {{}, {}, keys_to_menu});
    t.chosen = loop.ended() ? static_cast<UINT>(code) : 0;  // a quit request leaves without a choice
    t.loop = nullptr;
    KillTimer(root, hover_timer);
    if (GetCapture() == root) ReleaseCapture();
  }
  close_below(t, 0);
  SetWindowLongPtrA(root, GWLP_USERDATA, 0);
  DestroyWindow(root);
  if (old_focus && IsWindow(old_focus)) SetFocus(old_focus);
  if (!from_bar) SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  if (bar && t.chosen) bar->next.reset();
  return t.chosen;
}

}  // namespace plat::menu

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu) || !IsWindow(owner)) {
    SetLastError(!IsMenu(menu) ? ERROR_INVALID_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  UINT chosen = plat::menu::track_popup(menu, flags, x, y, owner, 0, nullptr);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen == 0) return FALSE;
  PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}
