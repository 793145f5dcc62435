// Tooltips: tools are rectangles of a window (or whole windows) that show a short text in a
// pop-up when the mouse rests on them. The tooltip sees the mouse through TTM_RELAYEVENT or by
// subclassing the tool's window (TTF_SUBCLASS); it shows after the initial delay, hides when the
// mouse leaves the tool, on a click and after the automatic pop delay, all on window timers.
#include "commctrl_internal.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace plat::commctrl {

namespace {

// Follows the mouse over registered tools and decides when the pop-up appears and goes. Mouse
// messages arrive as TTM_RELAYEVENT, sent by the application or by subclass_proc, and relay turns
// them into a current tool and running timers. The show timer leads to show, the pop timer to
// hide, and the leave timer polls the cursor through check_leave. All of this works on the tip_t
// of the tooltip window, whose current index must stay in step with the tool list. The subclassed
// windows are kept apart in one shared map guarded by a mutex.
enum : UINT_PTR { show_timer = 1, pop_timer = 2, leave_timer = 3 };
// The leave timer repeats at this interval from the moment a tool is entered until leave stops it.
constexpr UINT leave_poll_ms = 100;
// Used by both show and paint, which must agree or the text would no longer fit the window sized
// for it.
constexpr int padding = 4;

// A tool is known by the pair of hwnd and id; find_tool compares both.
struct tool_t {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  std::string text;
  // The text is not stored but asked from hwnd by notification when the tip is about to show.
  bool callback = false;
  LPARAM lparam = 0;

  // With TTF_IDISHWND the id itself is the handle of the tool's window, and hwnd is only the
  // window that gets the notifications.
  HWND window() const { return flags & TTF_IDISHWND ? reinterpret_cast<HWND>(id) : hwnd; }
  // The point is in client coordinates of `from`. Right and bottom are outside: a rect from 0 to
  // 10 holds 9 but not 10. For a whole-window tool the stored rect is ignored and the present
  // client area used, so resizing needs no update.
  bool contains(HWND from, POINT pt) const {
    if (from != window()) return false;
    RECT r = rect;
    if (flags & TTF_IDISHWND) GetClientRect(window(), &r);
    return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
  }
};

struct tip_t {
  std::vector<tool_t> tools;
  bool active = true;
  // Index into tools, or -1 for none; remove_tool adjusts it when the list shrinks.
  int current = -1;         // the tool under the mouse
  bool shown = false;
  bool suppressed = false;  // after a click or the automatic pop, until the mouse leaves the tool
  // Milliseconds. A tip that replaces a visible one waits for reshow instead of initial.
  UINT initial = 500, autopop = 5000, reshow = 100;
  // Zero or less means a single line of unlimited width; a positive value makes measure wrap the
  // text.
  int max_width = -1;
};

// Values up to 0xFFFF are resource numbers or null, not addresses, and the callback marker is no
// string either; reading through them would crash.
bool is_text(LPCSTR p) { return reinterpret_cast<std::uintptr_t>(p) > 0xFFFF && p != LPSTR_TEXTCALLBACKA; }

// ---- windows subclassed for tools with TTF_SUBCLASS ----

struct subclass_t {
  // The procedure that was in place before ours; messages are passed on to it.
  WNDPROC previous = nullptr;
  // One window may serve several tooltips, yet it is subclassed only once.
  std::vector<HWND> tips;
};
struct subclasses_t {
  std::mutex mutex;
  std::map<HWND, subclass_t> by_window;
};
subclasses_t& subclasses() {
  static subclasses_t s;
  return s;
}

// Serves both as the filter for what subclass_proc relays and as relay's test for button messages,
// where releases count like presses.
bool is_mouse_message(UINT m) {
  return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_RBUTTONDOWN ||
         m == WM_RBUTTONUP || m == WM_MBUTTONDOWN || m == WM_MBUTTONUP || m == WM_MOUSELEAVE;
}

LRESULT subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  subclass_t entry;
  {
    std::lock_guard lk(subclasses().mutex);
    auto it = subclasses().by_window.find(hwnd);
    if (it == subclasses().by_window.end()) return DefWindowProcA(hwnd, message, wparam, lparam);
    // Works on a copy so that the lock is released before messages are sent: a handler may add or
    // delete tools, which takes the same mutex again.
    entry = it->second;
    // This is the last message a window gets. The entry goes now, so that a later window with the
    // same handle starts afresh, while the copy still passes this message on.
    if (message == WM_NCDESTROY) {
      subclasses().by_window.erase(it);
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.previous));
    }
  }
  if (is_mouse_message(message)) {
    MSG m{hwnd, message, wparam, lparam, 0, {}};
    GetCursorPos(&m.pt);
    for (HWND tip : entry.tips)
      if (IsWindow(tip)) SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  if (!entry.previous) return DefWindowProcA(hwnd, message, wparam, lparam);
  return CallWindowProcA(entry.previous, hwnd, message, wparam, lparam);
}

