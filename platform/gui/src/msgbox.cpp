// Message boxes, built as in-memory dialog templates and run by the dialog manager, and the text
// help pop-up.
#include "dialog_internal.h"
#include "template_writer.h"

#include "plat/controls.h"
#include "plat/gdi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat::dlg {

namespace {

// Shows a message box and returns the id of the button that closed it, and shows help text in a
// small window that closes itself. MessageBoxA chooses the buttons, measures the text, lays
// everything out in dialog units and writes a dialog template. box_proc then turns commands into
// an answer, using a box_t that lives on MessageBoxA's stack. The icon's kind travels separately,
// in the icon window's extra bytes, so it can be set only once the dialog exists. Each custom
// window class is registered before a window of it is created.
constexpr int icon_id = 20;
constexpr int text_id = 0xFFFF;

struct button_set_t {
  std::vector<std::pair<int, const char*>> buttons;
  int escape;  // the answer of Escape and the close box; 0 where neither may close the box
};

// The order here is the order on screen, left to right, and the one the default-button index
// counts in. An unknown type gets the single OK button.
button_set_t buttons_for(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{{IDOK, "OK"}, {IDCANCEL, "Cancel"}}, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {{{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}}, 0};
    case MB_YESNOCANCEL: return {{{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}, IDCANCEL};
    case MB_YESNO: return {{{IDYES, "&Yes"}, {IDNO, "&No"}}, 0};
    case MB_RETRYCANCEL: return {{{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}, IDCANCEL};
    default: return {{{IDOK, "OK"}}, IDOK};
  }
}

struct box_t {
  button_set_t set;
};

INT_PTR box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // Keeps the box_t pointer passed at creation; a command arriving before this finds null
      // below and is left unhandled.
      SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
      return TRUE;
    case WM_COMMAND: {
      auto* box = reinterpret_cast<box_t*>(GetWindowLongPtrA(hwnd, DWLP_USER));
      int id = LOWORD(wparam);
      if (!box) return FALSE;
      // A cancel command with no Cancel button to match comes from Escape or the close box. An
      // OK-only box then answers IDOK, while Yes/No has escape 0, so the command is swallowed and
      // the box stays open.
      if (id == IDCANCEL && !GetDlgItem(hwnd, IDCANCEL)) {
        if (box->set.escape) EndDialog(hwnd, box->set.escape);
        return TRUE;
      }
      // Only ids from the button set end the dialog, so commands from other controls do nothing. A
      // real Cancel button is answered here too.
      for (const auto& [bid, label] : box->set.buttons)
        if (bid == id) EndDialog(hwnd, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The icon drawn by the box: a coloured disc with its sign.
LRESULT icon_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcA(hwnd, message, wparam, lparam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // Holds the MB_ICON value that MessageBoxA stores after creation. While it is still 0, the
  // fallbacks below give a blue disc with "i".
  UINT kind = static_cast<UINT>(GetWindowLongPtrA(hwnd, 0));
  COLORREF colour = kind == MB_ICONERROR ? RGB(200, 30, 30) : kind == MB_ICONWARNING ? RGB(230, 180, 0) : RGB(30, 90, 200);
  const char* sign = kind == MB_ICONERROR ? "X" : kind == MB_ICONWARNING ? "!" : kind == MB_ICONQUESTION ? "?" : "i";
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, r.left, r.top, r.right, r.bottom);
  // The old pen and brush go back first, because a brush must not be deleted while it is selected
  // into a device context.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(brush);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DrawTextA(dc, sign, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
  return 0;
}

void register_icon_class() {
  WNDCLASSEXA probe{};
  if (GetClassInfoExA(nullptr, "ox_msgbox_icon", &probe)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = 48;
  wc.lpfnWndProc = icon_proc;
  // Room for the icon kind that icon_proc reads at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.lpszClassName = "ox_msgbox_icon";
  wnd::register_system_class(wc);
}

// The text's size in dialog units, wrapped at `max_width` pixels.
SIZE text_units(const std::string& text, int max_width) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, max_width, 0};
  // DT_NOPREFIX matches the text control's SS_NOPREFIX: an ampersand is measured and drawn as an
  // ordinary character.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  SIZE u = base_units();
  // A dialog unit is a quarter of the base width and an eighth of the base height; both divisions
  // round up so that no text is cut off. With a 6 by 13 base, 100 by 26 pixels give 405 / 6 + 2 =
  // 69 and 220 / 13 = 16 units. Empty text still gets one line's height.
  return SIZE{(r.right * 4 + u.cx - 1) / u.cx + 2, (std::max<LONG>(r.bottom, u.cy) * 8 + u.cy - 1) / u.cy};
}

}  // namespace

}  // namespace plat::dlg

