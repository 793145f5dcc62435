/*
 * Base behaviour shared by dialog items: calls that touch the window do nothing while control_ is
 * null, and the command, drawing, init and store hooks are empty defaults for derived items to
 * replace.
 */
#include "ox/dlg/item.h"

#include "plat/window.h"

namespace ox::dlg {

item_t::item_t(std::string caption, DWORD style, WORD atom, std::string class_name, int id)
    : caption_(std::move(caption)), style_(style), atom_(atom), class_name_(std::move(class_name)),
      id_(id) {}

// Three characters and a terminator are enough to tell "~" from "~5".
bool item_t::is_tilde() {
  if (!control_) return false;
  char text[4] = {};
  GetWindowTextA(control_, text, sizeof text);
  return text[0] == '~' && text[1] == '\0';
}

void item_t::enable(bool on) {
  if (!control_) return;
  EnableWindow(control_, on ? TRUE : FALSE);
  LONG style = GetWindowLongA(control_, GWL_STYLE);
  // Tab stop follows the enabled state.
  style = on ? (style | static_cast<LONG>(WS_TABSTOP)) : (style & ~static_cast<LONG>(WS_TABSTOP));
  SetWindowLongA(control_, GWL_STYLE, style);
}

void item_t::on_command(int) {}
void item_t::on_draw_item(DRAWITEMSTRUCT*) {}
void item_t::init() {}
// An item without a validator accepts any value.
bool item_t::validate() { return validator_ ? validator_->check(*this) : true; }
void item_t::store() {}
std::string item_t::get_value_text() { return {}; }
SIZE item_t::get_size() { return SIZE{width_, height_}; }
HBRUSH item_t::on_ctl_color(HDC) { return nullptr; }

void item_t::set_focus() {
  if (control_) SetFocus(control_);
}

}  // namespace ox::dlg
