/*
 * Runs a modal colour picker that edits the caller's colour through a record on the caller's
 * stack. choose_color passes the record as the creation parameter, on_create loads the palette
 * from it, and OK writes the palette's colour back and marks the record accepted. Cancel just asks
 * for the close, so the record stays unaccepted.
 */
#include "lwin/colour_dialog.h"

#include "lwin/palette_window.h"
#include "plat/controls.h"
#include "plat/gdi.h"

namespace lwin {

palette_dialog_creator_t::palette_dialog_creator_t()
    : creator_t<palette_dialog_t>("lwin::palette_dialog_classname") {}

void palette_dialog_creator_t::fill_class(WNDCLASSA& wc) {
  creator_t<palette_dialog_t>::fill_class(wc);
  // Win32 takes a system colour as a class background in the form of its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

palette_dialog_creator_t palette_dialog_creator;

palette_dialog_t::palette_dialog_t(HWND hwnd) : window_t(hwnd, true) {}

LRESULT palette_dialog_t::on_create(CREATESTRUCTA* create) {
  // This is the record that choose_color hands to run_modal.
  record_ = create ? static_cast<color_dialog_record_t*>(create->lpCreateParams) : nullptr;
  // The palette is referred to here so that its class is linked wherever the dialog is.
  palette_ = CreateWindowExA(0, palette_creator.class_name().c_str(), "", WS_CHILD | WS_VISIBLE | WS_BORDER,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                             get_instance(), nullptr);
  cancel_ = CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_, nullptr,
                            get_instance(), nullptr);
  ok_ = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_, nullptr, get_instance(),
                        nullptr);
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  for (HWND button : {cancel_, ok_})
    if (button) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The palette gets its starting colour here, before the user can pick, so OK without a pick
  // returns that colour.
  if (record_ && palette_) {
    if (record_->color) palette_set_color(palette_, *record_->color);
    SendMessageA(palette_, palette_msg_show_next, 0, record_->show_next);
  }
  return 0;
}

LRESULT palette_dialog_t::on_size(WPARAM, POINT size) {
  const int w = size.x, h = size.y;
  // The palette ends 30 pixels above the bottom and the buttons start 5 below that. A 190 by 270
  // client area gives a 180 by 235 palette, with OK at (135, 245).
  if (palette_) MoveWindow(palette_, 5, 5, w - 10, h - 35, TRUE);
  if (cancel_) MoveWindow(cancel_, 5, h - 25, 50, 20, TRUE);
  if (ok_) MoveWindow(ok_, w - 55, h - 25, 50, 20, TRUE);
  return 0;
}

LRESULT palette_dialog_t::on_command(UINT, UINT, HWND control) {
  // Only the buttons count; the palette's own notifications are ignored.
  if (!control) return 0;
  // Buttons are told apart by handle, as both were created without an identifier.
  if (control == ok_) {
    if (record_ && record_->color && palette_) {
      *record_->color = palette_get_color(palette_);
      // The result is stored before the close is requested, since choose_color reads it once the
      // modal run ends.
      record_->accepted = 1;
    }
    request_close(hwnd_);
  } else if (control == cancel_) {
    request_close(hwnd_);
  }
  return 0;
}

bool choose_color(HWND owner, COLORREF& color, POINT position) {
  color_dialog_record_t record;
  record.color = &color;
  // The OK and Cancel buttons are standard controls, which may not be registered yet.
  plat::controls::register_classes();
  // The record and color must outlive the window, which holds because run_modal returns after the
  // dialog has closed.
  run_modal(WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW, palette_dialog_creator.class_name().c_str(), "",
            WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, position.x, position.y, 200, 300, owner,
            nullptr, get_instance(), &record, nullptr);
  return record.accepted != 0;
}

}  // namespace lwin
