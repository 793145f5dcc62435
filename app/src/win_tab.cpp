// The tab window over the tab control and the factory class "win::tab_t".
#include "win/tab.h"

#include "win/factory.h"

#include "lwin/window.h"
#include "plat/gdi.h"
#include "plat/menu.h"

#include <algorithm>
#include <string>

namespace win {

namespace {

// A page's title as the tab control's item text: the control takes "&" as a mnemonic prefix,
// and a title is shown as it is.
std::string item_text(HWND page) {
  // Titles are cut at 256 characters. "R&D" becomes "R&&D", which the control shows as "R&D".
  char title[257] = {};
  GetWindowTextA(page, title, sizeof title);
  std::string out;
  for (const char* c = title; *c; ++c) out += *c == '&' ? std::string("&&") : std::string(1, *c);
  return out;
}

}  // namespace

tab_t::tab_t(bool delete_on_destroy) : window_t(delete_on_destroy), control_(WC_TABCONTROLA, false) {
  // Registers the tab control class before on_create() creates the control.
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
}

const char* tab_t::get_class_name() const { return "oxw::tab"; }

LRESULT tab_t::on_create(tagCREATESTRUCTA*) {
  const LRESULT result = default_handler();
  control_.create(hwnd_, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_RAGGEDRIGHT | TCS_HOTTRACK,
                  0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
  SendMessageA(control_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return result;
}

int tab_t::page_count() const { return static_cast<int>(SendMessageA(control_.hwnd(), TCM_GETITEMCOUNT, 0, 0)); }

// The tab control is the only list of pages: each item's lParam holds the page's window handle. An
// index without an item gives null.
HWND tab_t::page(int index) const {
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageA(control_.hwnd(), TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
    return nullptr;
  return reinterpret_cast<HWND>(item.lParam);
}

// Falls back to 0 when the control reports no selection (-1). It also returns 0 when there are no
// pages, so callers must check the count.
int tab_t::current() const {
  const int selected = static_cast<int>(SendMessageA(control_.hwnd(), TCM_GETCURSEL, 0, 0));
  return selected >= 0 && selected < page_count() ? selected : 0;
}

// Shows the selected page in the control's display area and hides the others, all in one batch so
// that they change together. It must follow any change of pages, selection or size.
void tab_t::layout(bool focus) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int count = page_count();
  HDWP defer = BeginDeferWindowPos(count + 1);
  // The control covers the whole client area and is a sibling of the pages, so it goes to the
  // bottom or it would hide the page shown.
  defer = DeferWindowPos(defer, control_.hwnd(), HWND_BOTTOM, client.left, client.top, client.right - client.left,
                         client.bottom - client.top, SWP_SHOWWINDOW);
  RECT display = client;
  // FALSE turns the control's rectangle into the area left for a page beside the tabs.
  SendMessageA(control_.hwnd(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  const int selected = current();
  for (int i = 0; i < count; ++i) {
    if (i == selected)
      defer = DeferWindowPos(defer, page(i), nullptr, display.left, display.top, display.right - display.left,
                             display.bottom - display.top, SWP_SHOWWINDOW | SWP_NOZORDER);
    else
      defer = DeferWindowPos(defer, page(i), HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  }
  EndDeferWindowPos(defer);
  if (focus && count > 0) SetFocus(page(selected));
}

void tab_t::add_page(HWND page, int position) {
  std::string text = item_text(page);
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text.data();
  item.lParam = reinterpret_cast<LPARAM>(page);
  // A negative position appends.
  const int at = position < 0 ? page_count() : position;
  SendMessageA(control_.hwnd(), TCM_INSERTITEMA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
}

// Lays out again even when no item matched. If the deletion leaves no selection, current() gives 0
// and the first page is shown.
void tab_t::remove_page(HWND hwnd) {
  for (int i = 0, n = page_count(); i < n; ++i) {
    if (page(i) == hwnd) {
      SendMessageA(control_.hwnd(), TCM_DELETEITEM, static_cast<WPARAM>(i), 0);
      break;
    }
  }
  layout(false);
}

// Any direct child window becomes a page when it is created and leaves the control when it is
// destroyed; nobody has to call add_page(). The test keeps out the tab control itself and windows
// nested inside a page.
LRESULT tab_t::on_parent_notify(unsigned event_and_child_id, long data) {
  const HWND child = reinterpret_cast<HWND>(data);
  if (child != control_.hwnd() && GetParent(child) == hwnd_) {
    switch (LOWORD(event_and_child_id)) {
      case WM_CREATE:
        add_page(child, -1);
        if (!lwin::is_app_themed())
          SetWindowLongA(child, GWL_EXSTYLE, GetWindowLongA(child, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
        layout(false);
        break;
      case WM_DESTROY:
        remove_page(child);
        break;
      default:
        break;
    }
  }
  return default_handler();
}

LRESULT tab_t::on_notify(int, NMHDR* header) {
  // The user picked a tab, so the new page also gets the focus. The control does not send this
  // notification for TCM_SETCURSEL, which is why on_idle() calls layout() itself.
  if (header && header->code == TCN_SELCHANGE) layout(true);
  return 0;
}

LRESULT tab_t::on_size(unsigned, geo::api_point_t) {
  layout(false);
  return 0;
}

// Brings the control in line with changes made directly to the pages: a page shown by other code
// becomes the selected one, and changed window titles reach the tabs.
void tab_t::on_idle() {
  if (!IsWindow(control_.hwnd())) return;
  int selected = current();
  bool became_current = false;
  for (int i = 0, n = page_count(); i < n; ++i) {
    const HWND hwnd = page(i);
    // If several hidden pages were made visible, the last one wins; the layout at the end hides
    // the others.
    if (i != selected && IsWindowVisible(hwnd)) {
      SendMessageA(control_.hwnd(), TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
      selected = i;
      became_current = true;
    }
    std::string text = item_text(hwnd);
    // Room for a title of 256 characters with every "&" doubled, 512 in all, and the terminator. A
    // smaller buffer would cut the text, and the comparison below would differ on each idle call.
    char shown[520] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = shown;
    item.cchTextMax = sizeof shown;
    SendMessageA(control_.hwnd(), TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    // Written only on a difference, so idle calls do not keep repainting the tabs.
    if (text != shown) {
      item.pszText = text.data();
      SendMessageA(control_.hwnd(), TCM_SETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
  }
  if (became_current) layout(true);
}

// Sized for the largest page in each direction, so switching pages needs no resize. Pages of
// 300x100 and 200x250 give 300x250 before the tabs and borders are added.
void tab_t::get_content_rect(RECT& rect) {
  rect = RECT{};
  for (int i = 0, n = page_count(); i < n; ++i) {
    const RECT r = content_rect_of(page(i));
    rect.right = std::max(rect.right, r.right);
    rect.bottom = std::max(rect.bottom, r.bottom);
  }
  // TRUE is the reverse of the call in layout(): from the display area to the control's full
  // rectangle.
  SendMessageA(control_.hwnd(), TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
}

command_tab_t::command_tab_t() : command_window_t<tab_t>(true) {}

LRESULT command_tab_t::on_context_menu(HWND, geo::api_point_t point) {
  HMENU menu = GetMenu(hwnd_);
  // GetMenu() has no defined result for a child window, which this one is when the factory makes
  // it; IsMenu() keeps a value that is no menu from being used.
  if (menu && IsMenu(menu)) TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd_, nullptr);
  return 0;
}

namespace {

window_t* create_tab(window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return new command_tab_t;
}

const factory_registrar_t tab_registrar("win::tab_t", &create_tab);

}  // namespace

}  // namespace win
