// The command "preferences": the modal sheet "User Preferences" with the page "User Interface"
// and, when the personality names an advanced-preferences template, the page "Advanced". A page
// confirmed with OK writes its values into app::preferences and saves them; "refresh" runs on the
// command's window after the sheet closes, however it closed.
#pragma once

#include "cmd/command.h"

#include "lwin/color_ctl.h"
#include "ox/dlg/browser.h"
#include "ox/dlg/dialog.h"
#include "ox/dlg/items.h"
#include "ox/lyt/layout.h"

#include <map>
#include <string>

namespace app {

class dialog_t : public ox::dlg::dialog_t {
public:
  // The controls start with the preferences' current values or their defaults, laid out.
  dialog_t();
  // Stores every control's value (the sheet has validated them: grid and snap at least 1, undo
  // levels not negative) into the preferences and saves them.
  void on_ok() override;

  lwin::color_ctl_t* color;
  ox::dlg::check_box_t* draw_grid;
  ox::dlg::int_box_t* grid;
  ox::dlg::int_box_t* snap;
  ox::dlg::int_box_t* undo_levels;
  ox::dlg::text_box_t* editor;
  ox::dlg::browser_t* browse;
  ox::dlg::check_box_t* enable_hover;
  ox::dlg::check_box_t* deep_locate;
  ox::dlg::check_box_t* outline_drag;
  ox::dlg::check_box_t* wheel_zoom;
};

// One check box per boolean root preference listed by the template: "preference" elements with
// "key", "label" (default "???"), "default" ("true" or false) and "help" (default "help goes
// here"). A template that cannot be read gives "advanced pref : <reason>" on the console and the
// boxes built so far.
class adv_dialog_t : public ox::dlg::dialog_t {
public:
  // Reads the template (a full path) and lays the boxes out in one column, in key order.
  explicit adv_dialog_t(const std::string& template_path);
  void on_ok() override;

  std::map<std::string, ox::dlg::check_box_t*> checks;  // by key, owned by the page
  double width = 120, height = 13;                       // the common control size
};

class command_preferences_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

}  // namespace app
