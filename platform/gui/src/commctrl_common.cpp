// Registration of the common control classes and the helpers they share.
#include "commctrl_internal.h"

#include "plat/wnd_system.h"

#include <mutex>

namespace plat::commctrl {

// Reports control events to the parent window, paints simple raised or sunken pieces, and
// registers the control classes. Both notify overloads end in a synchronous WM_NOTIFY, so the
// header may live on the caller's stack; the parent's answer is the result, or 0 without a parent.
// InitCommonControlsEx goes through InitCommonControls, which registers the classes once however
// often and from however many threads it is called.
LRESULT notify(HWND hwnd, NMHDR& header, UINT code) {
  header.hwndFrom = hwnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header.code = code;
  HWND parent = GetParent(hwnd);
  if (!parent) return 0;
  return SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT notify(HWND hwnd, UINT code) {
  NMHDR h{};
  return notify(hwnd, h, code);
}

void fill(HDC dc, const RECT& r, int sys_color) { FillRect(dc, &r, GetSysColorBrush(sys_color)); }

void draw_edge(HDC dc, const RECT& r, bool sunken) {
  int top_left = sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
  int bottom_right = sunken ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
  // RECT's right and bottom are exclusive, hence the "- 1" below. The bottom and right strips are
  // filled last, so they own the two corners they share with the top and left ones.
  fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, top_left);
  fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, top_left);
  fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

// Restores the font but leaves the text colour and background mode changed; a caller that needs
// others sets them afterwards.
void draw_text(HDC dc, const std::string& text, RECT r, UINT format) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, old);
}

void register_class(const char* name, WNDPROC proc) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  // Room for the state pointer that manage_state keeps at offset 0.
  wc.cbWndExtra = extra_bytes;
  wc.hCursor = nullptr;
  wc.lpszClassName = name;
  wnd::register_system_class(wc);
}

}  // namespace plat::commctrl

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  // The requested set of classes is not looked at: a non-null argument registers them all.
  if (!icc) return FALSE;
  InitCommonControls();
  return TRUE;
}

void InitCommonControls() {
  using namespace plat::commctrl;
  static std::once_flag once;
  std::call_once(once, [] {
    register_class(PROGRESS_CLASSA, progress_proc);
    register_class(STATUSCLASSNAMEA, status_proc);
    register_class(WC_TABCONTROLA, tab_proc);
    register_class(WC_IPADDRESSA, ipaddress_proc);
    register_class(ANIMATE_CLASSA, animate_proc);
    register_class(WC_LISTVIEWA, listview_proc);
    register_class(RICHEDIT_CLASSA, richedit_proc);
    register_class(TOOLTIPS_CLASSA, tooltip_proc);
    register_class(TOOLBARCLASSNAMEA, toolbar_proc);
  });
}
