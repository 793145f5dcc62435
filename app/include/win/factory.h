// The window factory: builds the window hierarchy that a layout file describes, each window by a
// factory class name that some source file registered with a creator, and remembers windows by
// the names ("id") the layout gives them.
#pragma once

#include "win/window.h"

#include "ox/lxml/document.h"

#include <map>
#include <string>

namespace win {

// What a creator gets: the layout element's attributes and the fields the factory passes to
// window_t::create. A creator may set the styles and read any attribute.
struct window_spec_t {
  std::string title;
  HMENU menu = nullptr;
  HWND parent = nullptr;
  int height = 0;
  int width = 0;
  int y = 0;
  int x = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::map<std::string, std::string> attributes;
};

// Returns a new window object, or null. The factory creates its window unless the creator did.
using creator_t = window_t* (*)(window_spec_t* request);

// Registers a creator under a factory class name at static initialisation; a later registration
// of a name replaces the earlier one.
class factory_registrar_t {
public:
  factory_registrar_t(const std::string& class_name, creator_t creator);
};

// The registered creators by factory class name.
const std::map<std::string, creator_t>& window_class_registry();

// Builds the menu of a "menu_xml" attribute (program folder + the attribute's text); the command
// manager installs it. Without one, "menu_xml" builds no menu. Returns the hook it replaces.
using menu_hook_t = HMENU (*)(const std::string& path);
menu_hook_t set_menu_hook(menu_hook_t hook);

// Loads the layout file, runs it through the template preprocessor with the top-level
// personality and then preference items as variables, and creates the first "window" element
// under the root with its subtree. Returns the top-level window, or null. Unreadable files,
// template errors, a "window" without "class" and windows nested deeper than max_nesting throw.
HWND load_windows(const std::string& path);
inline constexpr int max_nesting = 64;

// Creates the element's window and then its "window" children below it. A window that cannot be
// made (unknown class, no object, failed creation) gets a console line, and its children are not
// made at all.
HWND create_window_from_element(ox::lxml::element_t* element, HWND parent);

// Creates one window of a factory class from a filled record; null with a console line when the
// class is unknown, the creator gives no object or the window is not created.
HWND create_window_from_xml(const std::string& class_name, window_spec_t& request);

// The window the layout named so, or null.
HWND find_window_by_name(const std::string& name);

}  // namespace win
