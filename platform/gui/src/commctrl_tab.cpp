// The tab control: one row of tabs with text and a caller's value, a current tab, the display
// area below the row, and selection by click or arrow keys with a veto through TCN_SELCHANGING.
#include "commctrl_internal.h"

#include "plat/dialog.h"

#include <algorithm>
#include <vector>

namespace plat::commctrl {

namespace {

constexpr int row_height = 20;
// Tab widths are estimated from the number of characters, not measured with a font. item_rect() is
// the one place that uses this, so painting, hit testing and TCM_GETITEMRECT agree.
constexpr int char_width = 7;

struct tab_item_t {
  std::string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

struct tab_t {
  std::vector<tab_item_t> items;
  // Index of the current tab, or -1 for none. Insertion and deletion must adjust it, since it is a
  // position and not an identity.
  int current = -1;
};

// Adds up the widths of the tabs before the wanted one. "One" is 3 * 7 + 16 = 37 wide and spans x
// 2 to 39; a following "Three" is 51 wide and spans 39 to 90. The loop ends only at the index, so
// that must be below items.size().
RECT item_rect(const tab_t& t, std::size_t index) {
  int x = 2;
  for (std::size_t i = 0;; ++i) {
    int w = static_cast<int>(t.items[i].text.size()) * char_width + 16;
    if (i == index) return RECT{x, 2, x + w, 2 + row_height};
    x += w;
  }
}

int hit(const tab_t& t, POINT pt) {
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    RECT r = item_rect(t, i);
    // PtInRect leaves out the right and bottom edges, so x 39 belongs to the second tab alone in
    // the example above.
    if (PtInRect(&r, pt)) return static_cast<int>(i);
  }
  return -1;
}

// Changes only the fields named in the mask; a null text pointer leaves the text alone.
void set_item(tab_item_t& it, const TCITEMA& in) {
  if ((in.mask & TCIF_TEXT) && in.pszText) it.text = in.pszText;
  if (in.mask & TCIF_IMAGE) it.image = in.iImage;
  if (in.mask & TCIF_PARAM) it.param = in.lParam;
  // Only bits inside dwStateMask change: state 3 with mask 1 and new state 0 becomes 2.
  if (in.mask & TCIF_STATE) it.state = (it.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

void get_item(const tab_item_t& it, TCITEMA& out) {
  if ((out.mask & TCIF_TEXT) && out.pszText && out.cchTextMax > 0) {
    // cchTextMax counts the terminator, so a buffer of 4 receives at most 3 characters and '\0'.
    std::size_t n = std::min(it.text.size(), static_cast<std::size_t>(out.cchTextMax - 1));
    it.text.copy(out.pszText, n);
    out.pszText[n] = '\0';
  }
  if (out.mask & TCIF_IMAGE) out.iImage = it.image;
  if (out.mask & TCIF_PARAM) out.lParam = it.param;
  if (out.mask & TCIF_STATE) out.dwState = it.state & out.dwStateMask;
}

// Display area from window area (larger false) or the reverse.
void adjust(RECT& r, bool larger) {
  // One sign serves both directions, so they undo each other exactly. A window area of 0, 0, 200,
  // 100 gives the display area 4, 26, 196, 96, and the larger form leads back.
  int sign = larger ? -1 : 1;
  r.left += sign * 4;
  r.right -= sign * 4;
  r.top += sign * (row_height + 6);
  r.bottom -= sign * 4;
}

void paint(HWND hwnd, const tab_t& t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_BTNFACE);
  // The frame of the display area begins at y 22, the bottom of the tab rectangles from
  // item_rect().
  draw_edge(dc, RECT{c.left, c.top + row_height + 2, c.right, c.bottom}, false);
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    RECT r = item_rect(t, i);
    bool current = static_cast<int>(i) == t.current;
    // The current tab stands out by 2 pixels at the sides and top and reaches 1 pixel down into
    // the frame.
    if (current) r = RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 1};
    fill(dc, r, COLOR_BTNFACE);
    draw_edge(dc, RECT{r.left, r.top, r.right, r.bottom + 1}, false);
    // Wipes y 22 and 23 between the tab's sides, where its bottom edge meets the frame, so that
    // the tab opens into the display area.
    if (current) fill(dc, RECT{r.left + 1, r.bottom - 1, r.right - 1, r.bottom + 1}, COLOR_BTNFACE);
    draw_text(dc, t.items[i].text, r, DT_CENTER);
  }
  EndPaint(hwnd, &ps);
}

// A selection made by the user: the parent may veto leaving the current tab.
void select_by_user(HWND hwnd, tab_t& t, int at) {
  // The range check lets the key handler pass a neighbour's index blindly. With no current tab,
  // Left gives -2 and is ignored, while Right gives 0 and picks the first tab.
  if (at < 0 || at >= static_cast<int>(t.items.size()) || at == t.current) return;
  if (notify(hwnd, TCN_SELCHANGING)) return;
  // Set between the two notifications: during TCN_SELCHANGING the parent still reads the old index
  // with TCM_GETCURSEL, during TCN_SELCHANGE the new one.
  t.current = at;
  InvalidateRect(hwnd, nullptr, TRUE);
  notify(hwnd, TCN_SELCHANGE);
}

}  // namespace

