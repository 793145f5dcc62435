// LISTBOX: strings with item data, single or multiple selection, LBN_ notifications.
#include "control_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace plat::controls {

namespace {

struct entry_t {
  std::string text;
  LPARAM data = 0;
  bool selected = false;
};
struct listbox_t {
  std::vector<entry_t> items;
  int current = -1;  // the caret item; the selection in single-selection lists
  int top = 0;
  bool focused = false;
};

bool multiple(HWND hwnd) { return (style_of(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int item_height(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 13;
}

bool valid(const listbox_t* l, LONG_PTR i) { return i >= 0 && i < static_cast<LONG_PTR>(l->items.size()); }

void select_single(HWND hwnd, listbox_t* l, int i) {
  for (auto& it : l->items) it.selected = false;
  l->current = i;
  if (i >= 0) l->items[static_cast<std::size_t>(i)].selected = true;
  InvalidateRect(hwnd, nullptr, TRUE);
}

void notify_change(HWND hwnd) {
  if (style_of(hwnd) & LBS_NOTIFY) notify(hwnd, LBN_SELCHANGE);
}

int index_at(HWND hwnd, const listbox_t* l, int y) {
  int i = l->top + y / item_height(hwnd);
  return valid(l, i) ? i : -1;
}

LRESULT insert(HWND hwnd, listbox_t* l, LONG_PTR at, const char* text) {
  entry_t e;
  if (text) e.text = text;
  std::size_t pos = at < 0 || at > static_cast<LONG_PTR>(l->items.size()) ? l->items.size() : static_cast<std::size_t>(at);
  if (at == -2 /* add */ && (style_of(hwnd) & LBS_SORT)) {
    pos = static_cast<std::size_t>(std::upper_bound(l->items.begin(), l->items.end(), e.text,
                                                   [](const std::string& t, const entry_t& x) {
                                                     return strcasecmp(t.c_str(), x.text.c_str()) < 0;
                                                   }) - l->items.begin());
  }
  l->items.insert(l->items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(e));
  if (l->current >= static_cast<int>(pos)) ++l->current;
  InvalidateRect(hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(pos);
}

LRESULT find(const listbox_t* l, WPARAM start, const char* text, bool exact) {
  if (!text) return LB_ERR;
  std::size_t n = l->items.size(), len = std::strlen(text);
  std::size_t from = static_cast<int>(start) < 0 ? 0 : static_cast<std::size_t>(start) + 1;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = (from + k) % n;
    const std::string& t = l->items[i].text;
    if (exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, len) == 0) return static_cast<LRESULT>(i);
  }
  return LB_ERR;
}

void paint(HWND hwnd, listbox_t* l, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, control_brush(hwnd, dc, WM_CTLCOLORLISTBOX));
  COLORREF ink = GetTextColor(dc);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  SetBkMode(dc, TRANSPARENT);
  int h = item_height(hwnd);
  int y = r.top;
  for (std::size_t i = static_cast<std::size_t>(std::max(l->top, 0)); i < l->items.size() && y < r.bottom; ++i, y += h) {
    RECT row{r.left, y, r.right, y + h};
    if (l->items[i].selected) {
      fill(dc, row, COLOR_HIGHLIGHT);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, ink);
    }
    RECT text = row;
    text.left += 2;
    DrawTextA(dc, l->items[i].text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (l->focused && static_cast<int>(i) == l->current) frame_focus(dc, row);
  }
  SelectObject(dc, old);
}

}  // namespace

LRESULT listbox_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* l = manage_state<listbox_t>(hwnd, message);
  if (!l) return DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (font_message(hwnd, message, wparam, lparam, &result)) return result;
  auto index = static_cast<LONG_PTR>(static_cast<int>(wparam));
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
      return insert(hwnd, l, -2, reinterpret_cast<const char*>(lparam));
    case LB_INSERTSTRING:
      return insert(hwnd, l, index, reinterpret_cast<const char*>(lparam));
    case LB_DELETESTRING:
      if (!valid(l, index)) return LB_ERR;
      l->items.erase(l->items.begin() + index);
      if (l->current == index) l->current = -1;
      else if (l->current > index) --l->current;
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(l->items.size());
    case LB_RESETCONTENT:
      l->items.clear();
      l->current = -1;
      l->top = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(l->items.size());
    case LB_GETTEXT:
      if (!valid(l, index)) return LB_ERR;
      if (lparam) std::memcpy(reinterpret_cast<char*>(lparam), l->items[static_cast<std::size_t>(index)].text.c_str(),
                              l->items[static_cast<std::size_t>(index)].text.size() + 1);
      return static_cast<LRESULT>(l->items[static_cast<std::size_t>(index)].text.size());
    case LB_GETTEXTLEN:
      return valid(l, index) ? static_cast<LRESULT>(l->items[static_cast<std::size_t>(index)].text.size()) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(l, index)) return LB_ERR;
      l->items[static_cast<std::size_t>(index)].data = lparam;
      return TRUE;
    case LB_GETITEMDATA:
      return valid(l, index) ? l->items[static_cast<std::size_t>(index)].data : LB_ERR;
    case LB_SETCURSEL:
      if (multiple(hwnd)) return LB_ERR;
      select_single(hwnd, l, valid(l, index) ? static_cast<int>(index) : -1);
      return valid(l, index) ? index : LB_ERR;
    case LB_GETCURSEL:
      if (multiple(hwnd)) return l->current;
      return l->current >= 0 && l->items[static_cast<std::size_t>(l->current)].selected ? l->current : LB_ERR;
    case LB_SETSEL: {  // lparam -1 means every item
      if (!multiple(hwnd)) return LB_ERR;
      auto which = static_cast<LONG_PTR>(static_cast<int>(lparam));
      if (which == -1) {
        for (auto& it : l->items) it.selected = wparam != 0;
      } else if (valid(l, which)) {
        l->items[static_cast<std::size_t>(which)].selected = wparam != 0;
        l->current = static_cast<int>(which);
      } else {
        return LB_ERR;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case LB_GETSEL:
      return valid(l, index) ? (l->items[static_cast<std::size_t>(index)].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
      if (!multiple(hwnd)) return LB_ERR;
      return std::count_if(l->items.begin(), l->items.end(), [](const entry_t& e) { return e.selected; });
    case LB_GETSELITEMS: {
      if (!multiple(hwnd)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lparam);
      LRESULT n = 0;
      for (std::size_t i = 0; i < l->items.size() && n < static_cast<LRESULT>(wparam); ++i)
        if (l->items[i].selected) {
          if (out) out[n] = static_cast<int>(i);
          ++n;
        }
      return n;
    }
    case LB_GETTOPINDEX:
      return l->top;
    case LB_SETTOPINDEX:
      if (!valid(l, index)) return LB_ERR;
      l->top = static_cast<int>(index);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_GETITEMHEIGHT:
      return item_height(hwnd);
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return find(l, wparam, reinterpret_cast<const char*>(lparam), message == LB_FINDSTRINGEXACT);
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      int i = index_at(hwnd, l, GET_Y_LPARAM(lparam));
      if (i < 0) return 0;
      if (multiple(hwnd)) {
        l->items[static_cast<std::size_t>(i)].selected = !l->items[static_cast<std::size_t>(i)].selected;
        l->current = i;
        InvalidateRect(hwnd, nullptr, TRUE);
      } else {
        select_single(hwnd, l, i);
      }
      notify_change(hwnd);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      if (index_at(hwnd, l, GET_Y_LPARAM(lparam)) >= 0 && (style_of(hwnd) & LBS_NOTIFY)) notify(hwnd, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      int n = static_cast<int>(l->items.size());
      if (n == 0) break;
      int to = l->current;
      switch (static_cast<int>(wparam)) {
        case VK_UP: to = std::max(0, l->current - 1); break;
        case VK_DOWN: to = std::min(n - 1, l->current + 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
          if (multiple(hwnd) && l->current >= 0) {
            l->items[static_cast<std::size_t>(l->current)].selected = !l->items[static_cast<std::size_t>(l->current)].selected;
            InvalidateRect(hwnd, nullptr, TRUE);
            notify_change(hwnd);
          }
          return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
      }
      if (multiple(hwnd)) {
        l->current = to;
        InvalidateRect(hwnd, nullptr, TRUE);
      } else if (to != l->current) {
        select_single(hwnd, l, to);
        notify_change(hwnd);
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      l->focused = message == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(hwnd, l, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(hwnd, l, reinterpret_cast<HDC>(wparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
