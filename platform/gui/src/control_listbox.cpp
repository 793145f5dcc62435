// LISTBOX: strings with item data, single or multiple selection, LBN_ notifications.
#include "control_internal.h"
#include "control_item_list.h"
#include "plat/time.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace plat::controls {

namespace {

// State of one list box, reached through the window's state slot. `current` is -1 or a valid
// index, so code that changes the list must adjust it in the same step.
struct listbox_t {
  item_list_t list;
  int current = -1;  // the caret item; the selection in single-selection lists
  // First item drawn. Changes go through set_top, which limits it to 0..last_top; only emptying
  // the list resets it directly.
  int top = 0;
  int height = 0;    // of every item, set by LB_SETITEMHEIGHT; 0 follows the font
  bool focused = false;
  // Read once at WM_CREATE; update_bar goes by this flag and not by the window style.
  bool bar = false;      // created with WS_VSCROLL: the bar shows while items run past the view
  std::string typed;     // the prefix typed so far, and when its last letter came
  DWORD typed_at = 0;
};

// Letters typed within this many milliseconds of each other make one prefix.
constexpr DWORD typing_pause = 1000;

// Both styles are treated alike: a click toggles one item and leaves the others as they are.
bool multiple(HWND hwnd) { return (style_of(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// A height set by message wins; otherwise the current font is measured on each call. The result is
// at least 1, which the callers that divide by it rely on.
int item_height(HWND hwnd) {
  if (const auto* l = state_of<listbox_t>(hwnd); l && l->height > 0) return l->height;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 13;
}

bool valid(const listbox_t* l, LONG_PTR i) { return l->list.valid(i); }

// Clears every flag before setting one, so at most one item stays selected. `i` must be valid or
// -1, which leaves nothing selected. The parent is not told here; callers acting for the user call
// notify_change themselves.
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
  // Tested before the division, since -5 / 13 rounds to 0 and would hit the top row. With top 4
  // and 13-pixel rows, y = 30 gives 4 + 2 = 6.
  if (y < 0) return -1;
  int i = l->top + y / item_height(hwnd);
  return valid(l, i) ? i : -1;
}

int count(const listbox_t* l) { return static_cast<int>(l->list.size()); }

// Whole rows the client area shows, at least one.
int rows_shown(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  // Rounds down, so a partly visible row does not count: 100 pixels with 13-pixel rows give 7.
  return std::max(1, static_cast<int>(r.bottom - r.top) / item_height(hwnd));
}

// Ten items with four rows shown give 6, so items 6 to 9 fill the last page. A list shorter than
// the view gives 0.
int last_top(HWND hwnd, const listbox_t* l) { return std::max(0, count(l) - rows_shown(hwnd)); }

void update_bar(HWND hwnd, const listbox_t* l) {
  if (!l->bar) return;
  UINT mask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (style_of(hwnd) & LBS_DISABLENOSCROLL) mask |= SIF_DISABLENOSCROLL;
  // The range is in items and the page in rows, so the furthest bar position equals last_top: for
  // ten items and four rows, 9 - 4 + 1 = 6.
  SCROLLINFO si{sizeof si, mask, 0, std::max(0, count(l) - 1), static_cast<UINT>(rows_shown(hwnd)), l->top, 0};
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Moves the view to start at `top`, kept so that the last page is full.
void set_top(HWND hwnd, listbox_t* l, int top) {
  // The limit follows the item count and the view height, so callers pass the present top again
  // after either changes. With four rows and top 6, going from ten items to nine pulls it back to
  // 5.
  top = std::clamp(top, 0, last_top(hwnd, l));
  if (top != l->top) {
    l->top = top;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // Done even when the top stays, because the range or page may have changed.
  update_bar(hwnd, l);
}

// Scrolls as little as needed to show item `i`.
void show_item(HWND hwnd, listbox_t* l, int i) {
  // With no item to show, as after the selection is cleared, this still brings the top into range
  // and refreshes the bar.
  if (!valid(l, i)) return set_top(hwnd, l, l->top);
  int rows = rows_shown(hwnd);
  int top = l->top;
  // With top 2 and four rows, items 2 to 5 are visible: item 1 moves the top to 1, item 7 moves it
  // to 4, and item 3 leaves it alone.
  if (i < top) top = i;
  else if (i >= top + rows) top = i - rows + 1;
  set_top(hwnd, l, top);
}

void scroll_by_code(HWND hwnd, listbox_t* l, WORD code, int thumb) {
  // One row less than the view, so a row of the old page stays visible. The cases below need no
  // range checks, as set_top limits the result.
  int page = std::max(1, rows_shown(hwnd) - 1);
  switch (code) {
    case SB_LINEUP: set_top(hwnd, l, l->top - 1); break;
    case SB_LINEDOWN: set_top(hwnd, l, l->top + 1); break;
    case SB_PAGEUP: set_top(hwnd, l, l->top - page); break;
    case SB_PAGEDOWN: set_top(hwnd, l, l->top + page); break;
    // The thumb position is an item index, because update_bar sets the range in items.
    case SB_THUMBTRACK: case SB_THUMBPOSITION: set_top(hwnd, l, thumb); break;
    case SB_TOP: set_top(hwnd, l, 0); break;
    case SB_BOTTOM: set_top(hwnd, l, last_top(hwnd, l)); break;
    default: break;
  }
}

// Moves the caret to `to` (the selection with it in single-selection lists) and shows it.
void move_to(HWND hwnd, listbox_t* l, int to) {
  if (!valid(l, to)) return;
  // Here only the caret moves: the selected flags stay and no notification goes out.
  if (multiple(hwnd)) {
    l->current = to;
    InvalidateRect(hwnd, nullptr, TRUE);
  } else if (to != l->current || !l->list.items()[static_cast<std::size_t>(to)].selected) {
    select_single(hwnd, l, to);
    notify_change(hwnd);
  }
  // Runs even if the selection did not change, so a key press brings back a caret item that was
  // scrolled out of view.
  show_item(hwnd, l, to);
}

// A letter typed: the next item starting with it, or with the letters typed just before.
void type_letter(HWND hwnd, listbox_t* l, char ch) {
  DWORD now = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps to 0.
  if (now - l->typed_at > typing_pause) l->typed.clear();
  l->typed_at = now;
  l->typed += ch;
  // A repeated first letter steps through the items that start with it.
  bool repeat = l->typed.size() > 1 && l->typed.find_first_not_of(l->typed[0]) == std::string::npos;
  std::string prefix = repeat ? l->typed.substr(0, 1) : l->typed;
  // find starts one past `from`. A first or repeated letter therefore looks beyond the current
  // item, while a longer prefix tries the current item first. With apple, avocado and the caret on
  // 0, "a" then "v" within the pause goes to 1 and stays there, since "av" still matches it.
  int from = l->typed.size() == 1 || repeat ? l->current : l->current - 1;
  LRESULT i = l->list.find(static_cast<WPARAM>(from < 0 ? -1 : from), prefix.c_str(), false);
  if (i >= 0) move_to(hwnd, l, static_cast<int>(i));
}

LRESULT insert(HWND hwnd, listbox_t* l, LONG_PTR at, const char* text) {
  // LB_ADDSTRING passes -2, and only then does LBS_SORT apply; LB_INSERTSTRING keeps the position
  // it was given, even in a sorted list.
  bool add = at == -2;
  std::size_t pos = l->list.insert(at, text, add && (style_of(hwnd) & LBS_SORT));
  // Keeps the caret on the same item when the new one lands at or before it.
  l->current = index_after_insert(l->current, pos);
  InvalidateRect(hwnd, nullptr, TRUE);
  update_bar(hwnd, l);
  return static_cast<LRESULT>(pos);
}

void paint(HWND hwnd, listbox_t* l, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, control_brush(hwnd, dc, WM_CTLCOLORLISTBOX));
  // Read after control_brush, which may have changed the text colour, so that unselected rows can
  // return to it after a highlighted one.
  COLORREF ink = GetTextColor(dc);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  SetBkMode(dc, TRANSPARENT);
  int h = item_height(hwnd);
  int y = r.top;
  // Starts at the top item and stops at the first row wholly below the client area, so a partly
  // visible last row is still drawn.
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
    // DT_NOPREFIX shows '&' in an item as it is, with no mnemonic.
    DrawTextA(dc, l->list.items()[i].text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (l->focused && static_cast<int>(i) == l->current) frame_focus(dc, row);
  }
  SelectObject(dc, old);
}

}  // namespace

// The state comes first, then fonts and painting, then the switch. Cases that `break` go on to
// DefWindowProcA. Without state, as in WM_NCDESTROY once it is deleted, the default procedure
// handles the message alone.
LRESULT listbox_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* l = manage_state<listbox_t>(hwnd, message);
  if (!l) return DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (font_message(hwnd, message, wparam, lparam, &result)) {
    if (message == WM_SETFONT) {
      l->height = 0;  // a new font sets the height of the items again
      set_top(hwnd, l, l->top);  // the rows shown change with the font
    }
    return result;
  }
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, l, dc); }, &result)) return result;
  // Going through int keeps a negative index negative: 0xFFFFFFFF in a 64-bit WPARAM becomes -1
  // and fails the range check.
  auto index = static_cast<LONG_PTR>(static_cast<int>(wparam));
  switch (message) {
    case WM_CREATE:
      l->bar = (style_of(hwnd) & WS_VSCROLL) != 0;
      update_bar(hwnd, l);
      break;
    case WM_SIZE:
      set_top(hwnd, l, l->top);
      break;
    case WM_GETDLGCODE:
      // Makes a dialog leave arrow keys and characters to the list instead of using them for
      // navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
      return insert(hwnd, l, -2, reinterpret_cast<const char*>(lparam));
    case LB_INSERTSTRING:
      return insert(hwnd, l, index, reinterpret_cast<const char*>(lparam));
    case LB_DELETESTRING:
      if (!l->list.erase(index)) return LB_ERR;
      // Follows the erase, so a bad index returns before the caret is touched. Deleting the caret
      // item leaves it at -1.
      l->current = index_after_erase(l->current, index);
      InvalidateRect(hwnd, nullptr, TRUE);
      set_top(hwnd, l, l->top);
      return static_cast<LRESULT>(l->list.size());
    case LB_RESETCONTENT:
      l->list.clear();
      l->current = -1;
      l->top = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      update_bar(hwnd, l);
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
      // Any index out of range clears the selection, and LB_ERR is returned for it below. No
      // LBN_SELCHANGE is sent for a change made by message.
      select_single(hwnd, l, valid(l, index) ? static_cast<int>(index) : -1);
      show_item(hwnd, l, l->current);
      return valid(l, index) ? index : LB_ERR;
    case LB_GETCURSEL:  // in a multiple-selection list, the caret item, as LB_GETCARETINDEX
      if (multiple(hwnd)) return l->current >= 0 ? l->current : 0;
      return l->current >= 0 && l->list.items()[static_cast<std::size_t>(l->current)].selected ? l->current : LB_ERR;
    case LB_SETSEL: {  // lparam -1 means every item
      if (!multiple(hwnd)) return LB_ERR;
      auto which = static_cast<LONG_PTR>(static_cast<int>(lparam));
      // Changes the flags alone; the caret and the view move only when a single item is named.
      if (which == -1) {
        for (auto& it : l->list.items()) it.selected = wparam != 0;
      } else if (valid(l, which)) {
        l->list.items()[static_cast<std::size_t>(which)].selected = wparam != 0;
        l->current = static_cast<int>(which);
        show_item(hwnd, l, l->current);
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
      // Writes indexes in ascending order, at most `wparam` of them.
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
      // Index 0 is accepted for an empty list, where it is the only possible top.
      if (!valid(l, index) && !(index == 0 && count(l) == 0)) return LB_ERR;
      set_top(hwnd, l, static_cast<int>(index));
      return 0;
    case LB_GETCARETINDEX:
      return l->current >= 0 ? l->current : 0;
    case LB_SETCARETINDEX:
      if (!valid(l, index)) return LB_ERR;
      // In a single-selection list the caret is the selection, so there the message only scrolls.
      if (multiple(hwnd)) {
        l->current = static_cast<int>(index);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      show_item(hwnd, l, static_cast<int>(index));
      return 0;
    case LB_ITEMFROMPOINT: {  // the nearest item; HIWORD 1 when the point lies outside the items
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // Must come before the clamp below, whose upper bound would be -1 for an empty list.
      if (count(l) == 0) return MAKELONG(0, 1);
      int h = item_height(hwnd);
      int row = std::max(0, static_cast<int>(p.y)) / h;
      int i = std::clamp(l->top + row, 0, count(l) - 1);
      // With three 13-pixel rows from top 0, y = 60 falls in row 4; `i` is limited to 2, and the
      // mismatch marks the point as outside.
      bool outside = !PtInRect(&r, p) || l->top + row != i;
      return MAKELONG(static_cast<WORD>(i), outside ? 1 : 0);
    }
    case WM_VSCROLL:
      // A non-zero `lparam` names a separate scroll bar control, not the list's own bar.
      if (!lparam) scroll_by_code(hwnd, l, LOWORD(wparam), static_cast<short>(HIWORD(wparam)));
      return 0;
    case WM_MOUSEWHEEL:
      // One notch is a delta of 120 and moves three rows. Multiplying first lets a part of a notch
      // count: 40 moves one row.
      set_top(hwnd, l, l->top - 3 * GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
      return 0;
    case WM_CHAR:  // printable letters find items by prefix; the space and control keys are not typed
      if (wparam <= ' ' || wparam >= 0x7F) break;
      if (count(l) > 0) type_letter(hwnd, l, static_cast<char>(wparam));
      return 0;
    case LB_GETITEMHEIGHT:
      return item_height(hwnd);
    case LB_SETITEMHEIGHT: {  // one height for every item, in the low word; 1 to 255 pixels
      const int height = LOWORD(lparam);
      if (height < 1 || height > 255) return LB_ERR;
      // Holds until the next WM_SETFONT, which sets it back to 0.
      l->height = height;
      InvalidateRect(hwnd, nullptr, TRUE);
      set_top(hwnd, l, l->top);
      return LB_OKAY;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return l->list.find(wparam, reinterpret_cast<const char*>(lparam), message == LB_FINDSTRINGEXACT);
    case WM_MOUSEACTIVATE:  // a dropped-down list is clicked without taking the activation
      if (style_of(hwnd) & WS_POPUP) return MA_NOACTIVATE;
      break;
    case WM_LBUTTONDOWN: {
      // A dropped-down list leaves the focus with its combo box.
      if (!(style_of(hwnd) & WS_POPUP)) SetFocus(hwnd);
      // Resolved before show_item below, which may scroll another item under the pointer.
      int i = index_at(hwnd, l, GET_Y_LPARAM(lparam));
      if (i < 0) return 0;
      if (multiple(hwnd)) {
        l->list.items()[static_cast<std::size_t>(i)].selected = !l->list.items()[static_cast<std::size_t>(i)].selected;
        l->current = i;
        InvalidateRect(hwnd, nullptr, TRUE);
      } else {
        select_single(hwnd, l, i);
      }
      show_item(hwnd, l, i);  // a partly shown last row comes into view
      // Sent last, once selection and view are settled. Unlike move_to, a click notifies even if
      // the item was already selected.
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
      int page = std::max(1, rows_shown(hwnd) - 1);
      switch (static_cast<int>(wparam)) {
        case VK_UP: to = std::max(0, l->current - 1); break;
        case VK_DOWN: to = std::min(n - 1, l->current + 1); break;
        case VK_PRIOR: to = std::max(0, l->current - page); break;
        // The inner limit covers a caret of -1 with a page of one row. With ten items, a page of 4
        // and the caret on 7, the target 11 is cut to 9.
        case VK_NEXT: to = std::min(n - 1, std::max(0, l->current + page)); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        // Toggles the caret item in place; returning here skips move_to, as the caret stays put.
        case VK_SPACE:
          if (multiple(hwnd) && l->current >= 0) {
            l->list.items()[static_cast<std::size_t>(l->current)].selected = !l->list.items()[static_cast<std::size_t>(l->current)].selected;
            InvalidateRect(hwnd, nullptr, TRUE);
            notify_change(hwnd);
          }
          return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
      }
      move_to(hwnd, l, to);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The repaint is needed because paint frames the caret item only while this flag is set.
      l->focused = message == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