using namespace plat;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::string body = text ? text : "";
  // Only a null caption becomes "Error"; an empty one stays empty.
  std::string title = caption ? caption : "Error";
  dlg::ensure_classes();
  dlg::register_icon_class();

  dlg::box_t box{dlg::buttons_for(type)};
  UINT icon = type & MB_ICONMASK;
  // These are dialog units, whereas the 480 passed to text_units is pixels.
  const int margin = 7, button_w = 50, button_h = 14, gap = 4, icon_size = 21;
  SIZE t = dlg::text_units(body, 480);
  int text_left = margin + (icon ? icon_size + margin : 0);
  int n = static_cast<int>(box.set.buttons.size());
  int buttons_w = n * button_w + (n - 1) * gap;
  // The button row sets the minimum: two buttons take 2 * 50 + 4 = 104, so the box is at least 118
  // wide however short its text.
  int width = std::max<int>(text_left + t.cx + margin, buttons_w + 2 * margin);
  int body_h = std::max<int>(t.cy, icon ? icon_size : 0);
  int height = margin + body_h + margin + button_h + margin;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
  if (type & (MB_SYSTEMMODAL | MB_TOPMOST)) style |= DS_SYSMODAL;
  dlg::template_writer_t w(style, (type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0,
                           static_cast<short>(width), static_cast<short>(height), title);
  if (icon)
    w.item(WS_CHILD | WS_VISIBLE, 0, RECT{margin, margin, margin + icon_size, margin + icon_size},
           static_cast<WORD>(dlg::icon_id), "ox_msgbox_icon", "");
  w.item(WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, RECT{text_left, margin, text_left + t.cx, margin + t.cy},
         static_cast<WORD>(dlg::text_id), 0x82, body);
  // MB_DEFBUTTON2 is 0x100, giving index 1. The clamp keeps an index beyond the set on the last
  // button: MB_DEFBUTTON4 with two buttons gives 1, not 3.
  int def = std::clamp(static_cast<int>((type & MB_DEFMASK) >> 8), 0, n - 1);
  int x = (width - buttons_w) / 2, y = height - margin - button_h;
  for (int i = 0; i < n; ++i) {
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    const auto& [id, label] = box.set.buttons[static_cast<std::size_t>(i)];
    w.item(bs, 0, RECT{x, y, x + button_w, y + button_h}, static_cast<WORD>(id), 0x80, label);
    x += button_w + gap;
  }

  dlg::focus_keeper_t focus;  // outlives the box
  HWND hwnd = CreateDialogIndirectParamA(nullptr, w.data(), owner, dlg::box_proc, reinterpret_cast<LPARAM>(&box));
  if (!hwnd) return 0;
  if (icon) SetWindowLongPtrA(GetDlgItem(hwnd, dlg::icon_id), 0, static_cast<LONG_PTR>(icon));
  HWND default_button = GetDlgItem(hwnd, box.set.buttons[static_cast<std::size_t>(def)].first);
  // Puts the focus on the chosen default button, which need not be the first one in tab order.
  SetFocus(default_button);
  if (icon == MB_ICONERROR || icon == MB_ICONWARNING) MessageBeep(icon);
  return static_cast<int>(dlg::run_modal(hwnd, owner, wnd::modal_request_t{"message_box", hwnd, title, body}));
}

namespace plat::dlg {
namespace {

// Any click, key press or loss of focus destroys the window, so nobody has to close it. This
// relies on HtmlHelpA giving it the focus.
LRESULT popup_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_KILLFOCUS:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      InflateRect(&r, -6, -6);
      int n = GetWindowTextLengthA(hwnd);
      // One character more than the length, for the terminator GetWindowTextA writes.
      std::string text(static_cast<std::size_t>(n) + 1, '\0');
      GetWindowTextA(hwnd, text.data(), n + 1);
      DrawTextA(dc, text.c_str(), n, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace
}  // namespace plat::dlg

// Handles only the text pop-up command and returns null for everything else. It does not wait: the
// window is returned while still open.
HWND HtmlHelpA(HWND caller, LPCSTR, UINT command, DWORD_PTR data) {
  if (command != HH_DISPLAY_TEXT_POPUP || !data) return nullptr;
  const auto* p = reinterpret_cast<const HH_POPUP*>(data);
  if (!p->pszText) return nullptr;
  WNDCLASSEXA probe{};
  if (!GetClassInfoExA(nullptr, "ox_help_popup", &probe)) {
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.lpfnWndProc = dlg::popup_proc;
    wc.lpszClassName = "ox_help_popup";
    wnd::register_system_class(wc);
  }
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, 300, 0};
  DrawTextA(dc, p->pszText, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Adds the 6-pixel inset used when painting and a 1-pixel border on each side: 200 by 26 of text
  // needs 214 by 40.
  int width = r.right + 14, height = r.bottom + 14;
  // The help text travels as the window's caption, which popup_proc reads back to paint. The given
  // point becomes the middle of the top edge.
  HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "ox_help_popup", p->pszText, WS_POPUP | WS_BORDER,
                               p->pt.x - width / 2, p->pt.y, width, height, caller, nullptr, nullptr, nullptr);
  if (!popup) return nullptr;
  ShowWindow(popup, SW_SHOW);
  SetFocus(popup);
  return popup;
}