LRESULT tab_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* t = manage_state<tab_t>(hwnd, message);
  if (!t) return DefWindowProcA(hwnd, message, wparam, lparam);
  const auto count = static_cast<int>(t->items.size());
  const int index = static_cast<int>(wparam);
  switch (message) {
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(lparam);
      if (!in || index < 0) return -1;
      // An index past the end appends, and the result tells the caller the place really used.
      int at = std::min(index, count);
      tab_item_t it;
      set_item(it, *in);
      t->items.insert(t->items.begin() + at, it);
      if (t->current < 0) t->current = 0;        // the first tab becomes current
      else if (at <= t->current) ++t->current;   // the current tab keeps its identity
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case TCM_SETITEMA:
    case TCM_GETITEMA: {
      auto* io = reinterpret_cast<TCITEMA*>(lparam);
      if (!io || index < 0 || index >= count) return FALSE;
      if (message == TCM_SETITEMA) set_item(t->items[static_cast<std::size_t>(index)], *io);
      else get_item(t->items[static_cast<std::size_t>(index)], *io);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEITEM: {
      if (index < 0 || index >= count) return FALSE;
      t->items.erase(t->items.begin() + index);
      // Deleting the current tab leaves none current and sends no notification. Deleting one
      // before it moves the index down: with tab 3 current, deleting tab 1 makes it 2, still the
      // same tab.
      if (t->current == index) t->current = -1;
      else if (t->current > index) --t->current;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      t->items.clear();
      t->current = -1;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (!r || index < 0 || index >= count) return FALSE;
      *r = item_rect(*t, static_cast<std::size_t>(index));
      return TRUE;
    }
    case TCM_GETCURSEL: return t->current;
    case TCM_SETCURSEL: {
      // no notifications: the caller changes the selection itself
      if (index < 0 || index >= count) return -1;
      int old = t->current;
      t->current = index;
      InvalidateRect(hwnd, nullptr, TRUE);
      // The previous index, which is -1 if no tab was current.
      return old;
    }
    case TCM_ADJUSTRECT:
      if (auto* r = reinterpret_cast<RECT*>(lparam)) adjust(*r, wparam != 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {  // a quick second click selects like the first
      select_by_user(hwnd, *t, hit(*t, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
      return 0;
    }
    // Without this a dialog would take the arrow keys to move the focus, and WM_KEYDOWN would not
    // see them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      // Left and Right move to the neighbouring tab and stop at the ends, Home and End jump.
      switch (wparam) {
        case VK_LEFT: select_by_user(hwnd, *t, t->current - 1); return 0;
        case VK_RIGHT: select_by_user(hwnd, *t, t->current + 1); return 0;
        case VK_HOME: select_by_user(hwnd, *t, 0); return 0;
        // An empty control gives -1 here, which select_by_user() ignores.
        case VK_END: select_by_user(hwnd, *t, count - 1); return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
      }
    case WM_PAINT: paint(hwnd, *t); return 0;
    // paint() covers the whole client area, so there is nothing to erase.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
