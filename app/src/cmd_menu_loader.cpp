// Building menus from menu files.
#include "cmd/menu.h"

#include "app/settings.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/preprocessor.h"
#include "plat/menu.h"

#include <memory>

namespace cmd {

namespace {

// Menu files describe a few hundred entries; templates that would make far more are errors.
constexpr long menu_loop_limit = 100000;
constexpr long menu_expansion_limit = 100000;

// Copies the attributes the loader reads itself too, so a command finds "text", "function" and
// "accel" among its arguments. A name that occurs twice keeps the later value.
args_t attributes_of(ox::lxml::element_t* element) {
  args_t args;
  for (const ox::lxml::attribute_t* a : element->attributes()) args[a->name()] = a->value();
  return args;
}

// The code and display text of an accelerator attribute; an empty one is no accelerator.
std::uint32_t accelerator_of(const std::string& accel, std::string& shortcut) {
  std::uint32_t code = 0;
  shortcut = accel;
  // Skipped for an empty text, which leaves the code at 0, the value that region() passes for a
  // command without an accelerator.
  if (!shortcut.empty()) parse_accelerator(shortcut, code);
  return code;
}

// The position moves on only when Windows took the entry, so after a failure the next entry goes
// to the same place and the numbering has no gap.
bool insert_entry(HMENU menu, int& position, UINT flags, UINT_PTR item, const char* text) {
  if (!InsertMenuA(menu, static_cast<UINT>(position), MF_BYPOSITION | flags, item, text)) return false;
  ++position;
  return true;
}

}  // namespace

menu_loader_t::menu_loader_t(manager_t& manager, HMENU menu) : manager_(manager), menu_(menu) {}

HMENU menu_loader_t::load(const std::string& file_name) {
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_file(file_name);
  ox::lxml::preprocessor_t preprocessor(&document);
  preprocessor.set_loop_limit(menu_loop_limit);
  preprocessor.set_expansion_limit(menu_expansion_limit);
  // Both sets of settings have to be defined before process() runs, as that call expands the file.
  for (const auto& [name, value] : app::personality.items()) preprocessor.define(name, value);
  for (const auto& [name, value] : app::preferences.items()) preprocessor.define(name, value);
  ox::lxml::element_t* processed = preprocessor.process(root, -1);
  // With nothing left after processing, the caller gets back the menu handed to the constructor,
  // unchanged.
  if (!processed) return menu_;
  int position = 0;
  walk(processed, menu_, position, 0);
  return menu_;
}

// Takes position by reference, so an element that opens no menu of its own adds entries to its
// caller's menu and the caller carries on behind them. Elements that do open a menu start a new
// count at 0.
void menu_loader_t::walk(ox::lxml::element_t* element, HMENU current, int& position, int depth) {
  // Depth counts nested elements, not just menus, so wrapper elements use it up as well. It bounds
  // the recursion for any file.
  if (depth > max_depth) throw ox::exception_t("menu nested deeper than %d levels", max_depth);
  const std::string& name = element->name();
  auto walk_children = [&](HMENU menu, int& at) {
    // Child nodes that are not elements fail the cast and are passed over.
    for (ox::lxml::node_t* child : element->children())
      if (auto* e = dynamic_cast<ox::lxml::element_t*>(child)) walk(e, menu, at, depth + 1);
  };

  if (name == "menu") {
    // The new menu bar replaces menu_ and so becomes the result of load().
    menu_ = CreateMenu();
    int at = 0;
    walk_children(menu_, at);
  } else if (name == "popup") {
    // With a menu at hand the popup becomes a submenu of the current one. With none it is the
    // outermost menu itself and becomes the result of load().
    if (menu_) {
      const std::string text = element->attribute_get("text");  // before anything is made
      HMENU popup = CreatePopupMenu();
      const bool inserted = insert_entry(current, position, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                                         text.c_str());
      // A popup that no menu holds would never be freed: build it, then let it go.
      std::unique_ptr<void, void (*)(void*)> orphan(inserted ? nullptr : popup,
                                                    [](void* m) { DestroyMenu(static_cast<HMENU>(m)); });
      int at = 0;
      // Runs for a popup that could not be inserted as well, so its commands and their accelerator
      // codes still reach the manager. The orphan guard destroys the menu once the children are
      // done.
      walk_children(popup, at);
    } else {
      menu_ = CreatePopupMenu();
      int at = 0;
      walk_children(menu_, at);
    }
  } else if (name == "item") {
    item(element, current, position);
  } else if (name == "hidden_item") {
    hidden_item(element);
  } else if (name == "separator") {
    insert_entry(current, position, MF_SEPARATOR, 0, nullptr);
  } else if (name == "region") {
    region(element, current, position);
  } else if (name == "popup_debug" || name == "item_debug") {
    // left out of every build
  } else {
    // An element with another name is only a wrapper: its children land in the current menu, at
    // the running position.
    walk_children(current, position);
  }
}

void menu_loader_t::item(ox::lxml::element_t* element, HMENU current, int& position) {
  const std::string text = element->attribute_value("text", "");
  const std::string function = element->attribute_get("function");
  std::string shortcut;
  const std::uint32_t code = accelerator_of(element->attribute_value("accel", ""), shortcut);
  const int id = manager_.next_id();
  // The entry goes in with an empty text because set_text() can only modify an entry that is
  // already there. That leaves the joining of label and shortcut to one place.
  insert_entry(current, position, MF_STRING, static_cast<UINT_PTR>(id), "");
  auto entry = std::make_unique<menu_item_t>(text, shortcut, function, attributes_of(element), current, id);
  entry->set_text(std::string());  // writes the entry's text
  manager_.insert(id, entry.get(), code);
  // The manager holds the object from here on. Until insert() returns, the unique_ptr frees it if
  // something throws.
  entry.release();
}

// Makes no menu entry: the command is known to the manager alone, under a fresh id and its
// accelerator code. A plain item_t is enough, since there is no entry to grey, check or rename.
void menu_loader_t::hidden_item(ox::lxml::element_t* element) {
  const std::string text = element->attribute_value("text", "");
  const std::string function = element->attribute_get("function");
  std::string shortcut;
  const std::uint32_t code = accelerator_of(element->attribute_get("accel"), shortcut);
  auto entry = std::make_unique<item_t>(text, function, attributes_of(element));
  manager_.insert(manager_.next_id(), entry.get(), code);
  entry.release();
}

void menu_loader_t::region(ox::lxml::element_t* element, HMENU current, int& position) {
  const std::string function = element->attribute_get("function");
  // The marker entry and the region object share this id, which is how menu_region_t::clear()
  // finds the marker later, wherever other entries have pushed it.
  const int id = manager_.next_id();
  // The marker: an owner-drawn entry that the window framework measures with no height.
  insert_entry(current, position, MF_OWNERDRAW, static_cast<UINT_PTR>(id), nullptr);
  auto entry = std::make_unique<menu_region_t>(function, attributes_of(element), current, id, manager_);
  manager_.insert(id, entry.get(), 0);
  entry.release();
}

}  // namespace cmd
