// The list view in report view: columns, rows of cells, single or multiple selection, grid lines,
// and clicks reported with the row and column hit. Rows that run past the bottom scroll by whole
// rows under the header, with a vertical bar shown while they do and the wheel.
#include "commctrl_internal.h"

#include <algorithm>
#include <vector>

namespace plat::commctrl {

namespace {

// Holds a table of text rows in memory and draws the part of it that starts at row `top`. Messages
// change the columns and rows, then invalidate the window; paint and hit both work from the same
// geometry helpers, so what is clicked matches what is drawn. Selection changes pass through
// set_state, which tells the parent about rows that really changed. Scrolling passes through
// set_top, which keeps `top` in range, moves child windows along and refreshes the scroll bar.
constexpr int header_height = 20;
constexpr int row_height = 17;

// `cells` may be shorter than the list of columns: it grows when cell() is asked for a column, and
// paint shows the absent ones as empty.
struct row_t {
  std::vector<std::string> cells;  // cell 0 is the item's own text
  LPARAM param = 0;
  int image = -1;
  UINT state = 0;
};

struct column_t {
  std::string text;
  int width = 0;
};

// `top` stays between 0 and the start of the last full page. Code that removes rows or changes the
// height must call set_top again, or reset `top` as LVM_DELETEALLITEMS does.
struct listview_t {
  std::vector<column_t> columns;
  std::vector<row_t> rows;
  DWORD ex_style = 0;
  int top = 0;  // the first row shown
};

// Also serves as the test for a header: paint draws none when this is 0.
int top_of_rows(HWND hwnd) {
  return (GetWindowLongA(hwnd, GWL_STYLE) & LVS_NOCOLUMNHEADER) ? 0 : header_height;
}

// Adds up the widths before `column`. With widths 50, 80 and 30, column 2 starts at 130, and
// passing the number of columns gives the right edge, 160.
int column_left(const listview_t& s, std::size_t column) {
  int x = 0;
  for (std::size_t i = 0; i < column && i < s.columns.size(); ++i) x += s.columns[i].width;
  return x;
}

RECT row_rect(HWND hwnd, const listview_t& s, int row) {
  // With a header and s.top = 10, row 12 starts at 20 + 2 * 17 = 54. Rows above s.top get
  // positions above the first row line.
  int top = top_of_rows(hwnd) + (row - s.top) * row_height;
  return RECT{0, top, column_left(s, s.columns.size()), top + row_height};
}

// `column` must name an existing column, since it indexes `columns` directly; the callers see to
// that.
RECT cell_rect(HWND hwnd, const listview_t& s, int row, int column) {
  RECT r = row_rect(hwnd, s, row);
  int left = column_left(s, static_cast<std::size_t>(column));
  return RECT{left, r.top, left + s.columns[static_cast<std::size_t>(column)].width, r.bottom};
}

bool valid_row(const listview_t& s, int row) { return row >= 0 && row < static_cast<int>(s.rows.size()); }

// Even a read lengthens the row up to `column`, which must not be negative. The reference lasts
// until the row's cells grow again.
std::string& cell(row_t& r, int column) {
  if (r.cells.size() <= static_cast<std::size_t>(column)) r.cells.resize(static_cast<std::size_t>(column) + 1);
  return r.cells[static_cast<std::size_t>(column)];
}

void copy_out(const std::string& text, LPSTR out, int max) {
  if (!out || max <= 0) return;
  // One byte is kept for the terminator: with max = 4, "hello" is stored as "hel".
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
  text.copy(out, n);
  out[n] = '\0';
}

LVHITTESTINFO hit(HWND hwnd, const listview_t& s, POINT pt) {
  LVHITTESTINFO h{pt, LVHT_NOWHERE, -1, 0};
  int top = top_of_rows(hwnd);
  // Must come before the division, which rounds toward zero and would turn a point just above the
  // rows into the first row shown.
  if (pt.y < top || pt.x < 0) return h;
  // With a header and s.top = 10, y = 60 gives 10 + 40 / 17 = row 12.
  int row = s.top + (pt.y - top) / row_height;
  if (!valid_row(s, row) || pt.x >= column_left(s, s.columns.size())) return h;
  h.iItem = row;
  h.flags = LVHT_ONITEMLABEL;
  // Left edges belong to a column and right edges to the next, so one column at most matches and a
  // column of width 0 cannot be hit.
  for (std::size_t c = 0; c < s.columns.size(); ++c)
    if (pt.x >= column_left(s, c) && pt.x < column_left(s, c + 1)) h.iSubItem = static_cast<int>(c);
  return h;
}

// Changes just the bits in `mask`, for one row or, with a negative `row`, for all of them. An
// index past the end changes no row of its own.
void set_state(HWND hwnd, listview_t& s, int row, UINT state, UINT mask) {
  auto apply = [&](int i, UINT to, UINT bits) {
    row_t& r = s.rows[static_cast<std::size_t>(i)];
    UINT old = r.state;
    // Bits outside the mask survive: clearing LVIS_SELECTED on a row that is selected and focused
    // leaves it focused.
    r.state = (r.state & ~bits) | (to & bits);
    // No notification for a row that already had this state, so clicking the selected row again
    // does not report a change.
    if (r.state == old) return;
    NMITEMACTIVATE nm{};
    nm.iItem = i;
    nm.uNewState = r.state;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r.param;
    notify(hwnd, nm.hdr, LVN_ITEMCHANGED);
  };
  // single selection: selecting one row clears the others first
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (GetWindowLongA(hwnd, GWL_STYLE) & LVS_SINGLESEL))
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i)
      if (i != row && (s.rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED)) apply(i, 0, LVIS_SELECTED);
  if (row < 0)
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) apply(i, state, mask);
  else if (valid_row(s, row))
    apply(row, state, mask);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Whole rows the client area shows below the header, at least one.
