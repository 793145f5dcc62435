// The property sheet: a dialog frame holding a tab control, the pages and the OK / Cancel /
// Apply buttons. Pages are child dialogs created from their templates when first shown (or when
// the sheet opens, for premature pages) and told of activation, leaving, applying and cancelling
// through WM_NOTIFY. Pages are control parents, so the frame's dialog navigation walks into the
// current page: Tab runs through its controls, then OK, Cancel, Apply and the tab control.
#include "dialog_internal.h"
#include "prsht_internal.h"

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/wnd_system.h"

#include "ox/exception.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace plat::prsht {

namespace {

// Templates carry no length: read no further than their fields say, and never beyond this.
constexpr std::size_t template_bound = 1u << 20;

struct page_t {
  PROPSHEETPAGEA psp{};  // the sheet's copy: handed to the page on WM_INITDIALOG, which may write lParam
  std::vector<BYTE> tmpl;
  std::string label;
  HWND hwnd = nullptr;
  bool changed = false;
};

struct sheet_t {
  HINSTANCE instance = nullptr;
  HWND frame = nullptr;
  HWND tab = nullptr;
  HWND apply = nullptr;
  // Never resized once built: the pages hold pointers to their PROPSHEETPAGEA.
  std::vector<page_t> pages;
  int current = -1;
  RECT page_area{};  // frame client coordinates
  bool ended = false;
  bool applied = false;
  INT_PTR result = 0;
};

class failure_t : public ox::exception_t {
 public:
  failure_t(DWORD code, const char* what) : ox::exception_t(what), code_(code) {}
  DWORD code() const { return code_; }

