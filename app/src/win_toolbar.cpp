// The tool bar and the factory class "win::toolbar_t".
#include "win/toolbar.h"

#include "app/settings.h"
#include "cmd/manager.h"
#include "win/command_window.h"
#include "win/factory.h"

#include "gdi/hdc.h"
#include "ox/console.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/preprocessor.h"
#include "ox/lxml/xpath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

namespace win {

namespace {

// The numbers are positions inside the common controls' standard bitmap, so they hold while that
// bitmap is the first one added to the control. on_create adds it before it reads the button file.
constexpr std::pair<const char*, int> standard_images[] = {
    {"STD_CUT", 0},       {"STD_COPY", 1},     {"STD_PASTE", 2},      {"STD_UNDO", 3},
    {"STD_REDOW", 4},     {"STD_DELETE", 5},   {"STD_FILENEW", 6},    {"STD_FILEOPEN", 7},
    {"STD_FILESAVE", 8},  {"STD_PRINTPRE", 9}, {"STD_PROPERTIES", 10}, {"STD_HELP", 11},
    {"STD_FIND", 12},     {"STD_REPLACE", 13}, {"STD_PRINT", 14},
};

// Template loops in a button file stay small.
constexpr long loop_limit = 100000;
constexpr long expansion_limit = 100000;

// Bad text can't be told from a real 0 by the caller: "", "abc" and "99999999999" give 0, while
// "12px" gives 12, because strtol stops at the first character that is no digit.
int decimal(const std::string& text) {
  char* end = nullptr;
  // strtol leaves errno alone on success, so an old ERANGE would otherwise turn a good number into
  // 0.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace

// The control doesn't exist yet, so the button file's path is just kept here and read in
// on_create. That leaves room for set_image_lists in between. The standard names are entered only
// for the mode that looks images up by name.
toolbar_t::toolbar_t(const std::string& config, bool large_buttons, bool uses_image_list)
    : window_t(true),
      normal_images_(false, large_buttons ? 24 : 16),
      hot_images_(false, large_buttons ? 24 : 16),
      disabled_images_(false, large_buttons ? 24 : 16),
      control_(TOOLBARCLASSNAMEA, false),
      config_(config),
      large_buttons_(large_buttons),
      uses_image_list_(uses_image_list) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  // This registers the tool bar's window class, which control_ needs when on_create creates it.
  InitCommonControlsEx(&icc);
  if (!uses_image_list_)
    for (const auto& [name, index] : standard_images) bitmap_indexes_[name] = index;
}

const char* toolbar_t::get_class_name() const { return "oxw::toolbar"; }

void toolbar_t::get_window_class(WNDCLASSEXA& wc) {
  window_t::get_window_class(wc);
  // Win32 takes a system colour index plus one in place of a brush handle; the one keeps colour
  // index 0 apart from a null brush. It follows the base call so that it replaces the base's
  // choice.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1));
}

// Called before the window is created, so on_create hands the control lists that are already
// filled. An empty path adds nothing to its list.
void toolbar_t::set_image_lists(const std::string& normal, const std::string& hot, const std::string& disabled) {
  if (!normal.empty()) normal_images_.add(normal, "");
  if (!hot.empty()) hot_images_.add(hot, "");
  if (!disabled.empty()) disabled_images_.add(disabled, "");
}

LRESULT toolbar_t::on_create(tagCREATESTRUCTA*) {
  const LRESULT result = default_handler();
  // CCS_NORESIZE and CCS_NOPARENTALIGN keep the control from placing itself, which leaves its
  // position and size to on_size.
  control_.create(hwnd_, "",
                  WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_TOOLTIPS |
                      TBSTYLE_WRAPABLE | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT,
                  WS_EX_TOPMOST, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
  const HWND bar = control_.hwnd();
  // Together with TBSTYLE_LIST this shows a text beside the image just for buttons with
  // BTNS_SHOWTEXT, the flag add_button sets from "show_text".
  SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
  // The control learns the structure's version from this size, so it has to come before bitmaps or
  // buttons are added.
  SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  if (uses_image_list_) {
    // The control borrows the three lists and doesn't destroy them; they belong to this object's
    // members and must outlive their use by the bar.
    SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal_images_.handle()));
    SendMessageA(bar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot_images_.handle()));
    SendMessageA(bar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled_images_.handle()));
  } else {
    TBADDBITMAP standard{HINST_COMMCTRL, large_buttons_ ? IDB_STD_LARGE_COLOR : IDB_STD_SMALL_COLOR};
    SendMessageA(bar, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&standard));
  }
  // Comes last because adding a button sends messages to the control and needs its images in
  // place.
  if (!config_.empty()) handle_string(config_);
  return result;
}

