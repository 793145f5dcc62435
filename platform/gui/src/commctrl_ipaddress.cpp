// The IP address control: four fields of 0..255 typed as digits, '.' moving to the next field.
#include "commctrl_internal.h"

#include <algorithm>
#include <array>

namespace plat::commctrl {

namespace {

// Keeps an IPv4 address as four separate numbers, edits them from typed characters and trades them
// with the parent as one packed DWORD. WM_CHAR changes the field at `current`, which stays within
// 0..3, and each change repaints the text that text_of builds. The ranges do not limit typing or
// IPM_SETADDRESS; they are applied when IPM_GETADDRESS reads the address.
struct ip_t {
  std::array<int, 4> field{-1, -1, -1, -1};  // -1: blank
  std::array<std::pair<int, int>, 4> range{{{0, 255}, {0, 255}, {0, 255}, {0, 255}}};
  int current = 0;
};

// A field takes up to three digits and stops at 255; the third digit moves on to the next field.
void type_digit(ip_t& s, int digit) {
  int& f = s.field[static_cast<std::size_t>(s.current)];
  if (f >= 100) return;  // the last field is full
  // A blank field takes the digit itself instead of multiplying -1. Typing 2, 5, 6 gives 2, then
  // 25, then 256 cut to 255.
  f = f < 0 ? digit : std::min(f * 10 + digit, 255);
  if (f >= 100 && s.current < 3) ++s.current;
}

std::string text_of(const ip_t& s) {
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i) out += " . ";
    if (s.field[i] >= 0) out += std::to_string(s.field[i]);
  }
  return out;
}

void paint(HWND hwnd, const ip_t& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  fill(dc, r, COLOR_WINDOW);
  draw_edge(dc, r, true);
  draw_text(dc, text_of(s), RECT{r.left + 4, r.top, r.right - 4, r.bottom}, DT_CENTER);
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT ipaddress_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = manage_state<ip_t>(hwnd, message);
  // There is no state before WM_NCCREATE or once WM_NCDESTROY has deleted it; such messages get
  // the default handling.
  if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case IPM_SETADDRESS: {
      auto a = static_cast<DWORD>(lparam);
      // Field 0 is the highest byte: 0xC0A80001 becomes 192, 168, 0, 1.
      for (std::size_t i = 0; i < 4; ++i) s->field[i] = static_cast<int>((a >> (24 - 8 * i)) & 0xFF);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case IPM_GETADDRESS: {
      DWORD a = 0;
      LRESULT filled = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        if (s->field[i] >= 0) ++filled;
        // A blank field counts as 0 and is then raised to its minimum: with a range of 10..20 it
        // reads as 10, though `filled` leaves it out.
        int v = std::clamp(std::max(s->field[i], 0), s->range[i].first, s->range[i].second);
        a |= static_cast<DWORD>(v) << (24 - 8 * i);
      }
      if (auto* out = reinterpret_cast<DWORD*>(lparam)) *out = a;
      return filled;
    }
    case IPM_CLEARADDRESS:
      s->field.fill(-1);
      s->current = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case IPM_ISBLANK:
      return std::all_of(s->field.begin(), s->field.end(), [](int f) { return f < 0; });
    case IPM_SETRANGE:
      if (wparam > 3) return FALSE;
      // The low byte is the minimum and the high byte the maximum: 0xC80A means 10..200.
      s->range[wparam] = {LOBYTE(static_cast<DWORD_PTR>(lparam)), HIBYTE(static_cast<DWORD_PTR>(lparam))};
      return TRUE;
    case IPM_SETFOCUS:
      s->current = std::clamp(static_cast<int>(wparam), 0, 3);
      SetFocus(hwnd);
      return 0;
    case WM_GETDLGCODE: return 0x0080;  // DLGC_WANTCHARS: digits and dots come here
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    case WM_CHAR: {
      char c = static_cast<char>(wparam);
      if (c >= '0' && c <= '9') type_digit(*s, c - '0');
      else if (c == '.' && s->current < 3 && s->field[static_cast<std::size_t>(s->current)] >= 0) ++s->current;
      else if (c == '\b') {
        int& f = s->field[static_cast<std::size_t>(s->current)];
        // Backspace in a blank field steps back and shortens the previous one, so `g` must be
        // looked up after the move. Repeated presses take 192 to 19, to 1, to blank; in a blank
        // first field nothing changes.
        if (f < 0 && s->current > 0) --s->current;
        int& g = s->field[static_cast<std::size_t>(s->current)];
        g = g >= 10 ? g / 10 : -1;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(text_of(*s).size());
    case WM_PAINT: paint(hwnd, *s); return 0;
    // paint fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