void subclass(HWND window, HWND tip) {
  if (!IsWindow(window)) return;
  std::lock_guard lk(subclasses().mutex);
  auto [it, fresh] = subclasses().by_window.try_emplace(window);
  // Only the first tip installs the procedure. Doing it again would store subclass_proc as its own
  // predecessor and recurse without end.
  if (fresh)
    it->second.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclass_proc)));
  // A tip listed twice would get each mouse message twice.
  if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
    it->second.tips.push_back(tip);
}

// Stops relaying `window`'s mouse to `tip`; the procedure is put back when no tip is left and
// nobody subclassed the window after us (otherwise we stay in the chain, passing through).
void unsubclass(HWND window, HWND tip) {
  std::lock_guard lk(subclasses().mutex);
  auto it = subclasses().by_window.find(window);
  if (it == subclasses().by_window.end()) return;
  std::erase(it->second.tips, tip);
  if (!it->second.tips.empty()) return;
  // The entry then stays with an empty tip list, because subclass_proc still needs `previous`; a
  // later subclass call just adds its tip to it.
  if (GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&subclass_proc)) return;
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.previous));
  subclasses().by_window.erase(it);
}

// ---- the tooltip window ----

int find_tool(const tip_t& t, const TOOLINFOA* info) {
  // A null info gives -1, so callers that check the index need no null check of their own.
  if (!info) return -1;
  for (std::size_t i = 0; i < t.tools.size(); ++i)
    if (t.tools[i].hwnd == info->hwnd && t.tools[i].id == info->uId) return static_cast<int>(i);
  return -1;
}

std::string text_of(HWND hwnd, tool_t& tool) {
  if (!tool.callback) return tool.text;
  // Starts zeroed, so a receiver that fills only szText leaves lpszText null and the buffer is
  // used.
  NMTTDISPINFOA di{};
  di.hdr.hwndFrom = hwnd;
  di.hdr.idFrom = tool.id;
  di.hdr.code = TTN_GETDISPINFOA;
  di.uFlags = tool.flags;
  di.lParam = tool.lparam;
  SendMessageA(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&di));
  // Ends the string even if the receiver filled the whole buffer.
  di.szText[sizeof di.szText - 1] = '\0';
  std::string text = is_text(di.lpszText) ? std::string(di.lpszText) : std::string(di.szText);
  // The receiver wants its answer kept: the tool becomes an ordinary one with stored text and
  // isn't asked again.
  if (di.uFlags & TTF_DI_SETITEM) {
    tool.text = text;
    tool.callback = false;
  }
  return text;
}

void hide(HWND hwnd, tip_t& t) {
  // Timers are stopped even when nothing is visible, which cancels a tip still waiting to show.
  KillTimer(hwnd, show_timer);
  KillTimer(hwnd, pop_timer);
  if (!t.shown) return;
  t.shown = false;
  ShowWindow(hwnd, SW_HIDE);
  // current is still needed here to address TTN_POP, so leave resets it only after calling hide.
  if (t.current >= 0) {
    NMHDR h{hwnd, t.tools[static_cast<std::size_t>(t.current)].id, TTN_POP};
    SendMessageA(t.tools[static_cast<std::size_t>(t.current)].hwnd, WM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h));
  }
}

void leave(HWND hwnd, tip_t& t) {
  hide(hwnd, t);
  KillTimer(hwnd, leave_timer);
  t.current = -1;
  t.suppressed = false;
}

RECT measure(HWND hwnd, const tip_t& t, const std::string& text) {
  HDC dc = GetDC(hwnd);
  // Must be the font that paint selects, or the measured size would not match the drawn text.
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, t.max_width > 0 ? t.max_width : 0, 0};
  // DT_CALCRECT only computes the rectangle and draws nothing. DT_NOPREFIX keeps an ampersand as a
  // plain character, as in paint.
  UINT format = DT_CALCRECT | DT_NOPREFIX | (t.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return r;
}

