// The colour dialog: a small modal window with a palette, OK and Cancel, opened at a position.
#pragma once

#include "lwin/window.h"

#include <cstdint>

namespace lwin {

// Lives on the caller's stack while the dialog runs.
struct color_dialog_record_t {
  std::uint8_t show_next = 1;
  std::uint8_t accepted = 0;
  COLORREF* color = nullptr;  // read when the dialog opens, written on OK
};

class palette_dialog_t : public window_t {
public:
  explicit palette_dialog_t(HWND hwnd);

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_create(CREATESTRUCTA* create) override;
  LRESULT on_command(UINT code, UINT id, HWND control) override;

  HWND palette() const { return palette_; }
  HWND ok_button() const { return ok_; }
  HWND cancel_button() const { return cancel_; }

private:
  color_dialog_record_t* record_ = nullptr;
  HWND palette_ = nullptr, ok_ = nullptr, cancel_ = nullptr;
};

class palette_dialog_creator_t : public creator_t<palette_dialog_t> {
public:
  palette_dialog_creator_t();
  void fill_class(WNDCLASSA& wc) override;
};

// Registers "lwin::palette_dialog_classname"; refer to it so a static link keeps it.
extern palette_dialog_creator_t palette_dialog_creator;

// Runs the dialog at the screen position; true when the user pressed OK, in which case the
// colour has been replaced. Escape and the close box leave it unchanged.
bool choose_color(HWND owner, COLORREF& color, POINT position);

}  // namespace lwin