// Expands the button file's templates with the personality and preference items as variables, then
// adds one button per "button" element found. An exception ends here with a console line: buttons
// added before it stay, and the window is still created.
void toolbar_t::handle_string(const std::string& path) {
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(path);
    ox::lxml::preprocessor_t preprocessor(&document);
    preprocessor.set_loop_limit(loop_limit);
    preprocessor.set_expansion_limit(expansion_limit);
    for (const auto& [name, value] : app::personality.items()) preprocessor.define(name, value);
    for (const auto& [name, value] : app::preferences.items()) preprocessor.define(name, value);
    ox::lxml::element_t* processed = preprocessor.process(root, -1);
    if (!processed) return;
    ox::lxml::node_list_t buttons;
    ox::lxml::select_nodes(processed, "button", buttons);
    for (ox::lxml::node_t* node : buttons) add_button(node->as_element());
  } catch (const std::exception& e) {
    ox::console << "toolbar error : " << e.what() << std::endl;
  }
  // Reached after a caught exception too, so the bar is laid out for the buttons it did get.
  SendMessageA(control_.hwnd(), TB_AUTOSIZE, 0, 0);
}

// With image lists, "bitmap" is a number into them; otherwise it is a standard name or a file. A
// loaded file's index is kept beside the standard names, so a second button with the same file
// reuses the image.
int toolbar_t::image_index(const std::string& bitmap) {
  if (uses_image_list_) return decimal(bitmap);
  auto it = bitmap_indexes_.find(bitmap);
  if (it != bitmap_indexes_.end()) return it->second;
  const gdi::bitmap_t& image = gdi::get_bitmap(bitmap, LR_LOADFROMFILE | LR_LOADMAP3DCOLORS);
  // With a null instance the second member is read as a bitmap handle instead of a resource id.
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(image.handle())};
  const int index = image.handle() ? static_cast<int>(SendMessageA(control_.hwnd(), TB_ADDBITMAP, 1,
                                                                   reinterpret_cast<LPARAM>(&add)))
                                   : -1;
  // A file that did not load is tried again by a later button.
  if (index >= 0) bitmap_indexes_[bitmap] = index;
  return index;
}

// A button element without "text", "function" or "bitmap" is a separator.
void toolbar_t::add_button(ox::lxml::element_t& element) {
  cmd::args_t args;
  // The item gets the complete attribute set as its arguments, so its command can read further
  // attributes of the element.
  for (const ox::lxml::attribute_t* a : element.attributes()) args[a->name()] = a->value();
  TBBUTTON button{};
  const auto text = args.find("text"), function = args.find("function"), bitmap = args.find("bitmap");
  if (text != args.end() && function != args.end() && bitmap != args.end()) {
    // The item is reachable two ways: through the manager by id, and through the button's dwData.
    // on_idle compares the two before it uses the pointer.
    auto* item = new item_t(text->second, function->second, args);
    const int id = cmd::get_manager().next_id();
    cmd::get_manager().insert(id, item, 0);
    const auto show_text = args.find("show_text");
    button.iBitmap = image_index(bitmap->second);
    button.idCommand = id;
    button.fsState = TBSTATE_ENABLED;
    // Just the exact word "true" shows the text.
    button.fsStyle = BTNS_AUTOSIZE | (show_text != args.end() && show_text->second == "true" ? BTNS_SHOWTEXT : 0);
    button.dwData = reinterpret_cast<DWORD_PTR>(item);
    button.iString = reinterpret_cast<INT_PTR>(item->text.c_str());
  } else {
    // dwData stays 0 here, which makes on_idle pass over separators.
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_SEP;
  }
  const HWND bar = control_.hwnd();
  // Inserting at the current count appends, so the buttons keep the order in which they were
  // selected.
  const LRESULT count = SendMessageA(bar, TB_BUTTONCOUNT, 0, 0);
  SendMessageA(bar, TB_INSERTBUTTON, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&button));
}

