// The status bar: parts by right edge with text, icon and tip; it keeps itself along the bottom
// of its parent at its natural height and reports clicks on a part to the parent. With
// SBARS_TOOLTIPS a part's tip shows when the part holds only an icon or its text is cut.
#include "commctrl_internal.h"

#include <algorithm>
#include <vector>

namespace plat::commctrl {

namespace {

// align() uses this both as the bar's height and as its distance above the parent's bottom edge,
// so the two cannot drift apart.
constexpr int natural_height = 20;

struct part_t {
  int right = -1;  // -1: to the right end
  std::string text;
  UINT kind = 0;   // SBT_ flags given with the text
  HICON icon = nullptr;
  std::string tip;
};

// The parts list and the simple part live side by side: switching simple mode on and off loses
// neither, and part() can reach both in either mode.
struct status_t {
  // One part with edge -1 from the start, so a bar that never gets SB_SETPARTS has a single part
  // over its full width.
  std::vector<part_t> parts{part_t{}};
  bool simple = false;
  part_t simple_part;
  HWND tooltip = nullptr;  // with SBARS_TOOLTIPS: one tool per part, its id the part's index
  // The number of tools now registered in the tooltip. It can differ from parts.size() after
  // SB_SETPARTS, and sync_tools() needs the old number to remove them all.
  std::size_t tools = 0;
};

// A part starts where the one before it ends. In a bar 300 wide with edges 100 and -1, part 0
// spans x 2 to 100 and part 1 spans 102 to 300. The index must be below parts.size().
RECT part_rect(HWND hwnd, const status_t& s, std::size_t i) {
  RECT c;
  GetClientRect(hwnd, &c);
  int left = i == 0 ? 0 : s.parts[i - 1].right;
  int right = s.parts[i].right < 0 ? c.right : s.parts[i].right;
  // The max keeps the rectangle from turning inside out when an edge lies left of the previous
  // one: edges 100 and 50 give part 1 left and right both 102, an empty part.
  return RECT{left + 2, c.top + 2, std::max(left + 2, right), c.bottom};
}

int part_at(HWND hwnd, const status_t& s, POINT pt) {
  if (s.simple) return 255;  // the simple part's index
  for (std::size_t i = 0; i < s.parts.size(); ++i) {
    RECT r = part_rect(hwnd, s, i);
    // Takes back the 2-pixel gap that part_rect() leaves on the left, so a click at x 100 or 101
    // counts for the part that starts at 100.
    if (pt.x >= r.left - 2 && pt.x < r.right) return static_cast<int>(i);
  }
  return -1;
}

// Natural place: along the bottom of the parent, full width.
void align(HWND hwnd) {
  // Either style leaves place and size to the caller.
  if (GetWindowLongA(hwnd, GWL_STYLE) & (CCS_NOPARENTALIGN | CCS_NORESIZE)) return;
  RECT pc;
  if (!GetClientRect(GetParent(hwnd), &pc)) return;
  // With a parent client area 400 by 200 the bar lands at y 180, 400 wide and 20 high.
  MoveWindow(hwnd, 0, pc.bottom - natural_height, pc.right, natural_height, TRUE);
}

// Maps a message's part index to its part. Only the low byte counts, because SB_SETTEXTA carries
// the SBT_ flags in the byte above it; 255 names the simple part, and an index past the end gives
// null, which callers must check.
part_t* part(status_t& s, WPARAM index) {
  std::size_t i = LOBYTE(index);
  if (i == 255) return &s.simple_part;
  return i < s.parts.size() ? &s.parts[i] : nullptr;
}

// Returns the full text length even when the copy is cut or out is null. max includes the
// terminator: with max 5, "Saving" is stored as "Savi" plus '\0' and the result is 6.
LRESULT copy_text(const std::string& text, LPSTR out, std::size_t max = std::string::npos) {
  if (out) {
    std::size_t n = std::min(text.size(), max == std::string::npos ? text.size() : max - 1);
    text.copy(out, n);
    out[n] = '\0';
  }
  return static_cast<LRESULT>(text.size());
}

// The parts' rectangles as the tooltip's tools.
void sync_tools(HWND hwnd, status_t& s) {
  if (!s.tooltip) return;
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd;
  // A tool is identified by window and id, so the old ones can be deleted without their
  // rectangles. This must run before the count below is overwritten.
  for (std::size_t i = 0; i < s.tools; ++i) {
    ti.uId = i;
    SendMessageA(s.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
  // In simple mode the parts are not on screen, so none of them keeps a tool.
  s.tools = s.simple ? 0 : s.parts.size();
  for (std::size_t i = 0; i < s.tools; ++i) {
    ti.uId = i;
    ti.rect = part_rect(hwnd, s, i);
    // The text is asked for through TTN_GETDISPINFOA when the tip is due, so a changed text, icon
    // or tip needs no new sync; only changed rectangles do.
    ti.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(s.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

// A part's tip shows when the part holds only an icon or its text does not fit.
bool tip_wanted(HWND hwnd, const status_t& s, std::size_t i) {
  const part_t& p = s.parts[i];
  if (p.tip.empty()) return false;
  if (p.text.empty()) return p.icon != nullptr;
  RECT r = part_rect(hwnd, s, i);
  HDC dc = GetDC(hwnd);
  // Measure in the font chosen here, and put the old one back before the DC is released.
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32A(dc, p.text.c_str(), static_cast<int>(p.text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  // The room must match what paint() leaves for text: 2 pixels on each side and 18 for an icon. A
  // part 98 wide has 94 pixels for text, or 76 with an icon.
  return size.cx > r.right - r.left - 4 - (p.icon ? 18 : 0);
}

void paint(HWND hwnd, const status_t& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_BTNFACE);
  auto draw = [&](const part_t& p, RECT r) {
    // A part looks sunken by default; SBT_POPOUT raises it and SBT_NOBORDERS drops the edge
    // altogether.
    if (!(p.kind & SBT_NOBORDERS)) draw_edge(dc, r, !(p.kind & SBT_POPOUT));
    int x = r.left + 2;
    if (p.icon) {
      DrawIconEx(dc, x, r.top + (r.bottom - r.top - 16) / 2, p.icon, 16, 16, 0, nullptr, DI_NORMAL);
      x += 18;
    }
    // A part's text is shown as given: "&" is no mnemonic prefix here.
    draw_text(dc, p.text, RECT{x, r.top, r.right - 2, r.bottom}, DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
  };
  if (s.simple) draw(s.simple_part, RECT{c.left + 2, c.top + 2, c.right, c.bottom});
  else
    for (std::size_t i = 0; i < s.parts.size(); ++i) draw(s.parts[i], part_rect(hwnd, s, i));
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT status_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The tooltip handle is read from the state before manage_state() sees this last message.
  // IsWindow guards against a tooltip that has already been destroyed.
  if (message == WM_NCDESTROY)
    if (auto* s = state_of<status_t>(hwnd); s && IsWindow(s->tooltip)) DestroyWindow(s->tooltip);
  auto* s = manage_state<status_t>(hwnd, message);
  if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CREATE:
      if (GetWindowLongA(hwnd, GWL_STYLE) & SBARS_TOOLTIPS)
        s->tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, "", WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd,
                                     nullptr, nullptr, nullptr);
      align(hwnd);
      sync_tools(hwnd, *s);
      return 0;
    case WM_SIZE:  // the parent forwards its own WM_SIZE here
      // Align first: the tool rectangles depend on the client area that results.
      align(hwnd);
      sync_tools(hwnd, *s);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The tooltip has no view of the mouse over this window, so the events are relayed to it.
      if (s->tooltip) {
        MSG m{hwnd, message, wparam, lparam, 0, {}};
        SendMessageA(s->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
      }
      return 0;
    case WM_NOTIFY: {
      auto* di = reinterpret_cast<NMTTDISPINFOA*>(lparam);
      if (!di || di->hdr.hwndFrom != s->tooltip || di->hdr.code != TTN_GETDISPINFOA) return 0;
      const std::size_t i = di->hdr.idFrom;
      // The pointer refers to the part's own string, so it holds only until that tip or the parts
      // list changes. When no tip is wanted the structure is left as it came.
      if (i < s->parts.size() && tip_wanted(hwnd, *s, i)) di->lpszText = const_cast<LPSTR>(s->parts[i].tip.c_str());
      return 0;
    }
    case SB_SETPARTS: {
      auto* edges = reinterpret_cast<const int*>(lparam);
      if (!edges || wparam == 0 || wparam > 256) return FALSE;
      // Parts that remain keep their text, icon and tip; added ones start empty.
      s->parts.resize(wparam);
      for (std::size_t i = 0; i < wparam; ++i) s->parts[i].right = edges[i];
      sync_tools(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETPARTS: {
      if (auto* out = reinterpret_cast<int*>(lparam))
        for (std::size_t i = 0; i < s->parts.size() && i < wparam; ++i) out[i] = s->parts[i].right;
      return static_cast<LRESULT>(s->parts.size());
    }
    case SB_SETTEXTA: {
      part_t* p = part(*s, wparam);
      if (!p) return FALSE;
      p->text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
      // Index and flags share wparam: SBT_POPOUT | 1 sets part 1 and stores SBT_POPOUT as its
      // kind.
      p->kind = static_cast<UINT>(wparam) & 0xFF00;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETTEXTA:
    case SB_GETTEXTLENGTHA: {
      part_t* p = part(*s, wparam);
      if (!p) return 0;
      LRESULT n = copy_text(p->text, message == SB_GETTEXTA ? reinterpret_cast<LPSTR>(lparam) : nullptr);
      // Length in the low word, SBT_ flags in the high word, for both messages.
      return MAKELONG(static_cast<WORD>(n), static_cast<WORD>(p->kind));
    }
    case SB_SETTIPTEXTA: {
      part_t* p = part(*s, wparam);
      if (p) p->tip = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
      return 0;
    }
    case SB_GETTIPTEXTA: {
      part_t* p = part(*s, LOWORD(wparam));
      // Here wparam carries the part's index in its low word and the buffer size in its high word.
      if (p) copy_text(p->tip, reinterpret_cast<LPSTR>(lparam), HIWORD(wparam));
      return 0;
    }
    case SB_SETICON: {
      part_t* p = wparam == static_cast<WPARAM>(-1) ? &s->simple_part : part(*s, wparam);
      if (!p) return FALSE;
      // Only the handle is kept, and nothing here destroys it: the icon must outlive its use in
      // the bar.
      p->icon = reinterpret_cast<HICON>(lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETICON: {
      part_t* p = part(*s, wparam);
      return p ? reinterpret_cast<LRESULT>(p->icon) : 0;
    }
    case SB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (!r || wparam >= s->parts.size()) return FALSE;
      *r = part_rect(hwnd, *s, wparam);
      return TRUE;
    }
    case SB_SIMPLE:
      s->simple = wparam != 0;
      sync_tools(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case SB_ISSIMPLE: return s->simple;
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP: {
      NMMOUSE nm{};
      nm.pt = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // The part's index, 255 in simple mode, or -1 converted to DWORD_PTR when the point is right
      // of the last part.
      nm.dwItemSpec = static_cast<DWORD_PTR>(part_at(hwnd, *s, nm.pt));
      UINT code = message == WM_LBUTTONUP ? NM_CLICK : message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RCLICK;
      notify(hwnd, nm.hdr, code);
      return 0;
    }
    case WM_PAINT: paint(hwnd, *s); return 0;
    // paint() fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
