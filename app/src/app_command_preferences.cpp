// The command "preferences" and its two pages.
#include "app/preferences_dialog.h"

#include "app/settings.h"
#include "cmd/item.h"
#include "cmd/manager.h"

#include "ox/console.h"
#include "ox/dlg/property_sheet.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// Each control placed through control() gets this one size, whatever it holds, so the fields line
// up. Labels are measured by their text instead.
constexpr double control_width = 120, control_height = 13;
// All three colour bytes are 229, so the order of red and blue does not matter. init_preferences_t
// stores the same number: change both together, or the page and that command fall back to
// different colours.
constexpr COLORREF default_view_color = 15066597;  // 0xE5E5E5

ox::dlg::static_text_t* label(ox::lyt::builder_t& b, const std::string& text) {
  auto* item = new ox::dlg::static_text_t(text);
  const ox::dlg::extent_t size = ox::dlg::text_extent(text);
  b.insert(item, size.width, size.height, 0, 0, 0, 0, 0);
  return item;
}

// Hands the item back as its own type T, so the constructor can keep it in a typed member and
// on_ok can read its value_, text_ or color_ without a cast.
template <class T>
T* control(ox::lyt::builder_t& b, T* item, const std::string& help) {
  item->help_ = help;
  b.insert(item, control_width, control_height, 0, 0, 0, 0, 0);
  return item;
}

// A value the page refuses is named in the message with why: the item's name and description.
template <class T>
T* explained(T* item, const std::string& name, const std::string& why) {
  item->name_ = name;
  item->description_ = why;
  return item;
}

ox::dlg::check_box_t* check(ox::lyt::builder_t& b, const std::string& text, bool on, const std::string& help) {
  return control(b, new ox::dlg::check_box_t(text, on), help);
}

// State 0 counts as ticked, the reverse of Win32's BST_CHECKED, which is 1. Go through this
// function instead of using state_ as a truth value.
bool checked(const ox::dlg::check_box_t* box) { return box->state_ == 0; }

// A failed save is only logged. The values set before it stay in the preferences in memory, and
// the caller carries on as after a good save.
void save_preferences() {
  try {
    preferences.save();
  } catch (const std::exception& e) {
    ox::console << "preferences not saved: " << e.what() << std::endl;
  }
}

}  // namespace

// A value that is refused is reported with what it must be, and keeps the page open.
dialog_t::dialog_t() : ox::dlg::dialog_t(true) {
  const ox::pref::item_map_t& root = preferences.items();
  // The grid's three entries live in the section "graphics", the others at the top level. on_ok
  // must write each value to the place and key it is read from here.
  const ox::pref::item_map_t& graphics = preferences.section("graphics");
  ox::lyt::builder_t b;
  {
    // The blocks shape the page: a scope object lives to the end of its braces, so what is
    // inserted before that brace falls into its row or column. Moving a line across a brace moves
    // the control on the page.
    ox::lyt::column_scope_t page(b, nullptr, 3, 3, 3, 3, 4, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      label(b, "Default View Color");
      // Preferences hold integers and the control a COLORREF, so the value is cast here and cast
      // back in on_ok.
      const int value = root.get_int("default_window_color", static_cast<int>(default_view_color));
      color = control(b, new lwin::color_ctl_t(static_cast<COLORREF>(value), -1),
                      "The default background color for newly created pages and blocks");
    }
    {
      ox::lyt::column_scope_t group(b, new ox::dlg::group_box_t("Grid"), 6, 9, 3, 3, 4, 0);
      draw_grid = check(b, "&Draw Grid", graphics.get_bool("draw_grid", false), "Enable the background grid");
      {
        ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
        label(b, "&Grid");
        // The lower bound of 1 rules out a spacing of zero. With the defaults, 12 for the grid and
        // 3 for the snap, there are four snap steps to one grid step.
        grid = control(b, new ox::dlg::int_box_t(graphics.get_int("grid", 12), 1, INT_MAX),
                       "The spacing of the grid when drawn ( in pixels )");
        explained(grid, "Grid", "The grid spacing must be a whole number of pixels, at least 1.");
      }
      {
        ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
        label(b, "&Snap");
        snap = control(b, new ox::dlg::int_box_t(graphics.get_int("snap", 3), 1, INT_MAX),
                       "The spacing of the snap ( in pixels )");
        explained(snap, "Snap", "The snap spacing must be a whole number of pixels, at least 1.");
      }
    }
    {
      ox::lyt::column_scope_t group(b, new ox::dlg::group_box_t("Undo"), 6, 9, 3, 3, 4, 0);
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      label(b, "&Levels");
      // Unlike the two spacings, 0 is accepted here.
      undo_levels = control(b, new ox::dlg::int_box_t(root.get_int("undo_limit", 100), 0, INT_MAX),
                            "The number of editing operations than can be undone");
      explained(undo_levels, "Levels", "The number of undo levels must be a whole number, 0 or more.");
    }
    {
      ox::lyt::column_scope_t group(b, new ox::dlg::group_box_t("External String Editor"), 6, 9, 3, 3, 4, 0);
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      label(b, "&Path");
      // Empty unless the user chose an editor: the environment's ($VISUAL, $EDITOR, the desktop's)
      // is looked up when the editor starts, never stored here.
      editor = control(b, new ox::dlg::text_box_t(root.get("external_string_editor", ""), false, 0, 4096),
                       "Path to the external string editor which is run when double clicking on an externally "
                       "editable textbox. Empty: $VISUAL, else $EDITOR, else the desktop's text editor.");
      explained(editor, "Path", "The editor's path must be at most 4096 characters long.");
      // The button is given the text box it belongs to, so editor has to be made first.
      browse = control(b, new ox::dlg::browser_t(editor, false), "Browse for the external string editor.");
      browse->add_filter("Executable files (*)", "*");
    }
    enable_hover = check(b, "&Enable hover popups", root.get_bool("enable_hover", true),
                         "Enables the 'tooltip' hover on controls and ports");
    deep_locate = check(b, "Deep &Locate", root.get_bool("deep_locate", true),
                        "Open blocks when locating the results of find or compile");
    // The entry's key is "skeleton_mode", not the label's words. The key is what stored
    // preferences are found by, so the label may change and the key may not.
    outline_drag = check(b, "&Outline Drag", root.get_bool("skeleton_mode", true),
                         "Sets outline drawing of move/copy objects instead of real-time drawing");
    // The only one of these four that is off when nothing is stored.
    wheel_zoom = check(b, "Mouse wheel forward -> &Zoom IN", root.get_bool("reverse_mouse_wheel_zoom", false),
                       "Zoom IN (instead of OUT, which is the default) when the mouse wheel is rolled forward");
  }
  // Made after the page's scope has ended, so it is handed a builder with the whole layout in it.
  ox::dlg::render_t render(b, *this);
}