// Brings each button's enabled and checked bits in line with its command's item. The handler
// updates the item first, and the item's state is read after that; without a handler the item is
// taken as it stands.
void toolbar_t::on_idle() {
  const HWND bar = control_.hwnd();
  if (!bar || !IsWindow(bar)) return;
  const int count = static_cast<int>(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!SendMessageA(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button))) continue;
    auto* item = reinterpret_cast<item_t*>(button.dwData);
    // The manager holds the item while the button shows it; a replaced id leaves it alone.
    if (!item || cmd::get_manager().get_item(button.idCommand) != item) continue;
    if (command_handler_t* handler = find_command_handler(button.idCommand, nullptr))
      handler->update_command(button.idCommand, nullptr, 0);
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    // TBIF_BYINDEX makes the message take the button's position, where it would otherwise expect a
    // command id.
    info.dwMask = TBIF_STATE | TBIF_BYINDEX;
    info.fsState = static_cast<BYTE>((item->is_enabled() ? TBSTATE_ENABLED : 0) |
                                     (item->is_checked() ? TBSTATE_CHECKED : 0));
    // Only a change: setting repaints the bar, and a repaint ends in the next idle pass.
    if ((button.fsState & (TBSTATE_ENABLED | TBSTATE_CHECKED)) == info.fsState) continue;
    // The message replaces the whole state byte, so the other bits are carried over. An enabled
    // button that ends a wrapped row has 0x24; when its item is disabled, 0x20 is written and the
    // row break stays.
    info.fsState = static_cast<BYTE>((button.fsState & ~(TBSTATE_ENABLED | TBSTATE_CHECKED)) | info.fsState);
    SendMessageA(bar, TB_SETBUTTONINFO, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
  }
}

// The low word is the command id; the notification code in the high word is ignored. A command
// without a handler goes to the default handling.
LRESULT toolbar_t::on_command(unsigned id_and_code, HWND) {
  const int id = LOWORD(id_and_code);
  if (command_handler_t* handler = find_command_handler(id, nullptr)) {
    handler->execute_command(id);
    return 0;
  }
  return default_handler();
}

LRESULT toolbar_t::on_notify(int, NMHDR*) { return default_handler(); }

// Takes the size from the client area instead of the message's arguments and stretches the bar
// over all of it.
LRESULT toolbar_t::on_size(unsigned, geo::api_point_t) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  MoveWindow(control_.hwnd(), 0, 0, client.right, client.bottom, TRUE);
  return 0;
}

// Fixes the window's height to the bottom edge of the last button, which covers wrapped rows, and
// leaves the width free. Windows can send this message before on_create has made the bar; the
// count is then 0 and the default handling answers.
LRESULT toolbar_t::on_get_min_max_info(tagMINMAXINFO* info) {
  const HWND bar = control_.hwnd();
  const int count = bar ? static_cast<int>(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0)) : 0;
  TBBUTTON last{};
  RECT r{};
  if (info && count > 0 &&
      SendMessageA(bar, TB_GETBUTTON, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&last)) &&
      SendMessageA(bar, TB_GETRECT, static_cast<WPARAM>(last.idCommand), reinterpret_cast<LPARAM>(&r))) {
    info->ptMaxSize.y = info->ptMinTrackSize.y = info->ptMaxTrackSize.y = r.bottom;
    return 0;
  }
  return default_handler();
}

namespace {

// Builds the object without its window and sets the style for the creation that follows. The
// config path is relative to the module's folder, while image list paths are passed on as written.
window_t* create_toolbar(window_spec_t* request) {
  auto text = [request](const char* name) {
    auto it = request->attributes.find(name);
    return it == request->attributes.end() ? std::string() : it->second;
  };
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  const std::string config = text("config");
  const std::string image_list = text("image_list");
  // An empty config must stay empty, since the folder alone would make on_create try to load it as
  // a file.
  auto* toolbar = new toolbar_t(config.empty() ? std::string() : ox::module_folder() + config,
                                text("large_buttons") == "true", !image_list.empty());
  if (!image_list.empty()) toolbar->set_image_lists(image_list, text("hot_image_list"), text("disabled_image_list"));
  return toolbar;
}

const factory_registrar_t toolbar_registrar("win::toolbar_t", &create_toolbar);

}  // namespace

}  // namespace win