void show(HWND hwnd, tip_t& t) {
  // Window timers repeat, so this one is stopped at its first tick.
  KillTimer(hwnd, show_timer);
  if (t.current < 0 || !t.active || t.suppressed) return;
  tool_t& tool = t.tools[static_cast<std::size_t>(t.current)];
  std::string text = text_of(hwnd, tool);
  if (text.empty()) return;
  SetWindowTextA(hwnd, text.c_str());
  RECT r = measure(hwnd, t, text);
  // Room for padding and the frame: text 60 wide gives 60 + 8 + 2 = 70, of which paint leaves 70 -
  // 5 - 4 = 61 for the text.
  const int width = r.right - r.left + 2 * padding + 2, height = r.bottom - r.top + 2 * padding;
  POINT at;
  GetCursorPos(&at);
  at.y += 20;  // below the pointer
  const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  // Pushed left to fit the screen; a tip wider than the screen starts at 0.
  at.x = std::max(0, std::min<int>(at.x, screen_w - width));
  // Moves above the pointer when there is no room below. With the pointer at 750, height 21 and a
  // screen of 768, 770 becomes 725, so the tip ends at 746, four pixels above the pointer.
  if (at.y + height > screen_h) at.y -= 20 + height + 4;
  NMHDR h{hwnd, tool.id, TTN_SHOW};
  SendMessageA(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&h));
  // Shown without activation, so the user's window keeps the keyboard focus.
  SetWindowPos(hwnd, HWND_TOPMOST, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(hwnd, nullptr, TRUE);
  t.shown = true;
  SetTimer(hwnd, pop_timer, t.autopop, nullptr);
}

void relay(HWND hwnd, tip_t& t, const MSG& m) {
  if (!t.active) return;
  switch (m.message) {
    case WM_MOUSELEAVE: leave(hwnd, t); return;
    case WM_MOUSEMOVE: {
      POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
      int at = -1;
      // Where tools overlap, the one added first wins.
      for (std::size_t i = 0; i < t.tools.size() && at < 0; ++i)
        if (t.tools[i].contains(m.hwnd, pt)) at = static_cast<int>(i);
      // Moving within one tool neither restarts the delay nor lifts the suppression.
      if (at == t.current) return;
      // Read before leave, which clears it.
      const bool was_shown = t.shown;
      leave(hwnd, t);
      t.current = at;
      if (at < 0) return;
      SetTimer(hwnd, show_timer, was_shown ? t.reshow : t.initial, nullptr);
      SetTimer(hwnd, leave_timer, leave_poll_ms, nullptr);
      return;
    }
    default:  // a click hides the tip until the mouse moves to another tool
      if (!is_mouse_message(m.message)) return;
      hide(hwnd, t);
      // Without a tool under the mouse there is nothing to suppress.
      t.suppressed = t.current >= 0;
      return;
  }
}

// The mouse may leave a tool without its window seeing a message (into another window).
void check_leave(HWND hwnd, tip_t& t) {
  if (t.current < 0) return leave(hwnd, t);
  const tool_t& tool = t.tools[static_cast<std::size_t>(t.current)];
  POINT screen;
  GetCursorPos(&screen);
  POINT client = screen;
  ScreenToClient(tool.window(), &client);
  HWND under = WindowFromPoint(screen);
  // The tip lying over the tool doesn't count as leaving, as long as the pointer is still within
  // the tool's area.
  if ((under != tool.window() && under != hwnd) || !tool.contains(tool.window(), client)) leave(hwnd, t);
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_INFOBK);
  FrameRect(dc, &c, GetSysColorBrush(COLOR_INFOTEXT));
  char text[1024];
  // Draws the window text that show has set; beyond 1023 characters it is cut to fit the buffer.
  int n = GetWindowTextA(hwnd, text, sizeof text);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  RECT r{c.left + padding + 1, c.top + padding, c.right - padding, c.bottom - padding};
  DrawTextA(dc, text, n, &r, DT_NOPREFIX | DT_WORDBREAK);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

void remove_tool(HWND hwnd, tip_t& t, int index) {
  // Done before the erase, while the index still names the tool that TTN_POP is sent for. A later
  // current moves down instead: 3 becomes 2 when tool 1 goes.
  if (index == t.current) leave(hwnd, t);
  else if (t.current > index) --t.current;
  // A copy, because the erase below destroys the element.
  tool_t tool = t.tools[static_cast<std::size_t>(index)];
  t.tools.erase(t.tools.begin() + index);
  if (tool.flags & TTF_SUBCLASS) {
    // The window stays subclassed while another tool of this tip still relies on it.
    bool still = std::any_of(t.tools.begin(), t.tools.end(), [&](const tool_t& o) {
      return (o.flags & TTF_SUBCLASS) && o.window() == tool.window();
    });
    if (!still) unsubclass(tool.window(), hwnd);
  }
}

}  // namespace

