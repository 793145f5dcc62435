// The layer editor tool window and its factory class "win::layer_editor_t".
#include "doc/layers.h"

#include "win/factory.h"

#include "plat/controls.h"
#include "plat/gdi.h"

#include <cstdlib>

namespace doc {

layer_editor_t::layer_editor_t() : win::window_t(true) {}

layer_editor_t::~layer_editor_t() = default;

void layer_editor_t::get_window_class(WNDCLASSEXA& wc) {
  win::window_t::get_window_class(wc);
  // Windows accepts a system colour number plus one in place of a brush handle.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

LRESULT layer_editor_t::on_create(tagCREATESTRUCTA* create) {
  const LRESULT result = win::window_t::on_create(create);
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  // The buttons are made once, without WS_VISIBLE; refill() shows as many as there are layers, up
  // to this fixed number.
  for (int i = 0; i < button_count; ++i) {
    auto* button = new win::subclass_t("BUTTON", true);
    if (!button->create(hwnd_, "", WS_CHILD | BS_CHECKBOX | BS_LEFTTEXT | BS_RIGHT, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr)) {
      // A button without a window is dropped, so buttons_ may be shorter than button_count, and
      // the other methods go by its real size.
      delete button;
      continue;
    }
    SendMessageA(button->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    buttons_.push_back(button);
  }
  return result;
}

LRESULT layer_editor_t::on_size(unsigned type, geo::api_point_t size) {
  win::window_t::on_size(type, size);
  lay_out();
  return 0;
}

void layer_editor_t::lay_out() {
  LOGFONTA font{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // lfHeight may be negative, hence the abs. A height of -11 gives a = 13 and b = 6: buttons 19
  // high, one every 25.
  const int a = std::abs(static_cast<int>(font.lfHeight)) + 2;
  const int b = a / 2;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const RECT inner{client.left + b, client.top + a, client.right - b, client.bottom - a};
  int top = inner.top;
  for (win::subclass_t* button : buttons_) {
    button->move_to(RECT{inner.left, top, inner.right, top + a + b}, true);
    top += a + b + b;
  }
}

LRESULT layer_editor_t::on_command(unsigned, HWND control) {
  if (!manager_) return 0;
  for (win::subclass_t* button : buttons_) {
    if (button->hwnd() != control) continue;
    // The button's text is the key of the layer, so refill() must set it to the exact name.
    // BS_CHECKBOX does not change its own mark; that follows from the manager's notification and
    // the next refill().
    manager_->set_layer_visibility(button->get_text(), layer_manager_t::toggle);
    break;
  }
  return 0;
}

LRESULT layer_editor_t::on_paint() {
  // Filling waits for the paint, so several layer changes in a row cost one refill.
  if (dirty_) refill();
  return default_handler();
}

void layer_editor_t::refill() {
  layer_list_t layers;
  // Without a manager the list stays empty and all buttons are hidden.
  if (manager_) manager_->get_layer_names(layers);
  std::size_t i = 0;
  for (; i < buttons_.size() && i < layers.size(); ++i) {
    buttons_[i]->set_text(layers[i].first);
    SendMessageA(buttons_[i]->hwnd(), BM_SETCHECK, layers[i].second ? 1 : 0, 0);
    buttons_[i]->show(SW_SHOW);
  }
  for (; i < buttons_.size(); ++i) buttons_[i]->show(SW_HIDE);
  dirty_ = false;
}

// When already dirty, a repaint has been asked for. Without a window the flag alone remains, and
// the first paint does the filling.
void layer_editor_t::make_dirty() {
  if (dirty_) return;
  dirty_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void layer_editor_t::on_layers_changed(layer_manager_t* manager) {
  manager_ = manager;
  make_dirty();
}

void layer_editor_t::on_manager_destroyed(layer_manager_t* manager) {
  // Another manager may have reported since; that one is kept.
  if (manager_ == manager) manager_ = nullptr;
  make_dirty();
}

namespace {

win::window_t* create_layer_editor(win::window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return new layer_editor_t;
}

// Its constructor runs during static initialisation, which makes the class known to the factory by
// name.
const win::factory_registrar_t layer_editor_registrar("win::layer_editor_t", &create_layer_editor);

}  // namespace

}  // namespace doc
