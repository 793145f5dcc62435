// The window factory and the layout files it reads.
#include "win/factory.h"

#include "app/settings.h"
#include "win_internal.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/lxml/preprocessor.h"
#include "ox/lxml/xpath.h"
#include "plat/gdi.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace win {

namespace {

// Layouts describe a few hundred windows at most; templates that would make far more are errors.
constexpr long layout_loop_limit = 100000;
constexpr long layout_expansion_limit = 100000;

// Created on first use: registrars of any source file use the registry while the program
// initialises. Kept until exit.
std::map<std::string, creator_t>& registry() {
  static auto* map = new std::map<std::string, creator_t>;
  return *map;
}

std::map<std::string, HWND>& named_windows() {
  static auto* map = new std::map<std::string, HWND>;
  return *map;
}

menu_hook_t menu_hook = nullptr;

std::string attribute(const window_spec_t& request, const char* name) {
  auto it = request.attributes.find(name);
  return it == request.attributes.end() ? std::string() : it->second;
}

// The attribute's leading decimal integer; CW_USEDEFAULT when absent or not a number that fits.
int coordinate(const window_spec_t& request, const char* name) {
  auto it = request.attributes.find(name);
  if (it == request.attributes.end()) return CW_USEDEFAULT;
  const char* text = it->second.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return CW_USEDEFAULT;
  return static_cast<int>(value);
}

// A layout names its icons as it names every file: relative to the program folder, never to the
// working folder.
void set_icons(HWND hwnd, std::string file) {
  if (!std::filesystem::path(file).is_absolute()) file = ox::module_folder() + file;
  HANDLE small = LoadImageA(nullptr, file.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
  SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  HANDLE big = LoadImageA(nullptr, file.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
  SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

// Refuses a tree deeper than max_nesting before any window of it is made.
void check_nesting(ox::lxml::element_t* element, int depth) {
  if (depth > max_nesting) throw ox::exception_t("window layout nested deeper than %d levels", max_nesting);
  ox::lxml::node_list_t children;
  ox::lxml::select_nodes(element, "window", children);
  for (ox::lxml::node_t* child : children) check_nesting(&child->as_element(), depth + 1);
}

HWND create_subtree(ox::lxml::element_t* element, HWND parent) {
  window_spec_t request;
  for (const ox::lxml::attribute_t* a : element->attributes()) request.attributes[a->name()] = a->value();
  request.parent = parent;
  const std::string class_name = element->attribute_get("class");
  const std::string menu_xml = attribute(request, "menu_xml");
  if (!menu_xml.empty() && menu_hook) request.menu = menu_hook(ox::module_folder() + menu_xml);
  HWND hwnd = create_window_from_xml(class_name, request);
  // A window that was not made takes its children with it: made without it they would become
  // stray top-level windows.
  if (!hwnd) return nullptr;
  ox::lxml::node_list_t children;
  ox::lxml::select_nodes(element, "window", children);
  for (ox::lxml::node_t* child : children) create_subtree(&child->as_element(), hwnd);
  return hwnd;
}

}  // namespace

factory_registrar_t::factory_registrar_t(const std::string& class_name, creator_t creator) {
  registry()[class_name] = creator;
}

const std::map<std::string, creator_t>& window_class_registry() { return registry(); }

menu_hook_t set_menu_hook(menu_hook_t hook) {
  const menu_hook_t previous = menu_hook;
  menu_hook = hook;
  return previous;
}

HWND find_window_by_name(const std::string& name) {
  auto& named = named_windows();
  auto it = named.find(name);
  return it == named.end() ? nullptr : it->second;
}

HWND load_windows(const std::string& path) {
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_file(path);
  ox::lxml::preprocessor_t preprocessor(&document);
  preprocessor.set_loop_limit(layout_loop_limit);
  preprocessor.set_expansion_limit(layout_expansion_limit);
  for (const auto& [name, value] : app::personality.items()) preprocessor.define(name, value);
  for (const auto& [name, value] : app::preferences.items()) preprocessor.define(name, value);
  ox::lxml::element_t* processed = preprocessor.process(root, -1);
  if (!processed) return nullptr;
  ox::lxml::node_t* top = ox::lxml::select_single_node(processed, "window");
  return top ? create_window_from_element(&top->as_element(), nullptr) : nullptr;
}

HWND create_window_from_element(ox::lxml::element_t* element, HWND parent) {
  check_nesting(element, 1);
  return create_subtree(element, parent);
}

HWND create_window_from_xml(const std::string& class_name, window_spec_t& request) {
  auto entry = registry().find(class_name);
  if (entry == registry().end()) {
    ox::console << "window factory: no window class '" << class_name << "'" << std::endl;
    return nullptr;
  }
  request.title = attribute(request, "title");
  if (request.x == 0) request.x = coordinate(request, "x");
  if (request.y == 0) request.y = coordinate(request, "y");
  if (request.width == 0) request.width = coordinate(request, "w");
  if (request.height == 0) request.height = coordinate(request, "h");
  const HMENU layout_menu = request.menu;
  window_t* object = entry->second(&request);
  if (!object) {
    ox::console << "window factory: class '" << class_name << "' made no window object" << std::endl;
    return nullptr;
  }
  if (object->hwnd()) return object->hwnd();  // the creator made the window itself

  if (request.menu && request.menu == layout_menu && (request.style & WS_CHILD)) {
    // A child's menu handle would be taken for its control id (a creator may set that id).
    ox::console << "window factory: menu_xml ignored on a child window of class '" << class_name << "'"
                << std::endl;
    request.menu = nullptr;
  }
  const bool created = object->create(request.parent, request.title, request.style, request.ex_style, request.x, request.y,
                                      request.width, request.height, request.menu);
  const HWND hwnd = object->hwnd();
  const std::string id = attribute(request, "id");
  if (!id.empty()) named_windows()[id] = hwnd;
  if (!created) {
    ox::console << "window factory: the window of class '" << class_name << "' could not be created"
                << std::endl;
    // An object whose window never came to be was never condemned either: nobody else would
    // delete it.
    if (object->delete_on_destroy() && !internal::is_condemned(object)) delete object;
    return nullptr;
  }
  const std::string icon = attribute(request, "icon");
  if (!icon.empty()) set_icons(hwnd, icon);
  // A layout written for a larger screen still puts its top-level windows where they can be seen.
  if (!(request.style & WS_CHILD))
    if (window_t* made = find_window_by_handle(hwnd)) made->keep_on_screen();
  return hwnd;
}

}  // namespace win