 private:
  DWORD code_;
};

struct destroy_guard_t {
  HWND hwnd = nullptr;
  ~destroy_guard_t() {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  }
};

INT_PTR reply(HWND frame, LONG_PTR value) {
  SetWindowLongPtrA(frame, DWLP_MSGRESULT, value);
  return TRUE;
}

LRESULT notify(const sheet_t& s, HWND page, UINT code, LPARAM lparam = 0) {
  if (!page || !IsWindow(page)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.frame;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lparam;
  return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

int index_of(const sheet_t& s, HWND page) {
  if (!page) return -1;
  for (std::size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].hwnd == page) return static_cast<int>(i);
  return -1;
}

HWND current_page(const sheet_t& s) {
  return s.current >= 0 ? s.pages[static_cast<std::size_t>(s.current)].hwnd : nullptr;
}

// A text from a caller: a small number is a resource ordinal, which has no text here.
std::string caller_text(LPCSTR text) {
  if (!text || reinterpret_cast<std::uintptr_t>(text) < 0x10000) return {};
  return text;
}

void build_pages(sheet_t& s, const PROPSHEETHEADERA& h) {
  s.pages.resize(h.nPages);
  for (UINT i = 0; i < h.nPages; ++i) {
    const PROPSHEETPAGEA& in = h.ppsp[i];
    page_t& p = s.pages[i];
    if (!(in.dwFlags & PSP_DLGINDIRECT) || !in.pResource)
      throw failure_t(ERROR_NOT_SUPPORTED, "property page not from an in-memory template");
    p.psp = in;
    try {
      p.tmpl = page_template(in.pResource, template_bound);
      dlg::dialog_template_t t = dlg::parse_template(p.tmpl.data(), p.tmpl.size());
      p.label = t.title;
    } catch (const failure_t&) {
      throw;
    } catch (const ox::exception_t&) {
      throw failure_t(ERROR_INVALID_PARAMETER, "malformed property page template");
    }
    std::string title = caller_text(in.pszTitle);
    if ((in.dwFlags & PSP_USETITLE) && !title.empty()) p.label = title;
  }
}

// The frame: a dialog without items, sized once its contents are known.
std::vector<BYTE> frame_template() {
  DLGTEMPLATE header{};
  header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  std::vector<BYTE> bytes(sizeof header + 3 * sizeof(WORD), 0);  // then no menu, no class, no title
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

HWND add_control(const sheet_t& s, const char* cls, const char* text, DWORD style, int id) {
  HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, s.frame,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), s.instance, nullptr);
  if (!c) throw failure_t(GetLastError(), "property sheet control not created");
  SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return c;
}

// Tab control sized around the largest page, buttons in a row below it on the right, the frame
// around both, centred over its owner.
void lay_out(sheet_t& s, bool with_apply, HWND owner) {
  LONG page_w = 0, page_h = 0;
  for (const page_t& p : s.pages) {
    dlg::dialog_template_t t = dlg::parse_template(p.tmpl.data(), p.tmpl.size());
    RECT r = dlg::to_pixels(RECT{0, 0, t.cx, t.cy});
    page_w = std::max(page_w, r.right);
    page_h = std::max(page_h, r.bottom);
  }
  const RECT margin = dlg::to_pixels(RECT{0, 0, 7, 7});
  const RECT button = dlg::to_pixels(RECT{0, 0, 50, 14});
  const RECT gap = dlg::to_pixels(RECT{0, 0, 4, 4});
  const LONG mx = margin.right, my = margin.bottom, bw = button.right, bh = button.bottom;

  RECT tab{0, 0, page_w, page_h};
  SendMessageA(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
  const LONG tab_w = tab.right - tab.left, tab_h = tab.bottom - tab.top;
  MoveWindow(s.tab, mx, my, tab_w, tab_h, FALSE);
  s.page_area = RECT{mx - tab.left, my - tab.top, mx - tab.left + page_w, my - tab.top + page_h};

  std::vector<HWND> buttons{GetDlgItem(s.frame, IDOK), GetDlgItem(s.frame, IDCANCEL)};
  if (with_apply) buttons.push_back(s.apply);
  const auto n = static_cast<LONG>(buttons.size());
  const LONG row_w = n * bw + (n - 1) * gap.right;
  const LONG client_w = std::max(tab_w, row_w) + 2 * mx;
  const LONG row_y = my + tab_h + gap.bottom;
  const LONG client_h = row_y + bh + my;
  LONG x = client_w - mx - row_w;
  for (HWND b : buttons) {
    MoveWindow(b, x, row_y, bw, bh, FALSE);
    x += bw + gap.right;
  }

  RECT frame{0, 0, client_w, client_h};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(s.frame, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(s.frame, GWL_EXSTYLE)));
  const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT area{};
  if (owner && IsWindow(owner) && IsWindowVisible(owner))
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  const LONG left = area.left + (area.right - area.left - w) / 2, top = area.top + (area.bottom - area.top - h) / 2;
  const RECT placed = plat::wnd::fit_in_work_area(RECT{left, top, left + w, top + h});  // an owner near the edge
  SetWindowPos(s.frame, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool create_page(sheet_t& s, std::size_t i) {
  page_t& p = s.pages[i];
  if (p.hwnd) return IsWindow(p.hwnd) != FALSE;
  HINSTANCE instance = p.psp.hInstance ? p.psp.hInstance : s.instance;
  HWND hwnd = CreateDialogIndirectParamA(instance, reinterpret_cast<LPCDLGTEMPLATEA>(p.tmpl.data()), s.frame,
                                         p.psp.pfnDlgProc, reinterpret_cast<LPARAM>(&p.psp));
  if (!hwnd) return false;
  p.hwnd = hwnd;
  const RECT& a = s.page_area;
  // On top: drawn over the tab control and first in the tab order, before the buttons.
  SetWindowPos(hwnd, HWND_TOP, a.left, a.top, a.right - a.left, a.bottom - a.top, SWP_NOACTIVATE);
  return true;
}

// The focus follows into the current page unless it rests on the sheet's own controls (or
// `always`).
void focus_page(const sheet_t& s, bool always) {
  HWND page = current_page(s);
  if (!page) return;
  HWND focus = GetFocus();
  bool on_frame_control = focus && focus != s.frame && GetParent(focus) == s.frame && index_of(s, focus) < 0;
  if (focus && IsChild(page, focus)) return;
  if (on_frame_control && !always) return;
  HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
  SetFocus(first ? first : page);
}

// Makes page i current, creating it first when needed; the page that was current has been asked
// already whether it may be left.
bool activate(sheet_t& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
  if (!create_page(s, static_cast<std::size_t>(i))) return false;
  HWND old = current_page(s);
  HWND page = s.pages[static_cast<std::size_t>(i)].hwnd;
  s.current = i;
  SendMessageA(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
  notify(s, page, PSN_SETACTIVE);
  if (old && old != page && IsWindow(old)) ShowWindow(old, SW_HIDE);
  ShowWindow(page, SW_SHOW);
  focus_page(s, false);
  return true;
}

// Asks the current page whether it may be left; TRUE in its message result keeps it.
bool leave(const sheet_t& s) {
  return notify(s, current_page(s), PSN_KILLACTIVE) == FALSE;
}

bool select(sheet_t& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
  if (i == s.current) return true;
  if (!leave(s)) return false;
  if (activate(s, i)) return true;
  SendMessageA(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.current), 0);
  return false;
}

void update_apply(const sheet_t& s) {
  if (!s.apply) return;
  bool any = std::any_of(s.pages.begin(), s.pages.end(), [](const page_t& p) { return p.changed; });
  EnableWindow(s.apply, any ? TRUE : FALSE);
}

// Every created page applies its values; the first that refuses keeps the sheet open, on itself
// for PSNRET_INVALID, on the current page for PSNRET_INVALID_NOCHANGEPAGE.
bool apply_all(sheet_t& s, bool closing) {
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    LRESULT r = notify(s, s.pages[i].hwnd, PSN_APPLY, closing ? TRUE : FALSE);
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      if (r == PSNRET_INVALID && static_cast<int>(i) != s.current) activate(s, static_cast<int>(i));
      return false;
    }
  }
  for (page_t& p : s.pages) p.changed = false;
  update_apply(s);
  s.applied = true;
  return true;
}

void end(sheet_t& s, INT_PTR result) {
  s.ended = true;
  s.result = result;
  PostMessageA(nullptr, WM_NULL, 0, 0);  // wakes the loop, which then ends
}

void press(sheet_t& s, int button) {
  if (s.ended) return;
  switch (button) {
    case PSBTN_OK:
      if (leave(s) && apply_all(s, true)) end(s, 1);
      break;
    case PSBTN_APPLYNOW:
      if (s.apply && IsWindowEnabled(s.apply) && leave(s)) apply_all(s, false);
      break;
    case PSBTN_CANCEL:
      for (const page_t& p : s.pages) notify(s, p.hwnd, PSN_RESET);
      end(s, s.applied ? 1 : 0);  // what Apply stored stays stored
      break;
    default:
      break;
  }
}

// Ctrl+Tab and Ctrl+Page Down move to the next page, Ctrl+Shift+Tab and Ctrl+Page Up to the
// previous one, wrapping round, from anywhere in the sheet; the current page may veto leaving.
bool page_key(sheet_t& s, const MSG& m) {
  if (m.message != WM_KEYDOWN || !(GetKeyState(VK_CONTROL) & 0x8000)) return false;
  if (m.hwnd != s.frame && !IsChild(s.frame, m.hwnd)) return false;
  int step = 0;
  if (m.wParam == VK_TAB) step = (GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1;
  else if (m.wParam == VK_NEXT) step = 1;
  else if (m.wParam == VK_PRIOR) step = -1;
  else return false;
  const int n = static_cast<int>(s.pages.size());
  if (n > 1 && s.current >= 0) select(s, (s.current + step + n) % n);
  return true;
}

INT_PTR frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
    return FALSE;
  }
  auto* s = reinterpret_cast<sheet_t*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (!s) return FALSE;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          press(*s, PSBTN_OK);
          return TRUE;
        case IDCANCEL:
          press(*s, PSBTN_CANCEL);
          return TRUE;
        case ID_APPLY_NOW:
          press(*s, PSBTN_APPLYNOW);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lparam);
      if (!n || !s->tab || n->hwndFrom != s->tab) return FALSE;
      if (n->code == TCN_SELCHANGING) return reply(hwnd, leave(*s) ? FALSE : TRUE);
      if (n->code == TCN_SELCHANGE) {
        int i = static_cast<int>(SendMessageA(s->tab, TCM_GETCURSEL, 0, 0));
        if (!activate(*s, i)) SendMessageA(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
        return reply(hwnd, 0);
      }
      return FALSE;
    }
    case PSM_SETCURSEL:
      return reply(hwnd, select(*s, static_cast<int>(wparam)) ? TRUE : FALSE);
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      int i = index_of(*s, reinterpret_cast<HWND>(wparam));
      if (i >= 0) s->pages[static_cast<std::size_t>(i)].changed = message == PSM_CHANGED;
      update_apply(*s);
      return reply(hwnd, 0);
    }
    case PSM_PRESSBUTTON:
      press(*s, static_cast<int>(wparam));
      return reply(hwnd, 0);
    case PSM_ISDIALOGMESSAGE: {
      auto* m = reinterpret_cast<MSG*>(lparam);
      return reply(hwnd, m && (page_key(*s, *m) || IsDialogMessageA(hwnd, m)) ? TRUE : FALSE);
    }
    case PSM_GETCURRENTPAGEHWND:
      return reply(hwnd, reinterpret_cast<LONG_PTR>(current_page(*s)));
    case PSM_HWNDTOINDEX:
      return reply(hwnd, index_of(*s, reinterpret_cast<HWND>(wparam)));
    default:
      return FALSE;
  }
}

