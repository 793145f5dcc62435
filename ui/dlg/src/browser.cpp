/*
 * Turns a click on a browse button into a path shown in an edit box. The click opens a folder
 * browser or a file dialog, and a cancelled one leaves the box as it was. The path goes into the
 * control alone; the text box item's own text_ is not touched here.
 */
#include "ox/dlg/browser.h"

#include "ox/dlg/dialog.h"
#include "ox/dlg/file_dialog.h"
#include "plat/controls.h"

namespace ox::dlg {

browser_t::browser_t(text_box_t* text_box, bool folder_mode, bool is_default, int id)
    : button_t("Browse...", is_default, id), text_box_(text_box), folder_mode_(folder_mode) {}

void browser_t::add_filter(std::string description, std::string pattern) {
  filters_.push_back(spec_t{std::move(description), std::move(pattern)});
}

void browser_t::on_command(int notification) {
  if (notification != BN_CLICKED) return;
  // The owner falls back to the control's parent while no dialog window is known.
  HWND owner = dialog_ && dialog_->hwnd_ ? dialog_->hwnd_ : (control_ ? GetParent(control_) : nullptr);
  if (folder_mode_) {
    // starts at the value as last initialised or stored, not the text being edited
    std::string start = text_box_ ? text_box_->get_value_text() : std::string();
    std::string folder;
    if (browse_for_folder(folder, owner, "Browse for directory", start)) set_path(folder);
    return;
  }
  file_dialog_t files(false, false);
  for (const auto& f : filters_) files.filters_.push_back(file_dialog_t::spec_t{f.description, f.pattern});
  if (files.show(owner)) set_path(files.file_name_);
}

void browser_t::set_path(const std::string& path) {
  if (text_box_ && text_box_->control_) SetWindowTextA(text_box_->control_, path.c_str());
}

}  // namespace ox::dlg