int rows_shown(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  // A client height of 200 with a header gives 180 / 17 = 10; the 10 pixels left over hold a part
  // row that is not counted. The minimum of 1 keeps paging and clamping working in a very low
  // window.
  return std::max(1, static_cast<int>(c.bottom - top_of_rows(hwnd)) / row_height);
}

int count(const listview_t& s) { return static_cast<int>(s.rows.size()); }

void update_bar(HWND hwnd, const listview_t& s) {
  // The range's end is inclusive, hence count - 1. When the page covers the range, SetScrollInfo
  // hides the bar: 10 rows with 10 shown is the range 0..9 with a page of 10.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(s) - 1),
                static_cast<UINT>(rows_shown(hwnd)), s.top, 0};
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Moves the view to start at row `top`, kept so that the last page is full; windows placed over
// the rows (an editor over a cell) move with them.
void set_top(HWND hwnd, listview_t& s, int top) {
  // With 100 rows and 10 shown, `top` can reach 90; when all rows fit it can only be 0.
  top = std::clamp(top, 0, std::max(0, count(s) - rows_shown(hwnd)));
  if (top != s.top) {
    // Positive when the view moves toward the start: going from row 5 to row 2 shifts the children
    // down by 3 * 17 = 51 pixels.
    const int by = (s.top - top) * row_height;
    s.top = top;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(c, &r);
      // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
      // parent's client coordinates.
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(c, nullptr, r.left, r.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // Needed even when `top` did not move, because the number of rows or the height may have
  // changed.
  update_bar(hwnd, s);
}

void scroll_by_code(HWND hwnd, listview_t& s, WORD code, int thumb) {
  // A page step keeps one row of the old view in sight, but moves by at least one row.
  const int page = std::max(1, rows_shown(hwnd) - 1);
  switch (code) {
    case SB_LINEUP: set_top(hwnd, s, s.top - 1); break;
    case SB_LINEDOWN: set_top(hwnd, s, s.top + 1); break;
    case SB_PAGEUP: set_top(hwnd, s, s.top - page); break;
    case SB_PAGEDOWN: set_top(hwnd, s, s.top + page); break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: set_top(hwnd, s, thumb); break;
    case SB_TOP: set_top(hwnd, s, 0); break;
    // Deliberately past the end: set_top cuts it back to the start of the last page.
    case SB_BOTTOM: set_top(hwnd, s, count(s)); break;
    default: break;
  }
}

void paint(HWND hwnd, const listview_t& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_WINDOW);
  int top = top_of_rows(hwnd);
  if (top) {
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      RECT h{column_left(s, i), 0, column_left(s, i + 1), header_height};
      fill(dc, h, COLOR_BTNFACE);
      draw_edge(dc, h, false);
      draw_text(dc, s.columns[i].text, RECT{h.left + 4, h.top, h.right - 2, h.bottom}, DT_LEFT | DT_END_ELLIPSIS);
    }
  }
  bool full_row = (s.ex_style & LVS_EX_FULLROWSELECT) != 0;
  // `last` is inclusive, so this covers one row more than fits whole: from row 0 with 10 shown it
  // draws 0 to 10. An empty list gives -1 and the loop does not run.
  const int last = std::min(count(s) - 1, s.top + rows_shown(hwnd));  // a part row at the bottom too
  for (int r = s.top; r <= last; ++r) {
    const row_t& row = s.rows[static_cast<std::size_t>(r)];
    bool selected = (row.state & LVIS_SELECTED) != 0;
    for (std::size_t col = 0; col < s.columns.size(); ++col) {
      RECT cr = cell_rect(hwnd, s, r, static_cast<int>(col));
      // Without LVS_EX_FULLROWSELECT the highlight covers just the item's own text in column 0.
      bool lit = selected && (full_row || col == 0);
      if (lit) fill(dc, cr, COLOR_HIGHLIGHT);
      const std::string text = col < row.cells.size() ? row.cells[col] : std::string();
      // Set for each cell, since draw_text leaves the button text colour behind and the highlight
      // differs between cells.
      SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      RECT tr{cr.left + 4, cr.top, cr.right - 2, cr.bottom};
      // A cell shows its text as it is: "&" is no mnemonic prefix here.
      DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &tr,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      SelectObject(dc, old);
      // The lines lie on the cell's own last row and column of pixels, and are drawn last so that
      // the highlight does not cover them.
      if (s.ex_style & LVS_EX_GRIDLINES) {
        fill(dc, RECT{cr.left, cr.bottom - 1, cr.right, cr.bottom}, COLOR_BTNFACE);
        fill(dc, RECT{cr.right - 1, cr.top, cr.right, cr.bottom}, COLOR_BTNFACE);
      }
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT listview_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = manage_state<listview_t>(hwnd, message);
  if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
  // Signed, so that the -1 some messages use for "all rows" or "from the start" arrives as such.
  const int index = static_cast<int>(wparam);
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      auto* in = reinterpret_cast<const LVCOLUMNA*>(lparam);
      if (!in || index < 0) return -1;
      // An index past the end appends; the result is the position really used.
      int at = std::min(index, static_cast<int>(s->columns.size()));
      column_t c;
      if ((in->mask & LVCF_TEXT) && in->pszText) c.text = in->pszText;
      if (in->mask & LVCF_WIDTH) c.width = std::max(0, in->cx);
      s->columns.insert(s->columns.begin() + at, c);
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case LVM_GETCOLUMNWIDTH:
      return index >= 0 && index < static_cast<int>(s->columns.size()) ? s->columns[static_cast<std::size_t>(index)].width : 0;
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(s->rows.size());
    case LVM_INSERTITEMA: {
      auto* in = reinterpret_cast<const LVITEMA*>(lparam);
      if (!in || in->iItem < 0 || in->iSubItem != 0) return -1;
      int at = std::min(in->iItem, static_cast<int>(s->rows.size()));
      row_t r;
      if ((in->mask & LVIF_TEXT) && in->pszText) cell(r, 0) = in->pszText;
      if (in->mask & LVIF_PARAM) r.param = in->lParam;
      if (in->mask & LVIF_IMAGE) r.image = in->iImage;
      // Stored directly, so inserting a row sends no LVN_ITEMCHANGED.
      if (in->mask & LVIF_STATE) r.state = in->state & in->stateMask;
      s->rows.insert(s->rows.begin() + at, r);
      InvalidateRect(hwnd, nullptr, TRUE);
      // More rows cannot put `top` out of range, so only the bar needs updating.
      update_bar(hwnd, *s);
      return at;
    }
    case LVM_SETITEMA: {
      auto* in = reinterpret_cast<const LVITEMA*>(lparam);
      if (!in || !valid_row(*s, in->iItem) || in->iSubItem < 0) return FALSE;
      row_t& r = s->rows[static_cast<std::size_t>(in->iItem)];
      if ((in->mask & LVIF_TEXT) && in->pszText) cell(r, in->iSubItem) = in->pszText;
      if (in->mask & LVIF_PARAM) r.param = in->lParam;
      if (in->mask & LVIF_IMAGE) r.image = in->iImage;
      // Comes after the param is stored, because the notification carries the row's param.
      if (in->mask & LVIF_STATE) set_state(hwnd, *s, in->iItem, in->state, in->stateMask);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETITEMA: {
      auto* io = reinterpret_cast<LVITEMA*>(lparam);
      if (!io || !valid_row(*s, io->iItem) || io->iSubItem < 0) return FALSE;
      row_t& r = s->rows[static_cast<std::size_t>(io->iItem)];
      if (io->mask & LVIF_TEXT) copy_out(cell(r, io->iSubItem), io->pszText, io->cchTextMax);
      if (io->mask & LVIF_PARAM) io->lParam = r.param;
      if (io->mask & LVIF_IMAGE) io->iImage = r.image;
      if (io->mask & LVIF_STATE) io->state = r.state & io->stateMask;
      return TRUE;
    }
    case LVM_SETITEMTEXTA: {
      auto* in = reinterpret_cast<const LVITEMA*>(lparam);
      if (!in || !valid_row(*s, index) || in->iSubItem < 0) return FALSE;
      cell(s->rows[static_cast<std::size_t>(index)], in->iSubItem) = in->pszText ? in->pszText : "";
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETITEMTEXTA: {
      auto* io = reinterpret_cast<LVITEMA*>(lparam);
      if (!io || !valid_row(*s, index) || io->iSubItem < 0) return 0;
      const std::string& text = cell(s->rows[static_cast<std::size_t>(index)], io->iSubItem);
      copy_out(text, io->pszText, io->cchTextMax);
      // The number of characters copied, without the terminator: "hello" into a buffer of 4
      // returns 3.
      return io->pszText ? static_cast<LRESULT>(std::min<std::size_t>(text.size(), std::max(io->cchTextMax - 1, 0))) : 0;
    }
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMA*>(lparam);
      // A negative index is let through on purpose; set_state then takes every row.
      if (!in || (index >= 0 && !valid_row(*s, index))) return FALSE;
      set_state(hwnd, *s, index, in->state, in->stateMask);  // row -1: every row
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return valid_row(*s, index) ? s->rows[static_cast<std::size_t>(index)].state & static_cast<UINT>(lparam) : 0;
    case LVM_GETNEXTITEM: {
      // The search begins after `index`, so -1 starts at row 0 and passing the last result back
      // walks through the selected rows.
      for (int i = index + 1; i < static_cast<int>(s->rows.size()); ++i)
        if (!(lparam & LVNI_SELECTED) || (s->rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED)) return i;
      return -1;
    }
    case LVM_DELETEITEM:
      if (!valid_row(*s, index)) return FALSE;
      s->rows.erase(s->rows.begin() + index);
      InvalidateRect(hwnd, nullptr, TRUE);
      // With fewer rows the old `top` may lie beyond the last full page; this pulls it back and
      // updates the bar.
      set_top(hwnd, *s, s->top);
      return TRUE;
    case LVM_DELETEALLITEMS:
      s->rows.clear();
      s->top = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      update_bar(hwnd, *s);
      return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->ex_style;
      // A mask of 0 replaces the whole extended style; otherwise only the bits in the mask change.
      DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFFu;
      s->ex_style = (s->ex_style & ~mask) | (static_cast<DWORD>(lparam) & mask);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->ex_style;
    case LVM_GETSUBITEMRECT: {
      // in: top = column, left = LVIR_ kind; the bounds of column 0 are the whole row
      auto* r = reinterpret_cast<RECT*>(lparam);
      // The caller's rectangle carries the question in and the answer out, so its column is
      // checked here before the fields are overwritten.
      if (!r || !valid_row(*s, index) || r->top < 0 || r->top >= static_cast<int>(s->columns.size())) return FALSE;
      *r = r->top == 0 && r->left == LVIR_BOUNDS ? row_rect(hwnd, *s, index) : cell_rect(hwnd, *s, index, r->top);
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* h = reinterpret_cast<LVHITTESTINFO*>(lparam);
      if (!h) return -1;
      LVHITTESTINFO r = hit(hwnd, *s, h->pt);
      h->flags = r.flags;
      h->iItem = r.iItem;
      // LVM_HITTEST leaves the caller's iSubItem untouched.
      if (message == LVM_SUBITEMHITTEST) h->iSubItem = r.iSubItem;
      return r.iItem;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      SetFocus(hwnd);
      POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      LVHITTESTINFO h = hit(hwnd, *s, pt);
      // The selection changes before the click is reported, so the parent's click handler already
      // sees the new state. A click outside the rows keeps the selection and is reported with
      // iItem = -1.
      if (h.iItem >= 0) set_state(hwnd, *s, h.iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      NMITEMACTIVATE nm{};
      nm.iItem = h.iItem;
      nm.iSubItem = h.iSubItem;
      nm.ptAction = pt;
      notify(hwnd, nm.hdr, message == WM_LBUTTONDOWN ? NM_CLICK : message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RCLICK);
      return 0;
    }
    case WM_VSCROLL:
      // A non-zero lparam names a separate scroll bar control; the window's own bar sends 0.
      if (!lparam) scroll_by_code(hwnd, *s, LOWORD(wparam), static_cast<short>(HIWORD(wparam)));
      return 0;
    case WM_MOUSEWHEEL:
      // One notch (WHEEL_DELTA, 120) away from the user moves three rows toward the start.
      // Multiplying first keeps part notches: a delta of 40 still moves one row.
      set_top(hwnd, *s, s->top - 3 * GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
      return 0;
    case WM_SIZE:
      set_top(hwnd, *s, s->top);  // a taller view shows more of the last rows
      return 0;
    case WM_PAINT: paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
