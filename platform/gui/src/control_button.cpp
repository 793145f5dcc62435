// BUTTON: push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons.
#include "control_internal.h"

namespace plat::controls {

namespace {

// Draws the button styles and turns the mouse, the space key and messages into clicks. button_proc
// fetches the window's button_t, lets the shared font and paint helpers answer first, and then
// handles the rest; input changes the flags and invalidates, and paint draws what they say. The
// mouse, the space key and BM_CLICK all meet in clicked, which updates the check state through
// set_check and then sends BN_CLICKED. The kind of button is read from the window style at each
// message, because BM_SETSTYLE can change it.
struct button_t {
  UINT check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed: mouse or space held on it
  bool tracking = false;  // the mouse went down on it
  bool focused = false;
};

DWORD type_of(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }

bool is_check(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool is_radio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Only check boxes and radio buttons hold a check. A two-state button given BST_INDETERMINATE
// becomes checked, and an unchanged value causes no repaint.
void set_check(HWND hwnd, button_t* b, UINT check) {
  DWORD t = type_of(hwnd);
  if (!is_check(t) && !is_radio(t)) return;
  if (check == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) check = BST_CHECKED;
  if (b->check == check) return;
  b->check = check;
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The check state is settled before BN_CLICKED goes out, so a handler that asks with BM_GETCHECK
// gets the new value. The plain BS_CHECKBOX and BS_RADIOBUTTON only notify, and changing their
// check is left to the receiver.
void clicked(HWND hwnd, button_t* b) {
  switch (type_of(hwnd)) {
    case BS_AUTOCHECKBOX:
      set_check(hwnd, b, b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
      set_check(hwnd, b, (b->check + 1) % 3);
      break;
    case BS_AUTORADIOBUTTON: {
      // the other automatic radio buttons of the group are cleared
      HWND parent = GetParent(hwnd);
      if (parent) {
        // A group runs from a window with WS_GROUP up to the next one that has it. With A
        // (WS_GROUP), B, C and D (WS_GROUP), a click on C goes back to A and then forward over A,
        // B and C, stopping at D.
        HWND first = hwnd;
        while (!(style_of(first) & WS_GROUP)) {
          HWND prev = GetWindow(first, GW_HWNDPREV);
          if (!prev) break;
          first = prev;
        }
        for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
          if (c != first && (style_of(c) & WS_GROUP)) break;
          // The type bits mean something else in other window classes, so the window is first
          // asked whether it is a radio button.
          if (c != hwnd && SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON &&
              (style_of(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
        }
      }
      set_check(hwnd, b, BST_CHECKED);
      break;
    }
    case BS_GROUPBOX:
      return;
    default:
      break;
  }
  notify(hwnd, BN_CLICKED);
}

void paint_text(HWND hwnd, HDC dc, RECT r, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  draw_label(dc, window_text(hwnd), r, format);
}

void paint(HWND hwnd, button_t* b, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = style_of(hwnd);
  DWORD t = style & BS_TYPEMASK;
  // The old font is put back at the end of the function, so every branch has to run through to
  // there.
  HGDIOBJ old_font = SelectObject(dc, font_of(hwnd));
  bool enabled = IsWindowEnabled(hwnd) != FALSE;

  if (t == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (b->pushed ? ODS_SELECTED : 0) | (b->focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    di.hwndItem = hwnd;
    di.hDC = dc;
    di.rcItem = r;
    SendMessageA(GetParent(hwnd), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
  } else if (is_check(t) || is_radio(t) || t == BS_GROUPBOX) {
    HBRUSH bg = control_brush(hwnd, dc, WM_CTLCOLORSTATIC);
    if (t == BS_GROUPBOX) {
      TEXTMETRICA tm{};
      GetTextMetricsA(dc, &tm);
      // only the frame and the label: the controls inside the box show through
      RECT box{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
      // The frame starts half a text height down, so that its top line meets the middle of the
      // label: 8 pixels for a text height of 16.
      draw_edge(dc, box, true);
      std::string text = window_text(hwnd);
      if (!text.empty()) {
        SIZE ext{};
        std::string shown = parse_label(text).shown;
        GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &ext);
        // Painting this strip over the frame makes the gap for the label. It is 4 pixels wider
        // than the text, which starts 2 pixels in and so has 2 free on each side.
        RECT label{r.left + 6, r.top, r.left + 10 + ext.cx, r.top + tm.tmHeight};
        FillRect(dc, &label, bg);
        label.left += 2;
        paint_text(hwnd, dc, label, DT_LEFT | DT_SINGLELINE);
      }
    } else {
      FillRect(dc, &r, bg);
      int size = 13;
      bool left_text = (style & BS_LEFTTEXT) != 0;
      int top = r.top + (r.bottom - r.top - size) / 2;
      // In a client area 100 wide the box takes 0 to 13 and the text 17 to 100; with BS_LEFTTEXT
      // the text takes 0 to 83 and the box 87 to 100.
      RECT box = left_text ? RECT{r.right - size, top, r.right, top + size} : RECT{r.left, top, r.left + size, top + size};
      RECT text = left_text ? RECT{r.left, r.top, r.right - size - 4, r.bottom} : RECT{r.left + size + 4, r.top, r.right, r.bottom};
      COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
      if (is_radio(t)) {
        HGDIOBJ old_brush = SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ old_pen = SelectObject(dc, pen);
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
        if (b->check) {
          HBRUSH dot = CreateSolidBrush(ink);
          SelectObject(dc, dot);
          Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
          // The dot's brush must be out of the DC before it is deleted.
          SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
          DeleteObject(dot);
        }
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(pen);
      } else {
        fill(dc, box, b->check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW);
        draw_edge(dc, box, true);
        if (b->check)
          draw_check_mark(dc, box.left, box.top,
                          b->check == BST_INDETERMINATE ? GetSysColor(COLOR_BTNSHADOW) : ink);
      }
      // BS_CENTER is the bits of BS_LEFT and BS_RIGHT together, so it is compared in full and
      // before BS_RIGHT; otherwise centred text would count as right-aligned.
      UINT align = (style & BS_CENTER) == BS_CENTER ? DT_CENTER : (style & BS_RIGHT) ? DT_RIGHT : DT_LEFT;
      paint_text(hwnd, dc, text, align | DT_VCENTER | DT_SINGLELINE);
      if (b->focused) {
        RECT f = text;
        InflateRect(&f, 0, -1);
        frame_focus(dc, f);
      }
    }
  } else {
    // push buttons, plain or default, with text or an icon
    FillRect(dc, &r, control_brush(hwnd, dc, WM_CTLCOLORBTN));
    RECT inner = r;
    bool is_default = t == BS_DEFPUSHBUTTON;
    if (is_default) {
      FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      InflateRect(&inner, -1, -1);
    }
    draw_edge(dc, inner, b->pushed || b->check == BST_CHECKED);
    RECT content = inner;
    InflateRect(&content, -3, -3);
    if (b->pushed) OffsetRect(&content, 1, 1);
    auto image = reinterpret_cast<HICON>(GetWindowLongPtrA(hwnd, image_slot));
    if ((style & BS_ICON) && image) {
      int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
      DrawIconEx(dc, content.left + (content.right - content.left - w) / 2,
                 content.top + (content.bottom - content.top - h) / 2, image, w, h, 0, nullptr, DI_NORMAL);
    } else {
      paint_text(hwnd, dc, content, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (b->focused) frame_focus(dc, content);
  }
  SelectObject(dc, old_font);
}

}  // namespace

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* b = manage_state<button_t>(hwnd, message);
  LRESULT result = 0;
  if (!b) return DefWindowProcA(hwnd, message, wparam, lparam);  // WM_NCDESTROY
  if (font_message(hwnd, message, wparam, lparam, &result)) return result;
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, b, dc); }, &result)) return result;
  DWORD t = type_of(hwnd);
  switch (message) {
    case WM_NCHITTEST:  // a group box lies over the controls it frames: clicks go through it
      if (t == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_GETDLGCODE:
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      if (is_radio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (t == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case BM_GETCHECK:
      return b->check;
    case BM_SETCHECK:
      set_check(hwnd, b, static_cast<UINT>(wparam));
      return 0;
    case BM_GETSTATE:
      return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      b->pushed = wparam != 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      // Only the type bits are replaced; the rest of the window style, such as WS_GROUP, is kept.
      DWORD style = (style_of(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
      SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) clicked(hwnd, b);
      return 0;
    case BM_SETIMAGE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return SetWindowLongPtrA(hwnd, image_slot, lparam);
    case BM_GETIMAGE:
      return GetWindowLongPtrA(hwnd, image_slot);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (t == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      // The capture keeps the moves and the release coming here when the mouse leaves the button.
      SetCapture(hwnd);
      b->tracking = b->pushed = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (b->tracking) {
        RECT r;
        GetClientRect(hwnd, &r);
        // The coordinates are signed, since with the capture held the mouse can be left of or
        // above the button.
        bool inside = PtInRect(&r, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != FALSE;
        if (inside != b->pushed) {
          b->pushed = inside;
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!b->tracking) return 0;
      // The flags are cleared before ReleaseCapture, which brings WM_CAPTURECHANGED: that message
      // then finds nothing to cancel. clicked comes last, because the receiver of its notification
      // can run code of its own.
      bool fire = b->pushed;
      b->tracking = b->pushed = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, TRUE);
      if (fire) clicked(hwnd, b);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture went to another window, so the press ends without a click.
      if (b->tracking && reinterpret_cast<HWND>(lparam) != hwnd) {
        b->tracking = b->pushed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && t != BS_GROUPBOX) {
        b->pushed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
      }
      break;
    case WM_KEYUP:
      // The click happens on release, and only if the press still stands: losing the focus in
      // between clears it.
      if (wparam == VK_SPACE && b->pushed) {
        b->pushed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        clicked(hwnd, b);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      b->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      b->focused = false;
      // Losing the focus drops a press made with the space key, while a mouse press goes on.
      b->pushed = b->tracking ? b->pushed : false;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
