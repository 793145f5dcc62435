/*
 * Keeps one colour, which a press can replace through the modal colour dialog and which drawing
 * reads back as the fill.
 */
#include "lwin/color_ctl.h"

#include "lwin/colour_dialog.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/window.h"

namespace lwin {

color_ctl_t::color_ctl_t(COLORREF color, int id)
    : ox::dlg::item_t("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, ox::dlg::atom_button, "", id),
      color_(color) {}

void color_ctl_t::on_command(int) {
  POINT at{0, 0};
  GetCursorPos(&at);
  COLORREF chosen = color_;
  // The dialog edits a copy, so Cancel leaves color_ alone and skips the repaint.
  if (!choose_color(control_, chosen, at)) return;
  color_ = chosen;
  if (control_) InvalidateRect(control_, nullptr, TRUE);
}

void color_ctl_t::on_draw_item(DRAWITEMSTRUCT* draw) {
  if (!draw || !draw->hDC) return;
  HBRUSH brush = CreateSolidBrush(color_);
  if (!brush) return;
  HGDIOBJ old = SelectObject(draw->hDC, brush);
  const RECT& r = draw->rcItem;
  Rectangle(draw->hDC, r.left, r.top, r.right, r.bottom);
  // The brush must leave the context first, as DeleteObject fails on a selected one.
  SelectObject(draw->hDC, old);
  DeleteObject(brush);
}

}  // namespace lwin
