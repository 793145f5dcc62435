// EDIT: single- and multi-line text with a selection, a caret, the clipboard keys, password and
// number styles, and the EN_ notifications.
#include "control_internal.h"

#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/wnd_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace plat::controls {

namespace {

struct edit_t {
  std::size_t anchor = 0, caret = 0;  // the selection runs between them
  std::size_t limit = 30000;
  bool modified = false;
  bool focused = false;
  char password = '*';
  RECT format{};  // EM_SETRECT; empty for the client area
  // the view: the line at the top of a multi-line edit and how far the text is scrolled left
  int first_line = 0;
  int x_offset = 0;  // pixels
  // the widest line's width, grown as text is added (never shrunk by a deletion) so that a log
  // written line by line is not measured whole at every line; -1 when it must be measured again
  int widest = -1;
  bool wrap = false;  // a multi-line edit that neither scrolls sideways nor has a horizontal bar
};

struct line_t {
  std::size_t start, end;  // end excludes the line break
};

// The text is UTF-8: the caret, deletions and measured runs step over whole characters.
bool continuation(const std::string& text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}
std::size_t next_char(const std::string& text, std::size_t i) {
  if (i >= text.size()) return text.size();
  do ++i;
  while (continuation(text, i));
  return i;
}
std::size_t previous_char(const std::string& text, std::size_t i) {
  if (i == 0) return 0;
  do --i;
  while (i > 0 && continuation(text, i));
  return i;
}

// Lines of a multi-line edit, split at line feeds (a CR before one is not shown); one line
// otherwise.
std::vector<line_t> split_lines(const std::string& text, bool multiline) {
  if (!multiline) return {{0, text.size()}};
  std::vector<line_t> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    std::size_t stop = nl == std::string::npos ? text.size() : nl;
    out.push_back({start, stop > start && text[stop - 1] == '\r' ? stop - 1 : stop});
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

int line_index(const std::vector<line_t>& lines, std::size_t pos) {
  auto it = std::upper_bound(lines.begin(), lines.end(), pos, [](std::size_t p, const line_t& l) { return p < l.start; });
  return it == lines.begin() ? 0 : static_cast<int>(it - lines.begin() - 1);
}

// Text measured in the control's font, on a device context of its own or the one given.
class measure_t {
public:
  explicit measure_t(HWND hwnd, HDC dc = nullptr) : hwnd_(dc ? nullptr : hwnd), dc_(dc ? dc : GetDC(hwnd)) {
    old_ = SelectObject(dc_, font_of(hwnd));
    GetTextMetricsA(dc_, &tm_);
  }
  ~measure_t() {
    SelectObject(dc_, old_);
    if (hwnd_) ReleaseDC(hwnd_, dc_);
  }
  measure_t(const measure_t&) = delete;
  measure_t& operator=(const measure_t&) = delete;

  int height() const { return tm_.tmHeight > 0 ? static_cast<int>(tm_.tmHeight) : 13; }
  int char_width() const { return tm_.tmAveCharWidth > 0 ? static_cast<int>(tm_.tmAveCharWidth) : 6; }
  int width(const std::string& text, std::size_t from, std::size_t to) const {
    SIZE s{};
    if (to > from) GetTextExtentPoint32A(dc_, text.c_str() + from, static_cast<int>(to - from), &s);
    return static_cast<int>(s.cx);
  }
  // The character boundary in [from, to] nearest to `x` pixels from the start of the run.
  std::size_t position_at(const std::string& text, std::size_t from, std::size_t to, int x) const {
    int previous = 0;
    for (std::size_t before = from, i = next_char(text, from); before < to; before = i, i = next_char(text, i)) {
      int w = width(text, from, i);
      if (w >= x) return x - previous <= w - x ? before : i;
      previous = w;
    }
    return to;
  }

private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ old_ = nullptr;
  TEXTMETRICA tm_{};
};

void scroll_to_caret(HWND hwnd, edit_t* e);
RECT text_area(HWND hwnd, const edit_t* e);

// Breaks each hard line where it runs past `width` pixels: after the last space that fits (the
// spaces stay with the line they end, unshown), or inside a word too long for a line of its own.
std::vector<line_t> wrap_lines(const std::string& text, const std::vector<line_t>& hard, const measure_t& m, int width) {
  std::vector<line_t> out;
  for (const line_t& h : hard) {
    std::size_t pos = h.start;
    for (;;) {
      if (pos >= h.end || m.width(text, pos, h.end) <= width) {
        out.push_back({pos, h.end});
        break;
      }
      // the longest run of whole characters from `pos` that fits, at least one character
      std::vector<std::size_t> ends;
      for (std::size_t i = next_char(text, pos); i < h.end; i = next_char(text, i)) ends.push_back(i);
      ends.push_back(h.end);
      std::size_t lo = 0, hi = ends.size() - 1;
      while (lo < hi) {
        std::size_t mid = lo + (hi - lo + 1) / 2;
        if (m.width(text, pos, ends[mid]) <= width) lo = mid;
        else hi = mid - 1;
      }
      std::size_t fit = ends[lo], cut = fit;
      if (text[fit] != ' ') {
        std::size_t sp = text.rfind(' ', fit - 1);
        if (sp != std::string::npos && sp > pos) cut = sp;
      }
      std::size_t end = cut, next = cut;
      while (end > pos && text[end - 1] == ' ') --end;
      while (next < h.end && text[next] == ' ') ++next;
      if (end == pos) end = next;  // a line of nothing but spaces keeps them
      out.push_back({pos, end});
      if (next >= h.end) break;
      pos = next;
    }
  }
  return out;
}

// The display lines of the text as shown: hard lines, broken at the area's width when wrapping.
std::vector<line_t> lines_of(HWND hwnd, const edit_t* e, const std::string& text, const measure_t& m) {
  auto hard = split_lines(text, (style_of(hwnd) & ES_MULTILINE) != 0);
  if (!e->wrap) return hard;
  RECT a = text_area(hwnd, e);
  return wrap_lines(text, hard, m, std::max<int>(m.char_width(), a.right - a.left));
}

std::size_t sel_start(const edit_t* e) { return std::min(e->anchor, e->caret); }
std::size_t sel_end(const edit_t* e) { return std::max(e->anchor, e->caret); }

// Stores text without notifying: the window text is the control's contents.
void store(HWND hwnd, const std::string& text) {
  DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(hwnd, nullptr, TRUE);
}

void clamp(HWND hwnd, edit_t* e) {
  std::size_t n = static_cast<std::size_t>(GetWindowTextLengthA(hwnd));
  e->anchor = std::min(e->anchor, n);
  e->caret = std::min(e->caret, n);
}

// Replaces the selection with `text` as typed or pasted; false when nothing could be inserted.
bool replace_selection(HWND hwnd, edit_t* e, std::string text, bool by_user) {
  DWORD style = style_of(hwnd);
  if (!(style & ES_MULTILINE)) text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
  if (style & ES_UPPERCASE) for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (style & ES_LOWERCASE) for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (by_user && (style & ES_NUMBER) && std::any_of(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; })) {
    MessageBeep(0);
    return false;
  }
  std::string all = window_text(hwnd);
  clamp(hwnd, e);
  std::size_t a = sel_start(e), b = sel_end(e);
  std::size_t room = e->limit > all.size() - (b - a) ? e->limit - (all.size() - (b - a)) : 0;
  bool cut = text.size() > room;
  if (cut) {
    while (room > 0 && continuation(text, room)) --room;  // no character cut in half
    text.resize(room);
  }
  all.replace(a, b - a, text);
  store(hwnd, all);
  if (e->widest >= 0) {  // only the lines the new text touches can be wider now
    std::string view = (style & ES_PASSWORD) ? std::string(all.size(), e->password) : all;
    auto lines = split_lines(view, (style & ES_MULTILINE) != 0);
    measure_t m(hwnd);
    for (int i = line_index(lines, a), last = line_index(lines, a + text.size()); i <= last; ++i) {
      const line_t& l = lines[static_cast<std::size_t>(i)];
      e->widest = std::max(e->widest, m.width(view, l.start, l.end));
    }
  }
  e->anchor = e->caret = a + text.size();
  e->modified = true;
  scroll_to_caret(hwnd, e);
  if (cut) notify(hwnd, EN_MAXTEXT);
  notify(hwnd, EN_UPDATE);
  notify(hwnd, EN_CHANGE);
  return !cut || !text.empty();
}

void copy(HWND hwnd, edit_t* e) {
  if (style_of(hwnd) & ES_PASSWORD) return;  // a password never leaves the control
  std::string all = window_text(hwnd);
  clamp(hwnd, e);
  std::string part = all.substr(sel_start(e), sel_end(e) - sel_start(e));
  if (part.empty() || !OpenClipboard(hwnd)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, part.size() + 1);
  if (block) {
    std::memcpy(GlobalLock(block), part.c_str(), part.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
  }
  CloseClipboard();
}

void paste(HWND hwnd, edit_t* e) {
  if (!OpenClipboard(hwnd)) return;
  std::string text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (auto* p = static_cast<const char*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  if (!text.empty()) replace_selection(hwnd, e, text, true);
}

std::string shown(HWND hwnd, const edit_t* e, const std::string& text) {
  return (style_of(hwnd) & ES_PASSWORD) ? std::string(text.size(), e->password) : text;
}

RECT text_area(HWND hwnd, const edit_t* e) {
  RECT r;
  GetClientRect(hwnd, &r);
  return IsRectEmpty(&e->format) ? RECT{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1} : e->format;
}

bool multiline(HWND hwnd) { return (style_of(hwnd) & ES_MULTILINE) != 0; }
// Centred and right-aligned text is laid out in the area; only left-aligned text scrolls sideways.
bool scrolls_sideways(HWND hwnd, const edit_t* e) { return !e->wrap && (style_of(hwnd) & (ES_CENTER | ES_RIGHT)) == 0; }

int visible_lines(HWND hwnd, const edit_t* e, const measure_t& m) {
  RECT a = text_area(hwnd, e);
  return std::max(1, static_cast<int>(a.bottom - a.top) / m.height());
}

int widest_line(const std::string& text, const std::vector<line_t>& lines, const measure_t& m) {
  int widest = 0;
  for (const auto& l : lines) widest = std::max(widest, m.width(text, l.start, l.end));
  return widest;
}

// How far sideways scrolling by command may go: to the end of the widest line, or where the
// view already is when following the caret took it further.
int sideways_limit(HWND hwnd, edit_t* e, const measure_t& m) {
  if (e->widest < 0) {
    std::string text = shown(hwnd, e, window_text(hwnd));
    e->widest = widest_line(text, split_lines(text, multiline(hwnd)), m);
  }
  RECT a = text_area(hwnd, e);
  int width = std::max<int>(1, a.right - a.left);
  return std::max(e->x_offset, e->widest - width + 1);
}

// The window scroll bars show the view: lines for the vertical one, pixels for the horizontal.
void update_bars(HWND hwnd, edit_t* e, const std::string& text, const std::vector<line_t>& lines,
                 const measure_t& m) {
  DWORD style = style_of(hwnd);
  if (style & WS_VSCROLL) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                  static_cast<int>(lines.size()) - 1, static_cast<UINT>(visible_lines(hwnd, e, m)), e->first_line, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
  }
  if (style & WS_HSCROLL) {
    if (e->widest < 0) e->widest = widest_line(text, lines, m);
    int widest = e->widest;
    RECT a = text_area(hwnd, e);
    int width = std::max<int>(1, a.right - a.left);
    // the view may reach past the widest line (room kept after the caret): the range covers it
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                  std::max(widest, e->x_offset + width - 1), static_cast<UINT>(width), e->x_offset, 0};
    SetScrollInfo(hwnd, SB_HORZ, &si, TRUE);
  }
}

// Moves the view, kept within the text; the caret stays where it is.
void scroll_view(HWND hwnd, edit_t* e, int first_line, int x_offset) {
  std::string text = shown(hwnd, e, window_text(hwnd));
  measure_t m(hwnd);
  auto lines = lines_of(hwnd, e, text, m);
  int last_top = std::max(0, static_cast<int>(lines.size()) - visible_lines(hwnd, e, m));
  first_line = multiline(hwnd) ? std::clamp(first_line, 0, last_top) : 0;
  x_offset = scrolls_sideways(hwnd, e) ? std::max(0, x_offset) : 0;
  if (first_line != e->first_line || x_offset != e->x_offset) {
    e->first_line = first_line;
    e->x_offset = x_offset;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  update_bars(hwnd, e, text, lines, m);
}

// Scrolls as little as needed to show the caret; sideways by a quarter of the width more, so
// typing does not scroll at every character.
void scroll_to_caret(HWND hwnd, edit_t* e) {
  std::string text = shown(hwnd, e, window_text(hwnd));
  int first = e->first_line, x = e->x_offset;
  {
    measure_t m(hwnd);
    auto lines = lines_of(hwnd, e, text, m);
    int at = line_index(lines, e->caret);
    int shown_lines = visible_lines(hwnd, e, m);
    if (at < first) first = at;
    else if (at >= first + shown_lines) first = at - shown_lines + 1;
    RECT a = text_area(hwnd, e);
    int w = std::max<int>(1, a.right - a.left);
    const line_t& l = lines[static_cast<std::size_t>(at)];
    int cx = m.width(text, l.start, std::min(e->caret, l.end));
    if (cx < x) x = std::max(0, cx - w / 4);
    else if (cx > x + w - 1) x = cx - w + 1 + w / 4;
  }
  scroll_view(hwnd, e, first, x);
}

void paint(HWND hwnd, edit_t* e, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = style_of(hwnd);
  bool grey = (style & ES_READONLY) || !IsWindowEnabled(hwnd);
  FillRect(dc, &r, control_brush(hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
  measure_t m(hwnd, dc);
  SetBkMode(dc, TRANSPARENT);
  RECT area = text_area(hwnd, e);
  std::string text = shown(hwnd, e, window_text(hwnd));
  clamp(hwnd, e);
  std::size_t a = sel_start(e), b = sel_end(e);
  auto lines = lines_of(hwnd, e, text, m);
  int caret_line = line_index(lines, e->caret);
  int h = m.height();
  int y = (style & ES_MULTILINE) ? area.top : area.top + (area.bottom - area.top - h) / 2;
  for (std::size_t i = static_cast<std::size_t>(std::max(0, e->first_line)); i < lines.size() && y < area.bottom;
       ++i, y += h) {
    const line_t& l = lines[i];
    auto width_to = [&](std::size_t at) { return m.width(text, l.start, std::clamp(at, l.start, l.end)); };
    int whole = width_to(l.end);
    int x = area.left - e->x_offset;
    if (style & ES_CENTER) x = area.left + (area.right - area.left - whole) / 2;
    else if (style & ES_RIGHT) x = area.right - whole;
    // the selection, drawn where it covers this line while the control has the focus, its text in
    // the highlight text colour
    const std::size_t from = std::clamp(a, l.start, l.end), to = std::clamp(b, l.start, l.end);
    const bool selected = e->focused && to > from;
    if (selected) fill(dc, RECT{x + width_to(from), y, x + width_to(to), y + h}, COLOR_HIGHLIGHT);
    if (!selected) {
      TextOutA(dc, x, y, text.c_str() + l.start, static_cast<int>(l.end - l.start));
    } else {
      TextOutA(dc, x, y, text.c_str() + l.start, static_cast<int>(from - l.start));
      const COLORREF normal = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      TextOutA(dc, x + width_to(from), y, text.c_str() + from, static_cast<int>(to - from));
      SetTextColor(dc, normal);
      TextOutA(dc, x + width_to(to), y, text.c_str() + to, static_cast<int>(l.end - to));
    }
    if (e->focused && static_cast<int>(i) == caret_line) {
      int cx = x + width_to(e->caret);
      fill(dc, RECT{cx, y, cx + 1, y + h}, COLOR_WINDOWTEXT);
    }
  }
}

// The text position under a point of the client area.
std::size_t position_at(HWND hwnd, const edit_t* e, POINT p) {
  std::string text = shown(hwnd, e, window_text(hwnd));
  measure_t m(hwnd);
  auto lines = lines_of(hwnd, e, text, m);
  RECT area = text_area(hwnd, e);
  int row = multiline(hwnd) ? e->first_line + (p.y - static_cast<int>(area.top)) / m.height() : 0;
  const line_t& l = lines[static_cast<std::size_t>(std::clamp(row, 0, static_cast<int>(lines.size()) - 1))];
  int x = p.x - static_cast<int>(area.left) + e->x_offset;
  DWORD style = style_of(hwnd);
  if (style & (ES_CENTER | ES_RIGHT)) {
    int whole = m.width(text, l.start, l.end);
    x = p.x - static_cast<int>((style & ES_CENTER) ? area.left + (area.right - area.left - whole) / 2 : area.right - whole);
  }
  return m.position_at(text, l.start, l.end, x);
}

// The position `delta` lines up or down from the caret, as near as can be to its column.
std::size_t line_move(HWND hwnd, const edit_t* e, int delta) {
  std::string text = shown(hwnd, e, window_text(hwnd));
  measure_t m(hwnd);
  auto lines = lines_of(hwnd, e, text, m);
  int at = line_index(lines, e->caret);
  int to = std::clamp(at + delta, 0, static_cast<int>(lines.size()) - 1);
  const line_t& from = lines[static_cast<std::size_t>(at)];
  const line_t& l = lines[static_cast<std::size_t>(to)];
  return m.position_at(text, l.start, l.end, m.width(text, from.start, std::min(e->caret, from.end)));
}

void move_caret(HWND hwnd, edit_t* e, std::size_t to, bool extend) {
  e->caret = to;
  if (!extend) e->anchor = to;
  InvalidateRect(hwnd, nullptr, TRUE);
  scroll_to_caret(hwnd, e);
}

// WM_VSCROLL and WM_HSCROLL from the edit's own scroll bars, and EM_SCROLL.
void scroll_by_code(HWND hwnd, edit_t* e, bool vertical, WORD code, int thumb) {
  measure_t m(hwnd);
  RECT a = text_area(hwnd, e);
  int line = vertical ? 1 : m.char_width();
  int page = vertical ? visible_lines(hwnd, e, m) : std::max<int>(1, a.right - a.left);
  int now = vertical ? e->first_line : e->x_offset;
  int to = now;
  switch (code) {
    case SB_LINEUP: to = now - line; break;
    case SB_LINEDOWN: to = now + line; break;
    case SB_PAGEUP: to = now - page; break;
    case SB_PAGEDOWN: to = now + page; break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: to = thumb; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = 0x7FFFFFF; break;
    default: return;
  }
  if (vertical) scroll_view(hwnd, e, to, e->x_offset);
  else scroll_view(hwnd, e, e->first_line, std::min(to, sideways_limit(hwnd, e, m)));
}

}  // namespace

LRESULT edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* e = manage_state<edit_t>(hwnd, message);
  if (!e) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) {
    DWORD created = style_of(hwnd);
    e->wrap = (created & ES_MULTILINE) && !(created & (ES_AUTOHSCROLL | WS_HSCROLL));
  }
  LRESULT result = 0;
  if (message == WM_SETFONT) e->widest = -1;
  if (font_message(hwnd, message, wparam, lparam, &result)) {
    if (message == WM_SETFONT) scroll_view(hwnd, e, e->first_line, e->x_offset);  // lines change with the font
    return result;
  }
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, e, dc); }, &result)) return result;
  DWORD style = style_of(hwnd);
  bool read_only = (style & ES_READONLY) != 0;
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* m = reinterpret_cast<const MSG*>(lparam);
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT: {
      // The text limit bounds what the user enters, not what the program sets.
      std::string text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      store(hwnd, text);
      e->anchor = e->caret = 0;
      e->modified = false;
      e->first_line = e->x_offset = 0;
      e->widest = -1;
      scroll_view(hwnd, e, 0, 0);
      notify(hwnd, EN_UPDATE);
      notify(hwnd, EN_CHANGE);
      return TRUE;
    }
    case EM_GETSEL: {
      clamp(hwnd, e);
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(sel_start(e));
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(sel_end(e));
      return MAKELONG(static_cast<WORD>(sel_start(e)), static_cast<WORD>(sel_end(e)));
    }
    case EM_SETSEL: {
      std::size_t n = static_cast<std::size_t>(GetWindowTextLengthA(hwnd));
      auto at = [n](LONG_PTR v) { return v < 0 ? n : std::min(static_cast<std::size_t>(v), n); };
      auto start = static_cast<LONG_PTR>(static_cast<int>(wparam));
      auto end = static_cast<LONG_PTR>(static_cast<int>(lparam));
      if (start < 0) {
        e->anchor = e->caret;  // -1 start removes the selection
      } else {
        e->anchor = at(start);
        e->caret = at(end);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
      if (lparam) return 0;
      int line = e->first_line, x = e->x_offset;
      scroll_by_code(hwnd, e, message == WM_VSCROLL, LOWORD(wparam), HIWORD(wparam));
      if (line != e->first_line) notify(hwnd, EN_VSCROLL);
      if (x != e->x_offset) notify(hwnd, EN_HSCROLL);
      return 0;
    }
    case EM_SCROLL: {
      if (!(style & ES_MULTILINE)) return FALSE;
      int before = e->first_line;
      scroll_by_code(hwnd, e, true, static_cast<WORD>(wparam), 0);
      return MAKELRESULT(static_cast<WORD>(e->first_line - before), TRUE);
    }
    case EM_LINESCROLL: {
      if (!(style & ES_MULTILINE)) return FALSE;
      measure_t m(hwnd);
      int chars = static_cast<int>(wparam), rows = static_cast<int>(lparam);
      int x = std::min(e->x_offset + chars * m.char_width(), sideways_limit(hwnd, e, m));
      scroll_view(hwnd, e, e->first_line + rows, x);
      return TRUE;
    }
    case EM_GETFIRSTVISIBLELINE: {
      if (style & ES_MULTILINE) return e->first_line;
      std::string text = shown(hwnd, e, window_text(hwnd));
      measure_t m(hwnd);
      std::size_t i = 0;
      while (i < text.size() && m.width(text, 0, i + 1) <= e->x_offset) ++i;
      return static_cast<LRESULT>(i);
    }
    case EM_SCROLLCARET:
      scroll_to_caret(hwnd, e);
      return TRUE;
    case WM_MOUSEWHEEL:
    {
      if (!(style & ES_MULTILINE)) break;
      int line = e->first_line;
      scroll_view(hwnd, e, e->first_line - 3 * GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA, e->x_offset);
      if (line != e->first_line) notify(hwnd, EN_VSCROLL);
      return 0;
    }
    case WM_SIZE:
      scroll_view(hwnd, e, e->first_line, e->x_offset);
      return 0;
    case EM_REPLACESEL:
      replace_selection(hwnd, e, lparam ? reinterpret_cast<const char*>(lparam) : "", false);
      return 0;
    case EM_SETREADONLY: {
      DWORD s = wparam ? (style | ES_READONLY) : (style & ~ES_READONLY);
      SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(s));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_LIMITTEXT:
      e->limit = wparam ? static_cast<std::size_t>(wparam) : 0x7FFFFFFE;
      return 0;
    case EM_GETMODIFY:
      return e->modified;
    case EM_SETMODIFY:
      e->modified = wparam != 0;
      return 0;
    case EM_SETPASSWORDCHAR:
      e->password = static_cast<char>(wparam);
      e->widest = -1;
      SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(wparam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return (style & ES_PASSWORD) ? static_cast<unsigned char>(e->password) : 0;
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR:
    case EM_LINELENGTH: {  // display lines: a wrapping edit counts each line as shown
      std::string text = shown(hwnd, e, window_text(hwnd));
      clamp(hwnd, e);
      measure_t m(hwnd);
      auto lines = lines_of(hwnd, e, text, m);
      auto count = static_cast<LRESULT>(lines.size());
      if (message == EM_GETLINECOUNT) return count;
      auto arg = static_cast<LONG_PTR>(static_cast<int>(wparam));
      if (message == EM_LINEINDEX) {
        LRESULT line = arg < 0 ? line_index(lines, e->caret) : arg;
        return line < count ? static_cast<LRESULT>(lines[static_cast<std::size_t>(line)].start) : -1;
      }
      std::size_t at = arg < 0 ? e->caret : std::min(static_cast<std::size_t>(arg), text.size());
      const line_t& l = lines[static_cast<std::size_t>(line_index(lines, at))];
      return message == EM_LINEFROMCHAR ? line_index(lines, at) : static_cast<LRESULT>(l.end - l.start);
    }
    case EM_SETRECT:
      if (lparam) e->format = *reinterpret_cast<const RECT*>(lparam);
      else SetRectEmpty(&e->format);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETRECT:
      if (lparam) {
        RECT r;
        GetClientRect(hwnd, &r);
        *reinterpret_cast<RECT*>(lparam) = IsRectEmpty(&e->format) ? RECT{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1} : e->format;
      }
      return 0;
    case WM_CHAR: {
      const std::string typed = wnd::char_text(wparam);  // one character, UTF-8
      char c = typed[0];
      bool ctrl = GetKeyState(VK_CONTROL) < 0;
      if (ctrl || static_cast<unsigned char>(c) < 0x20) {
        switch (c) {
          case 1:  // Ctrl+A
            move_caret(hwnd, e, static_cast<std::size_t>(GetWindowTextLengthA(hwnd)), false);
            e->anchor = 0;
            return 0;
          case 3:  // Ctrl+C
            copy(hwnd, e);
            return 0;
          case 22:  // Ctrl+V
            if (!read_only) paste(hwnd, e);
            return 0;
          case 24:  // Ctrl+X
            if (!read_only && !(style & ES_PASSWORD)) {
              copy(hwnd, e);
              replace_selection(hwnd, e, "", false);
            }
            return 0;
          case '\b':
            if (read_only) return 0;
            clamp(hwnd, e);
            if (e->anchor == e->caret && e->caret > 0) e->anchor = previous_char(window_text(hwnd), e->caret);
            if (e->anchor != e->caret) replace_selection(hwnd, e, "", false);
            return 0;
          case '\r':
            if (!read_only && (style & ES_MULTILINE)) replace_selection(hwnd, e, "\r\n", true);
            return 0;
          default:
            return 0;
        }
      }
      if (read_only) {
        MessageBeep(0);
        return 0;
      }
      replace_selection(hwnd, e, typed, true);
      return 0;
    }
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      std::size_t n = static_cast<std::size_t>(GetWindowTextLengthA(hwnd));
      clamp(hwnd, e);
      switch (static_cast<int>(wparam)) {
        case VK_LEFT:
          move_caret(hwnd, e, previous_char(window_text(hwnd), e->caret), shift);
          return 0;
        case VK_RIGHT:
          move_caret(hwnd, e, std::min(next_char(window_text(hwnd), e->caret), n), shift);
          return 0;
        case VK_HOME:
        case VK_END: {
          // a multi-line edit goes to the ends of the line, or of the text with Ctrl
          bool home = wparam == VK_HOME;
          std::size_t to = home ? 0 : n;
          if ((style & ES_MULTILINE) && GetKeyState(VK_CONTROL) >= 0) {
            measure_t m(hwnd);
            auto lines = lines_of(hwnd, e, shown(hwnd, e, window_text(hwnd)), m);
            const line_t& l = lines[static_cast<std::size_t>(line_index(lines, e->caret))];
            to = home ? l.start : l.end;
          }
          move_caret(hwnd, e, to, shift);
          return 0;
        }
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
          if (!(style & ES_MULTILINE)) break;
          int page;
          {
            measure_t m(hwnd);
            page = visible_lines(hwnd, e, m);
          }
          int delta = wparam == VK_UP ? -1 : wparam == VK_DOWN ? 1 : wparam == VK_PRIOR ? -page : page;
          if (wparam == VK_PRIOR || wparam == VK_NEXT) scroll_view(hwnd, e, e->first_line + delta, e->x_offset);
          move_caret(hwnd, e, line_move(hwnd, e, delta), shift);
          return 0;
        }
        case VK_DELETE:
          if (read_only) return 0;
          if (e->anchor == e->caret && e->caret < n) e->caret = next_char(window_text(hwnd), e->caret);
          if (e->anchor != e->caret) replace_selection(hwnd, e, "", false);
          return 0;
        case VK_INSERT:
          if (shift && !read_only) paste(hwnd, e);
          else if (GetKeyState(VK_CONTROL) < 0) copy(hwnd, e);
          return 0;
        default:
          break;
      }
      break;
    }
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      move_caret(hwnd, e, position_at(hwnd, e, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}),
                 (wparam & MK_SHIFT) != 0);
      return 0;
    case WM_LBUTTONDBLCLK:
      e->anchor = 0;
      move_caret(hwnd, e, static_cast<std::size_t>(GetWindowTextLengthA(hwnd)), true);
      return 0;
    case WM_SETFOCUS:
      e->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focused = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
