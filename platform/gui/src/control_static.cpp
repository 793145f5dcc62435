// STATIC: text in three alignments, icons, bitmaps and simple frames.
#include "control_internal.h"

namespace plat::controls {

namespace {

// Paints a static control by the type bits of its style, with the handle of its icon or bitmap
// kept in a window slot. static_proc stores a new image or text and invalidates the control; the
// next paint reads the slot and the text afresh. The image types fill the background first, so a
// missing image leaves a plain area. Icons are drawn at the system icon size, bitmaps at their
// own.
void paint(HWND hwnd, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = style_of(hwnd);
  DWORD type = style & SS_TYPEMASK;
  HBRUSH bg = control_brush(hwnd, dc, WM_CTLCOLORSTATIC);
  HGDIOBJ image = reinterpret_cast<HGDIOBJ>(GetWindowLongPtrA(hwnd, image_slot));
  switch (type) {
    case SS_BLACKRECT:
      fill(dc, r, COLOR_WINDOWFRAME);
      return;
    case SS_ETCHEDHORZ:
      FillRect(dc, &r, bg);
      fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, COLOR_BTNSHADOW);
      fill(dc, RECT{r.left, r.top + 1, r.right, r.top + 2}, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ICON:
      FillRect(dc, &r, bg);
      if (image) {
        int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
        DrawIconEx(dc, r.left, r.top, static_cast<HICON>(image), w, h, 0, nullptr, DI_NORMAL);
      }
      return;
    case SS_BITMAP: {
      FillRect(dc, &r, bg);
      BITMAP bm{};
      if (!image || !GetObjectA(image, sizeof bm, &bm)) return;
      int x = r.left, y = r.top;
      if (style & SS_CENTERIMAGE) {
        // A 40 pixel bitmap in a 100 pixel control starts at 30; one wider than the control gets a
        // negative offset and loses both sides alike.
        x = r.left + (r.right - r.left - bm.bmWidth) / 2;
        y = r.top + (r.bottom - r.top - bm.bmHeight) / 2;
      }
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, image);
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
      return;
    }
    default: {
      FillRect(dc, &r, bg);
      UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
      // DT_VCENTER works only on a single line, so word breaking has to go.
      if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
      if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
      HGDIOBJ old_font = SelectObject(dc, font_of(hwnd));
      SetBkMode(dc, TRANSPARENT);
      draw_label(dc, window_text(hwnd), r, format);
      SelectObject(dc, old_font);
      return;
    }
  }
}

}  // namespace

LRESULT static_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (font_message(hwnd, message, wparam, lparam, &result)) return result;
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, dc); }, &result)) return result;
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the mouse passes through to the window beneath.
      return (style_of(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case STM_SETIMAGE:
    case STM_SETICON: {
      // STM_SETICON carries the handle in wparam, STM_SETIMAGE in lparam. The old handle is
      // returned and not deleted here.
      LPARAM image = message == STM_SETICON ? static_cast<LPARAM>(wparam) : lparam;
      LRESULT previous = SetWindowLongPtrA(hwnd, image_slot, image);
      InvalidateRect(hwnd, nullptr, TRUE);
      return previous;
    }
    case STM_GETIMAGE:
    case STM_GETICON:
      return GetWindowLongPtrA(hwnd, image_slot);
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The default procedure stores the new text or state first, so the repaint shows it.
      LRESULT r = DefWindowProcA(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::controls
