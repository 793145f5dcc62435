// Menus built from menu files: the entries, the regions filled at run time, and the loader.
//
//   <menus>                                  any other element: its children are walked
//     <menu>                                 a menu bar
//       <popup text="&amp;File">             a sub-menu ("text" required when nested)
//         <item text="&amp;Save" function="@KIV:file_save" accel="ctrl+s"/>
//         <separator/>
//         <region function="@KIV:menu_region_script"/>
//       </popup>
//       <hidden_item function="..." accel="f5"/>   a key without an entry
//     </menu>                                "popup_debug" and "item_debug" are left out
//   </menus>
//
// The file passes through the template preprocessor with the personality's and then the
// preferences' top-level items as variables.
#pragma once

#include "cmd/item.h"
#include "cmd/manager.h"

#include "plat/types.h"

namespace ox::lxml {
class element_t;
}

namespace cmd {

// A menu entry. The label keeps its "&" mnemonics; the item's text is the label without them.
class menu_item_t : public item_t {
public:
  menu_item_t(const std::string& label, const std::string& shortcut, const std::string& function,
              const args_t& args, HMENU menu, int id);

  void enable(bool enabled) override;
  void check(bool checked) override;
  // The entry shows the label and the text (either alone when the other is empty), then a tab and
  // the shortcut; its state is kept.
  void set_text(const std::string& text) override;

  std::string label;
  std::string shortcut;
  HMENU menu;
  int id;
};

// A place in a menu whose entries are made at run time, after an entry of no height (the
// marker). Entries added go right after the marker in the order added.
class menu_region_t : public item_t {
public:
  menu_region_t(const std::string& function, const args_t& args, HMENU menu, int marker_id,
                manager_t& manager = get_manager());

  // Removes the entries after the marker up to the next separator or the end; their ids stay
  // entered in the manager.
  void clear();
  void add_item(const std::string& text, const std::string& shortcut, const std::string& function,
                const args_t& args);

  HMENU menu;
  int marker_id;
  int insert_position = 0;
  manager_t* manager;  // where the entries go: the one the region is entered in
};

// One build of a menu file into menus and manager entries.
class menu_loader_t {
public:
  // Menus nested deeper than this are refused before anything is built from the level.
  static constexpr int max_depth = 64;

  menu_loader_t(manager_t& manager, HMENU menu);
  // Builds the file and returns the loader's menu. Throws for an unreadable file, a template
  // error or a missing required attribute; what was made before stays.
  HMENU load(const std::string& file_name);

  HMENU menu() const { return menu_; }

private:
  void walk(ox::lxml::element_t* element, HMENU current, int& position, int depth);
  void item(ox::lxml::element_t* element, HMENU current, int& position);
  void hidden_item(ox::lxml::element_t* element);
  void region(ox::lxml::element_t* element, HMENU current, int& position);

  manager_t& manager_;
  HMENU menu_;
};

}  // namespace cmd
