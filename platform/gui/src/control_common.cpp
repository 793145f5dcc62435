// Registration of the standard control classes and the helpers they share.
#include "control_internal.h"

#include "plat/cursor.h"
#include "plat/wnd_system.h"

#include <cctype>
#include <vector>

namespace plat::controls {

// Shared helpers behind the control window procedures: they read text, notify the parent, choose
// colours, draw edges and labels, and answer the font messages. Per-window data such as the font
// handle sits in window extra bytes, which register_classes reserves, so registration has to come
// before the first control is created. Drawing helpers work on the caller's device context, and
// control_brush leaves its text and background colours set there for the drawing that follows.
// draw_label and mnemonic_of both go through parse_label, so the underlined character and the
// keyboard shortcut agree.
std::string window_text(HWND hwnd) {
  int n = GetWindowTextLengthA(hwnd);
  // The extra byte is room for the terminator GetWindowTextA writes; the resize to the copied
  // count drops it again.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  n = GetWindowTextA(hwnd, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

void notify(HWND hwnd, WORD code) {
  HWND parent = (style_of(hwnd) & WS_CHILD) ? GetParent(hwnd) : nullptr;
  if (!parent) {  // a pop-up: a dropped-down list names its combo box in the third slot
    auto target = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, image_slot));
    parent = target && IsWindow(target) ? target : GetWindow(hwnd, GW_OWNER);
  }
  if (!parent) return;
  // Sent, not posted: the parent's handler runs before this returns and may already have changed
  // the control's text or state.
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH control_brush(HWND hwnd, HDC dc, UINT message) {
  bool window_colours = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  // Default colours go in before the parent is asked, so its handler can replace them.
  SetBkColor(dc, GetSysColor(window_colours ? COLOR_WINDOW : COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? (window_colours ? COLOR_WINDOWTEXT : COLOR_BTNTEXT)
                                                     : COLOR_GRAYTEXT));
  HWND parent = GetParent(hwnd);
  HBRUSH b = nullptr;
  if (parent) b = reinterpret_cast<HBRUSH>(SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  // Repeated after the parent's reply, so a disabled control stays grey whatever text colour the
  // parent chose.
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  return b ? b : GetSysColorBrush(window_colours ? COLOR_WINDOW : COLOR_BTNFACE);
}

void fill(HDC dc, const RECT& r, int sys_color) { FillRect(dc, &r, GetSysColorBrush(sys_color)); }

void draw_check_mark(HDC dc, int left, int top, COLORREF ink) {
  HPEN pen = CreatePen(PS_SOLID, 2, ink);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  MoveToEx(dc, left + 3, top + 6, nullptr);
  LineTo(dc, left + 5, top + 9);
  LineTo(dc, left + 10, top + 3);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

// Two one-pixel rings, one inside the other. Bottom and right lines are drawn after top and left,
// so they own the corners they share.
void draw_edge(HDC dc, const RECT& r, bool sunken) {
  auto line = [&](int l, int t, int rr, int b, int color) { fill(dc, RECT{l, t, rr, b}, color); };
  int outer_tl = sunken ? COLOR_BTNSHADOW : COLOR_3DLIGHT, outer_br = sunken ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW;
  int inner_tl = sunken ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT, inner_br = sunken ? COLOR_3DLIGHT : COLOR_BTNSHADOW;
  line(r.left, r.top, r.right, r.top + 1, outer_tl);
  line(r.left, r.top, r.left + 1, r.bottom, outer_tl);
  line(r.left, r.bottom - 1, r.right, r.bottom, outer_br);
  line(r.right - 1, r.top, r.right, r.bottom, outer_br);
  line(r.left + 1, r.top + 1, r.right - 1, r.top + 2, inner_tl);
  line(r.left + 1, r.top + 1, r.left + 2, r.bottom - 1, inner_tl);
  line(r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, inner_br);
  line(r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, inner_br);
}

void frame_focus(HDC dc, RECT r) {
  HPEN pen = CreatePen(PS_DOT, 1, GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The null brush keeps Rectangle from filling over what is already drawn inside the frame.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

// Turns "&Save && E&xit" into "Save & Exit" with mark 0: a doubled ampersand becomes one, the
// first single one sets the mark, and later or trailing ones are dropped.
label_t parse_label(const std::string& text) {
  label_t l;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      l.shown += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      l.shown += '&';
      ++i;
    } else if (i + 1 < text.size() && l.mark == std::string::npos) {
      // A byte offset into the shown text. The next pass appends the marked character, so the
      // offset is valid on return.
      l.mark = l.shown.size();
    }
  }
  return l;
}

char mnemonic_of(const std::string& text) {
  label_t l = parse_label(text);
  if (l.mark == std::string::npos) return 0;
  auto c = static_cast<unsigned char>(l.shown[l.mark]);
  // Lower case, so compare it with a lowered key; a non-ASCII mark gives 0, the same as no mark.
  return c < 0x80 ? static_cast<char>(std::tolower(c)) : 0;
}

void draw_label(HDC dc, const std::string& text, RECT r, UINT format) {
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  if (format & DT_NOPREFIX) return;
  label_t l = parse_label(text);
  if (l.mark == std::string::npos) return;
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  RECT calc = r;
  // Alignment flags are removed to get the plain text size; the two lines computing left and top
  // apply them again.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &calc,
            (format & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  int w = calc.right - calc.left, h = calc.bottom - calc.top;
  // With a height of 16 the limit is 24, so two lines at 32 are skipped.
  if (h > tm.tmHeight * 3 / 2) return;  // wrapped over several lines: no underline
  int left = (format & DT_CENTER) ? r.left + (r.right - r.left - w) / 2 : (format & DT_RIGHT) ? r.right - w : r.left;
  int top = (format & DT_SINGLELINE) && (format & DT_VCENTER) ? r.top + (r.bottom - r.top - h) / 2 : r.top;
  std::size_t end = l.mark + 1;  // past the whole UTF-8 sequence of the marked character
  while (end < l.shown.size() && (static_cast<unsigned char>(l.shown[end]) & 0xC0) == 0x80) ++end;
  SIZE before{}, through{};
  GetTextExtentPoint32A(dc, l.shown.c_str(), static_cast<int>(l.mark), &before);
  GetTextExtentPoint32A(dc, l.shown.c_str(), static_cast<int>(end), &through);
  int y = top + static_cast<int>(tm.tmAscent) + 1;
  RECT line{left + before.cx, y, left + through.cx, y + 1};
  HBRUSH ink = CreateSolidBrush(GetTextColor(dc));
  FillRect(dc, &line, ink);
  DeleteObject(ink);
}

// True means the message was handled and the result is set; otherwise the result is untouched. The
// font handle is only stored, never deleted here.
bool font_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message == WM_SETFONT) {
    SetWindowLongPtrA(hwnd, font_slot, static_cast<LONG_PTR>(wparam));
    if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
    *result = 0;
    return true;
  }
  if (message == WM_GETFONT) {
    *result = GetWindowLongPtrA(hwnd, font_slot);
    return true;
  }
  return false;
}

void register_classes() {
  struct entry_t {
    const char* name;
    WNDPROC proc;
    int background;
  };
  static const entry_t entries[] = {
      {"BUTTON", button_proc, COLOR_BTNFACE},   {"EDIT", edit_proc, COLOR_WINDOW},
      {"STATIC", static_proc, COLOR_BTNFACE},   {"LISTBOX", listbox_proc, COLOR_WINDOW},
      {"COMBOBOX", combobox_proc, COLOR_WINDOW}, {"SCROLLBAR", scrollbar_proc, COLOR_SCROLLBAR},
  };
  for (const auto& e : entries) {
    WNDCLASSEXA probe{};
    // A name already registered is skipped, so a repeated call does not register it twice.
    if (GetClassInfoExA(nullptr, e.name, &probe)) continue;
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    // Needed for WM_LBUTTONDBLCLK to arrive, which edit_proc uses to select all text.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = e.proc;
    wc.cbWndExtra = extra_bytes;
    wc.hCursor = LoadCursorA(nullptr, e.proc == edit_proc ? IDC_IBEAM : IDC_ARROW);
    // A class background is given as colour index plus one, so that index 0 is not taken for no
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(e.background + 1));
    wc.lpszClassName = e.name;
    wnd::register_system_class(wc);
  }
}

}  // namespace plat::controls
