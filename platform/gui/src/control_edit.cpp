// EDIT: single- and multi-line text with a selection, a caret, the clipboard keys, password and
// number styles, and the EN_ notifications.
#include "control_internal.h"

#include "plat/base.h"
#include "plat/clipboard.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace plat::controls {

namespace {

struct edit_t {
  std::size_t anchor = 0, caret = 0;  // the selection runs between them
  std::size_t limit = 30000;
  bool modified = false;
  bool focused = false;
  char password = '*';
  RECT format{};  // EM_SETRECT; empty for the client area
};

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
  if (cut) text.resize(room);
  all.replace(a, b - a, text);
  store(hwnd, all);
  e->anchor = e->caret = a + text.size();
  e->modified = true;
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

void paint(HWND hwnd, edit_t* e, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = style_of(hwnd);
  bool grey = (style & ES_READONLY) || !IsWindowEnabled(hwnd);
  FillRect(dc, &r, control_brush(hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
  HGDIOBJ old_font = SelectObject(dc, font_of(hwnd));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  RECT area = IsRectEmpty(&e->format) ? RECT{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1} : e->format;
  std::string text = shown(hwnd, e, window_text(hwnd));
  clamp(hwnd, e);
  std::size_t a = sel_start(e), b = sel_end(e);
  int y = (style & ES_MULTILINE) ? area.top : area.top + (area.bottom - area.top - tm.tmHeight) / 2;
  std::size_t line_start = 0;
  for (;;) {
    std::size_t line_end = (style & ES_MULTILINE) ? text.find('\n', line_start) : std::string::npos;
    std::size_t stop = line_end == std::string::npos ? text.size() : line_end;
    std::size_t visible_end = stop > line_start && text[stop - 1] == '\r' ? stop - 1 : stop;
    std::string line = text.substr(line_start, visible_end - line_start);
    auto width_to = [&](std::size_t at) {
      SIZE s{};
      GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(std::min(at, line.size())), &s);
      return static_cast<int>(s.cx);
    };
    SIZE whole{};
    GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &whole);
    int x = area.left;
    if (style & ES_CENTER) x = area.left + (area.right - area.left - whole.cx) / 2;
    else if (style & ES_RIGHT) x = area.right - whole.cx;
    // the selection, drawn where it covers this line while the control has the focus
    if (e->focused && b > a && a <= visible_end && b >= line_start) {
      std::size_t s0 = std::max(a, line_start) - line_start, s1 = std::min(b, visible_end) - line_start;
      RECT sel{x + width_to(s0), y, x + width_to(s1), y + tm.tmHeight};
      fill(dc, sel, COLOR_HIGHLIGHT);
    }
    TextOutA(dc, x, y, line.c_str(), static_cast<int>(line.size()));
    if (e->focused && e->caret >= line_start && e->caret <= visible_end) {
      int cx = x + width_to(e->caret - line_start);
      fill(dc, RECT{cx, y, cx + 1, y + tm.tmHeight}, COLOR_WINDOWTEXT);
    }
    if (line_end == std::string::npos) break;
    line_start = line_end + 1;
    y += tm.tmHeight;
  }
  SelectObject(dc, old_font);
}

std::size_t position_at(HWND hwnd, const edit_t* e, int x) {
  std::string text = shown(hwnd, e, window_text(hwnd));
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  std::size_t best = text.size();
  for (std::size_t i = 0; i <= text.size(); ++i) {
    SIZE s{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(i), &s);
    if (2 + s.cx >= x) {
      best = i;
      break;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return best;
}

void move_caret(HWND hwnd, edit_t* e, std::size_t to, bool extend) {
  e->caret = to;
  if (!extend) e->anchor = to;
  InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

LRESULT edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* e = manage_state<edit_t>(hwnd, message);
  if (!e) return DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (font_message(hwnd, message, wparam, lparam, &result)) return result;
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
      std::string text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      if (text.size() > e->limit) text.resize(e->limit);
      store(hwnd, text);
      e->anchor = e->caret = 0;
      e->modified = false;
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
      SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(wparam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return (style & ES_PASSWORD) ? static_cast<unsigned char>(e->password) : 0;
    case EM_GETLINECOUNT: {
      std::string t = window_text(hwnd);
      return (style & ES_MULTILINE) ? 1 + std::count(t.begin(), t.end(), '\n') : 1;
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
      char c = static_cast<char>(wparam);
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
            if (e->anchor == e->caret && e->caret > 0) e->anchor = e->caret - 1;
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
      replace_selection(hwnd, e, std::string(1, c), true);
      return 0;
    }
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      std::size_t n = static_cast<std::size_t>(GetWindowTextLengthA(hwnd));
      clamp(hwnd, e);
      switch (static_cast<int>(wparam)) {
        case VK_LEFT:
          move_caret(hwnd, e, e->caret > 0 ? e->caret - 1 : 0, shift);
          return 0;
        case VK_RIGHT:
          move_caret(hwnd, e, std::min(e->caret + 1, n), shift);
          return 0;
        case VK_HOME:
          move_caret(hwnd, e, 0, shift);
          return 0;
        case VK_END:
          move_caret(hwnd, e, n, shift);
          return 0;
        case VK_DELETE:
          if (read_only) return 0;
          if (e->anchor == e->caret && e->caret < n) e->caret++;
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
      move_caret(hwnd, e, position_at(hwnd, e, GET_X_LPARAM(lparam)), (wparam & MK_SHIFT) != 0);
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
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(hwnd, e, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(hwnd, e, reinterpret_cast<HDC>(wparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