LRESULT tooltip_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Done before manage_state gets the message: removing the tools takes this tip off the
  // subclassed windows. Going from the back avoids shifting the rest.
  if (message == WM_NCDESTROY) {
    if (auto* t = state_of<tip_t>(hwnd))
      while (!t->tools.empty()) remove_tool(hwnd, *t, static_cast<int>(t->tools.size()) - 1);
  }
  auto* t = manage_state<tip_t>(hwnd, message);
  if (!t) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case TTM_ADDTOOLA: {
      auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      // A second tool with the same pair is refused, since find_tool could never reach it.
      if (!info || find_tool(*t, info) >= 0) return FALSE;
      tool_t tool;
      tool.flags = info->uFlags;
      tool.hwnd = info->hwnd;
      tool.id = info->uId;
      tool.rect = info->rect;
      tool.callback = info->lpszText == LPSTR_TEXTCALLBACKA;
      if (is_text(info->lpszText)) tool.text = info->lpszText;
      tool.lparam = info->lParam;
      t->tools.push_back(tool);
      if (tool.flags & TTF_SUBCLASS) subclass(tool.window(), hwnd);
      return TRUE;
    }
    case TTM_DELTOOLA: {
      int i = find_tool(*t, reinterpret_cast<const TOOLINFOA*>(lparam));
      if (i >= 0) remove_tool(hwnd, *t, i);
      return 0;
    }
    case TTM_NEWTOOLRECTA: {
      auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      int i = find_tool(*t, info);
      if (i >= 0) t->tools[static_cast<std::size_t>(i)].rect = info->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTA: {
      auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      int i = find_tool(*t, info);
      if (i < 0) return 0;
      tool_t& tool = t->tools[static_cast<std::size_t>(i)];
      tool.callback = info->lpszText == LPSTR_TEXTCALLBACKA;
      tool.text = is_text(info->lpszText) ? info->lpszText : "";
      if (t->shown && i == t->current) {
        t->shown = false;
        show(hwnd, *t);
      }
      return 0;
    }
    case TTM_GETTEXTA: {
      auto* info = reinterpret_cast<TOOLINFOA*>(lparam);
      int i = find_tool(*t, info);
      if (!info || !info->lpszText || !is_text(info->lpszText)) return 0;
      const std::size_t room = wparam ? wparam : 80;  // older callers pass no size: 80 characters
      std::string text = i >= 0 ? t->tools[static_cast<std::size_t>(i)].text : "";
      // Keeps one place for the terminator: 100 characters with room for 80 copy 79, and 79 is
      // returned. Room is at least 1 here, so the subtraction can't wrap.
      std::size_t n = std::min(text.size(), room - 1);
      text.copy(info->lpszText, n);
      info->lpszText[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case TTM_GETTOOLINFOA: {
      auto* info = reinterpret_cast<TOOLINFOA*>(lparam);
      int i = find_tool(*t, info);
      if (i < 0) return FALSE;
      const tool_t& tool = t->tools[static_cast<std::size_t>(i)];
      info->uFlags = tool.flags;
      info->rect = tool.rect;
      info->lParam = tool.lparam;
      if (tool.callback) info->lpszText = LPSTR_TEXTCALLBACKA;
      return TRUE;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(t->tools.size());
    case TTM_RELAYEVENT:
      if (auto* m = reinterpret_cast<const MSG*>(lparam)) relay(hwnd, *t, *m);
      return 0;
    case TTM_ACTIVATE:
      t->active = wparam != 0;
      // Also forgets the current tool, so after reactivation the next mouse move counts as
      // entering it anew.
      if (!t->active) leave(hwnd, *t);
      return 0;
    case TTM_POP: hide(hwnd, *t); return 0;
    case TTM_SETDELAYTIME: {
      // The low word is read as signed, so -1 asks for the default and 32767 is the longest delay.
      const int ms = static_cast<short>(LOWORD(lparam));
      switch (wparam) {
        case TTDT_INITIAL: t->initial = ms < 0 ? 500 : static_cast<UINT>(ms); break;
        case TTDT_AUTOPOP: t->autopop = ms < 0 ? 5000 : static_cast<UINT>(ms); break;
        case TTDT_RESHOW: t->reshow = ms < 0 ? 100 : static_cast<UINT>(ms); break;
        default:  // automatic: the others follow the initial delay
          // For example, 200 gives an automatic pop after 2000 and a reshow delay of 40.
          t->initial = ms < 0 ? 500 : static_cast<UINT>(ms);
          t->autopop = t->initial * 10;
          t->reshow = t->initial / 5;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      return wparam == TTDT_AUTOPOP ? t->autopop : wparam == TTDT_RESHOW ? t->reshow : t->initial;
    case TTM_SETMAXTIPWIDTH: return std::exchange(t->max_width, static_cast<int>(lparam));
    case TTM_GETMAXTIPWIDTH: return t->max_width;
    case WM_TIMER:
      if (wparam == show_timer) show(hwnd, *t);
      else if (wparam == pop_timer) {
        hide(hwnd, *t);
        // The tool stays current but suppressed, so the tip doesn't return while the mouse rests
        // there.
        t->suppressed = t->current >= 0;
      } else if (wparam == leave_timer) check_leave(hwnd, *t);
      return 0;
    case WM_MOUSEMOVE:  // the pointer reached the tip itself: it makes way
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: leave(hwnd, *t); return 0;
    // Hit tests pass on to the window of this thread lying beneath, so the tip doesn't block the
    // tool.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: paint(hwnd); return 0;
    // paint fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
