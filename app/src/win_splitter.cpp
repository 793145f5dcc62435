// The framework splitter and the factory class "win::splitter_t".
#include "win/splitter.h"

#include "app/settings.h"
#include "win/factory.h"

#include <algorithm>

namespace win {

namespace {

namespace ls = lwin::splitter;

// The toolkit's splitter class must exist before the subclass takes its procedure.
const std::string& toolkit_splitter_class() {
  // Only the name is cached here; the registration call runs each time a splitter is built.
  static const std::string name = ls::splitter_creator.class_name();
  lwin::register_classes(app::module_instance);
  return name;
}

}  // namespace

// The base initialiser calls toolkit_splitter_class() first, so the toolkit class is registered by
// the time subclass_t looks up its procedure. The arguments serve as defaults, with both panes
// visible (1, 1); a non-empty id then lets saved preferences replace them.
splitter_t::splitter_t(std::int32_t type, std::int32_t position, bool sizeable, bool collapsable, bool show_title,
                       const std::string& id)
    : subclass_t(toolkit_splitter_class(), true),
      config_{type, position, sizeable, collapsable, show_title, 1, 1},
      id_(id) {
  if (id_.empty()) return;
  const auto& section = app::preferences.section(id_);
  config_.size = section.get_int("position", position);
  // Only one pane's saved state is restored, chosen by type. With first_left, a stored
  // window_2_visible of false is ignored and the second pane starts visible, although on_destroy
  // saves both flags.
  if (type == ls::first_left || type == ls::first_top)
    config_.first_visible = section.get_bool("window_1_visible", true);
  else
    config_.second_visible = section.get_bool("window_2_visible", true);
}

LRESULT splitter_t::on_create(tagCREATESTRUCTA*) {
  SendMessageA(hwnd_, ls::msg_configure, 0, reinterpret_cast<LPARAM>(&config_));
  return default_handler();
}

// Position and visibility are asked of the control by message, so this must run while its window
// still answers, ahead of the default handling. A splitter without an id saves nothing.
LRESULT splitter_t::on_destroy() {
  if (!id_.empty()) {
    auto& section = app::preferences.section(id_);
    section.set_int("position", divider());
    section.set_bool("window_1_visible", SendMessageA(hwnd_, ls::msg_get_first_visible, 0, 0) != 0);
    section.set_bool("window_2_visible", SendMessageA(hwnd_, ls::msg_get_second_visible, 0, 0) != 0);
  }
  return default_handler();
}

void splitter_t::on_idle() {
  if (IsWindow(hwnd_)) SendMessageA(hwnd_, ls::msg_sync_visibility, 0, 0);
}

// 1 selects the first pane; any other number selects the second.
HWND splitter_t::pane(int which) const {
  return reinterpret_cast<HWND>(SendMessageA(hwnd_, which == 1 ? ls::msg_get_first : ls::msg_get_second, 0, 0));
}

std::int32_t splitter_t::divider() const {
  return static_cast<std::int32_t>(SendMessageA(hwnd_, ls::msg_get_size, 0, 0));
}

void splitter_t::set_divider(std::int32_t position) { SendMessageA(hwnd_, ls::msg_set_size, 0, position); }

bool splitter_t::is_collapsed() const { return SendMessageA(hwnd_, ls::msg_is_collapsed, 0, 0) != 0; }

void splitter_t::toggle() { SendMessageA(hwnd_, ls::msg_toggle, 0, 0); }

// Both panes in full with the 5-pixel divider between them.
void splitter_t::get_content_rect(RECT& rect) {
  const RECT one = content_rect_of(pane(1));
  const RECT two = content_rect_of(pane(2));
  rect = RECT{};
  // Side by side, widths add up and the taller pane sets the height; stacked, the roles swap.
  // Panes of 200x300 and 400x250 side by side need 200 + 400 + 5 = 605 by 300.
  if (config_.mode == ls::first_left || config_.mode == ls::second_right) {
    rect.right = one.right + (two.right - two.left) + 5;
    rect.bottom = std::max(one.bottom, two.bottom);
  } else {
    rect.bottom = one.bottom + (two.bottom - two.top) + 5;
    rect.right = std::max(one.right, two.right);
  }
  // Grows the client size to the outer window size. With a border, left and top become negative,
  // so the full width is right - left, not right.
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
}

namespace {

window_t* create_splitter(window_spec_t* request) {
  auto text = [request](const char* name) {
    auto it = request->attributes.find(name);
    return it == request->attributes.end() ? std::string() : it->second;
  };
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ox::pref::item_map_t attributes;
  attributes.insert(request->attributes.begin(), request->attributes.end());
  int position = attributes.get_int("pos", 0);
  // A missing "pos" and an explicit 0 both become 300.
  if (position == 0) position = 300;
  const std::string type = text("type");
  // Any other type, or none at all, gives mode 0.
  const std::int32_t mode = type == "top" ? 1 : type == "right" ? 2 : type == "bottom" ? 3 : 0;
  // Flags are compared with the exact text "true", so "1" or "True" counts as false.
  return new splitter_t(mode, position, text("sizeable") == "true", text("collapsable") == "true",
                        text("show_title") == "true", text("id"));
}

const factory_registrar_t splitter_registrar("win::splitter_t", &create_splitter);

}  // namespace

}  // namespace win
