// LISTBOX: strings with item data, single or multiple selection, LBN_ notifications.
#include "control_internal.h"
#include "control_item_list.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace plat::controls {

namespace {

struct listbox_t {
  item_list_t list;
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

bool valid(const listbox_t* l, LONG_PTR i) { return l->list.valid(i); }

void select_single(HWND hwnd, listbox_t* l, int i) {
  for (auto& it : l->list.items()) it.selected = false;
  l->current = i;
  if (i >= 0) l->list.items()[static_cast<std::size_t>(i)].selected = true;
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
  bool add = at == -2;
  std::size_t pos = l->list.insert(at, text, add && (style_of(hwnd) & LBS_SORT));
  l->current = index_after_insert(l->current, pos);
  InvalidateRect(hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(pos);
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
  for (std::size_t i = static_cast<std::size_t>(std::max(l->top, 0)); i < l->list.items().size() && y < r.bottom; ++i, y += h) {
    RECT row{r.left, y, r.right, y + h};
    if (l->list.items()[i].selected) {
      fill(dc, row, COLOR_HIGHLIGHT);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, ink);
    }
    RECT text = row;
    text.left += 2;
    DrawTextA(dc, l->list.items()[i].text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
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
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, l, dc); }, &result)) return result;
  auto index = static_cast<LONG_PTR>(static_cast<int>(wparam));
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
      return insert(hwnd, l, -2, reinterpret_cast<const char*>(lparam));
    case LB_INSERTSTRING:
      return insert(hwnd, l, index, reinterpret_cast<const char*>(lparam));
    case LB_DELETESTRING:
      if (!l->list.erase(index)) return LB_ERR;
      l->current = index_after_erase(l->current, index);
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(l->list.size());
    case LB_RESETCONTENT:
      l->list.clear();
      l->current = -1;
      l->top = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(l->list.items().size());
    case LB_GETTEXT:
      return l->list.copy_text(index, reinterpret_cast<char*>(lparam));
    case LB_GETTEXTLEN:
      return l->list.text_length(index);
    case LB_SETITEMDATA:
      return l->list.set_data(index, lparam);
    case LB_GETITEMDATA:
      return l->list.data(index);
    case LB_SETCURSEL:
      if (multiple(hwnd)) return LB_ERR;
      select_single(hwnd, l, valid(l, index) ? static_cast<int>(index) : -1);
      return valid(l, index) ? index : LB_ERR;
    case LB_GETCURSEL:
      if (multiple(hwnd)) return l->current;
      return l->current >= 0 && l->list.items()[static_cast<std::size_t>(l->current)].selected ? l->current : LB_ERR;
    case LB_SETSEL: {  // lparam -1 means every item
      if (!multiple(hwnd)) return LB_ERR;
      auto which = static_cast<LONG_PTR>(static_cast<int>(lparam));
      if (which == -1) {
        for (auto& it : l->list.items()) it.selected = wparam != 0;
      } else if (valid(l, which)) {
        l->list.items()[static_cast<std::size_t>(which)].selected = wparam != 0;
        l->current = static_cast<int>(which);
      } else {
        return LB_ERR;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case LB_GETSEL:
      return valid(l, index) ? (l->list.items()[static_cast<std::size_t>(index)].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
      if (!multiple(hwnd)) return LB_ERR;
      return std::count_if(l->list.items().begin(), l->list.items().end(), [](const list_item_t& e) { return e.selected; });
    case LB_GETSELITEMS: {
      if (!multiple(hwnd)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lparam);
      LRESULT n = 0;
      for (std::size_t i = 0; i < l->list.items().size() && n < static_cast<LRESULT>(wparam); ++i)
        if (l->list.items()[i].selected) {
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
      return l->list.find(wparam, reinterpret_cast<const char*>(lparam), message == LB_FINDSTRINGEXACT);
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      int i = index_at(hwnd, l, GET_Y_LPARAM(lparam));
      if (i < 0) return 0;
      if (multiple(hwnd)) {
        l->list.items()[static_cast<std::size_t>(i)].selected = !l->list.items()[static_cast<std::size_t>(i)].selected;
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
      int n = static_cast<int>(l->list.items().size());
      if (n == 0) break;
      int to = l->current;
      switch (static_cast<int>(wparam)) {
        case VK_UP: to = std::max(0, l->current - 1); break;
        case VK_DOWN: to = std::min(n - 1, l->current + 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
          if (multiple(hwnd) && l->current >= 0) {
            l->list.items()[static_cast<std::size_t>(l->current)].selected = !l->list.items()[static_cast<std::size_t>(l->current)].selected;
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
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