// validate runs before the first set, so a value it refuses by throwing leaves all preferences as
// they were. The entries are then changed in memory one by one and saved once at the end.
void dialog_t::on_ok() {
  validate(false);
  ox::pref::item_map_t& root = preferences.items();
  ox::pref::item_map_t& graphics = preferences.section("graphics");
  root.set_int("default_window_color", static_cast<int>(color->color_));
  graphics.set_bool("draw_grid", checked(draw_grid));
  graphics.set_int("grid", grid->value_);
  graphics.set_int("snap", snap->value_);
  root.set_int("undo_limit", undo_levels->value_);
  root.set("external_string_editor", editor->text_);
  root.set_bool("enable_hover", checked(enable_hover));
  root.set_bool("deep_locate", checked(deep_locate));
  root.set_bool("skeleton_mode", checked(outline_drag));
  root.set_bool("reverse_mouse_wheel_zoom", checked(wheel_zoom));
  save_preferences();
}

// Builds the page from a template file in two passes. The first makes a check box for each
// preference element and finds the largest text; the second lays the boxes out, all in that size.
// If reading fails, the page still appears with the boxes made up to then.
adv_dialog_t::adv_dialog_t(const std::string& template_path) : ox::dlg::dialog_t(false) {
  // Owns the boxes until the layout takes them. The map is sorted by key, so the page shows them
  // in key order, not in the template's.
  std::map<std::string, std::unique_ptr<ox::dlg::check_box_t>> boxes;
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(template_path);
    ox::lxml::node_list_t nodes;
    // The path finds preference elements at any depth, so the template may group them.
    ox::lxml::select_nodes(root, "//preference", nodes);
    for (ox::lxml::node_t* node : nodes) {
      ox::lxml::element_t* element = ox::lxml::to_element(node);
      const std::string key = element->attribute_value("key", "");
      // Without a key there is nothing to store the value under.
      if (key.empty()) continue;
      const std::string text = element->attribute_value("label", "???");
      // A stored value wins over the template's default. Only the exact text "true" turns the
      // default on: "1" or "True" leaves the box clear.
      const bool on = preferences.items().get_bool(key, element->attribute_value("default", "") == "true");
      auto box = std::make_unique<ox::dlg::check_box_t>(text, on);
      box->help_ = element->attribute_value("help", "help goes here");
      // When a key comes twice, the later element replaces the box of the earlier one, which is
      // deleted here.
      boxes[key] = std::move(box);
      const ox::dlg::extent_t size = ox::dlg::text_extent(text);
      if (size.width > width) width = size.width;
      if (size.height > height) height = size.height;
    }
  } catch (const std::exception& e) {
    ox::console << "advanced pref : " << e.what() << std::endl;
  }
  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t page(b, nullptr, 3, 3, 3, 3, 4, 0);
    for (auto& [key, box] : boxes) {
      // The plain pointer must be taken before release() on the next line, which empties the
      // unique_ptr. checks does not own the boxes; on_ok uses it to read them.
      checks[key] = box.get();
      b.insert(box.release(), width, height, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);
}

void adv_dialog_t::on_ok() {
  validate(false);
  // Each box is written, changed or not. After the first OK a template default has become a stored
  // value, and a later change of the default in the template no longer reaches this user.
  for (const auto& [key, box] : checks) preferences.items().set_bool(key, checked(box));
  save_preferences();
}

void command_preferences_t::update(cmd::item_t& item, HWND) {
  item.enable(true);
  item.check(false);
}

// Shows the sheet and then sends "refresh". The result of show is not looked at, so the refresh
// goes out however the sheet was left, and the command returns true.
bool command_preferences_t::execute(cmd::item_t&, HWND window) {
  {
    // The braces end the sheet's life before "refresh" is sent.
    ox::dlg::property_sheet_t sheet;
    auto* user_interface = new dialog_t;
    sheet.add_page(user_interface->page_template("User Interface"), user_interface, ox::dlg::page_proc);
    // The second page exists only when the personality names a template for it.
    const std::string advanced = personality.items().get("advanced_prefs_template", "");
    if (!advanced.empty()) {
      // The two parts are joined as they are, so a separator between them has to come from one of
      // them.
      auto* page = new adv_dialog_t(ox::module_folder() + advanced);
      sheet.add_page(page->page_template("Advanced"), page, ox::dlg::page_proc);
    }
    sheet.show(window, "User Preferences");
  }
  cmd::item_t refresh("", "refresh", {});
  cmd::get_manager().send_command(&refresh, window);
  return true;
}

namespace {
const cmd::command_registrar_t<HWND> preferences_registrar("preferences", new command_preferences_t);
}  // namespace

}  // namespace app
