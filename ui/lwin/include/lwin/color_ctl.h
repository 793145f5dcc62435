// The colour swatch of the in-memory dialogs: an owner-drawn button filled with its colour that
// opens the colour dialog at the mouse when pressed. The chosen colour is read after OK.
#pragma once

#include "ox/dlg/item.h"
#include "plat/types.h"

namespace lwin {

class color_ctl_t : public ox::dlg::item_t {
public:
  color_ctl_t(COLORREF color, int id);
  ~color_ctl_t() override = default;

  // Any notification of the button opens the colour dialog; OK there takes the new colour and
  // repaints the swatch.
  void on_command(int notification) override;
  // Fills the item's rectangle with the colour, outlined with the context's current pen.
  void on_draw_item(DRAWITEMSTRUCT* draw) override;

  COLORREF color_;
};

}  // namespace lwin
