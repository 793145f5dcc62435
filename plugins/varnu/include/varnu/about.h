// The About window: a borderless 400 by 200 window with the picture, the version text and the
// credits, which start to scroll after ten seconds; a click or a loss of focus closes it.
#pragma once

#include "kiv/kiv.h"
#include "lwin/window.h"
#include "plat/gdiplus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace varnu {

inline constexpr int about_width = 400, about_height = 200;

// Passed to the window at creation.
struct about_record_t {
  std::string picture_folder;
  std::string version;
  std::string unused;
};

// The credits: the build line, the rights and warning lines, and the contributors.
const std::string& credits_text();

// Where the window goes: centred on the frame rectangle (which may leave it left of or above a
// small frame).
POINT about_position(const RECT& frame);

class about_win_t : public lwin::window_t {
public:
  explicit about_win_t(HWND hwnd);
  ~about_win_t() override;

  LRESULT on_create(CREATESTRUCTA* create) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool can_close() override { return true; }

  std::int32_t scroll_offset() const { return scroll_offset_; }
  std::int32_t credits_height() const { return credits_height_; }
  bool has_picture() const { return picture_ != nullptr; }
  const std::string& version() const { return version_; }
  // One tick of the scroll timer.
  void scroll();

private:
  void paint();

  std::int32_t scroll_offset_ = 0;
  std::int32_t credits_height_ = 0;
  Gdiplus::Font credits_font_;
  Gdiplus::Font version_font_;
  Gdiplus::StringFormat format_;
  std::unique_ptr<Gdiplus::Bitmap> picture_;
  std::string version_;
};

class about_creator_t : public lwin::creator_t<about_win_t> {
public:
  about_creator_t() : lwin::creator_t<about_win_t>("ox::about_varnu_window") {}
  void fill_class(WNDCLASSA& wc) override;
};

// Opens the window over the event's main frame (or the screen); returns it.
HWND open_about(kiv::event_if* event);

}  // namespace varnu