INT_PTR run(sheet_t& s, HWND owner, const wnd::modal_request_t& request) {
  {
    wnd::modal_loop_t loop(s.frame, owner);  // the owner is enabled again before the frame goes
    loop.run(request, {[&] { return s.ended; },
                       [&](const wnd::modal_answer_t& a) {
                         // a bare answer presses OK (IDOK) or Cancel, so the pages apply or reset as they would
                         if (a.action) a.action(s.frame);
                         else press(s, a.code == IDOK ? PSBTN_OK : PSBTN_CANCEL);
                       },
                       [&](MSG& m) {
                         return SendMessageA(s.frame, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&m)) != 0;
                       }});
  }
  return s.ended ? s.result : 0;
}

INT_PTR show(const PROPSHEETHEADERA& h) {
  if (h.dwFlags & (PSH_MODELESS | PSH_WIZARD))
    throw failure_t(ERROR_NOT_SUPPORTED, "modeless and wizard sheets");
  if (!(h.dwFlags & PSH_PROPSHEETPAGE)) throw failure_t(ERROR_NOT_SUPPORTED, "pages by handle");
  if (!h.ppsp || h.nPages == 0 || h.nPages > MAXPROPPAGES)
    throw failure_t(ERROR_INVALID_PARAMETER, "page count");

  sheet_t s;
  s.instance = h.hInstance;
  build_pages(s, h);

  std::vector<BYTE> tmpl = frame_template();
  HWND owner = h.hwndParent && IsWindow(h.hwndParent) ? h.hwndParent : nullptr;
  dlg::focus_keeper_t focus;  // declared first: outlives the frame
  destroy_guard_t guard;
  s.frame = CreateDialogIndirectParamA(s.instance, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), owner,
                                       frame_proc, reinterpret_cast<LPARAM>(&s));
  if (!s.frame) throw failure_t(GetLastError(), "property sheet frame not created");
  guard.hwnd = s.frame;
  const std::string caption = caller_text(h.pszCaption);
  SetWindowTextA(s.frame, caption.c_str());

  InitCommonControls();
  // Created in tab order; each new child goes below the ones before it.
  add_control(s, "BUTTON", "OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, IDOK);
  add_control(s, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL);
  const bool with_apply = !(h.dwFlags & PSH_NOAPPLYNOW);
  if (with_apply) {
    s.apply = add_control(s, "BUTTON", "&Apply", WS_TABSTOP | BS_PUSHBUTTON, ID_APPLY_NOW);
    EnableWindow(s.apply, FALSE);
  }
  s.tab = add_control(s, WC_TABCONTROLA, "", WS_CLIPSIBLINGS | WS_TABSTOP | WS_GROUP, IDC_TABCONTROL);
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = s.pages[i].label.data();
    SendMessageA(s.tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  lay_out(s, with_apply, owner);

  for (std::size_t i = 0; i < s.pages.size(); ++i)
    if ((s.pages[i].psp.dwFlags & PSP_PREMATURE) && !create_page(s, i))
      throw failure_t(ERROR_INVALID_PARAMETER, "property page not created");
  const UINT start = (h.dwFlags & PSH_USEPSTARTPAGE) || h.nStartPage >= h.nPages ? 0 : h.nStartPage;
  if (!activate(s, static_cast<int>(start)))
    throw failure_t(ERROR_INVALID_PARAMETER, "property page not created");

  ShowWindow(s.frame, SW_SHOWNORMAL);
  focus_page(s, true);  // showing the frame gave the focus to its first tab stop
  return run(s, owner, wnd::modal_request_t{"property_sheet", s.frame, caption, ""});
}

}  // namespace

}  // namespace plat::prsht

INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header) {
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  try {
    return plat::prsht::show(*header);
  } catch (const plat::prsht::failure_t& e) {
    SetLastError(e.code() ? e.code() : ERROR_INVALID_PARAMETER);
    return -1;
  }
}
