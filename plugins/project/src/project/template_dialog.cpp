// The template chooser of New.
#include "project/handlers.h"

#include "project/folders.h"

#include "ox/dlg/items.h"
#include "ox/files.h"
#include "ox/lyt/layout.h"
#include "plat/dialog.h"

namespace project {

// Builds the modal window that offers the *.qdm files of a folder as project templates. The
// constructor gathers the names and lays out the controls, show runs the window, and get_selection
// then reads the choice back from the combo box. The filter here stands apart from the dialog: it
// is one object built on the first call and shared by later ones.
archive_filter_t& archive_filter() {
  static archive_filter_t filter;
  return filter;
}

template_dialog_t::template_dialog_t(const std::string& folder) : ox::dlg::dialog_t(false) {
  for (const auto& file : ox::file_list_t("*.qdm", folder, false)) {
    // Either separator counts, so "a/b\c.qdm" gives "c.qdm"; a name without one is taken whole.
    const std::size_t slash = file.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    templates_.push_back(name.substr(0, name.size() - path_extension(name).size()));
  }
  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t column(b, nullptr, 7, 7, 7, 7, 8, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      // Wide enough for the label on one line in the dialog font.
      b.insert(new ox::dlg::static_text_t("Select Project Template : "), 90, 8, 0, 0, 0, 0, 0);
      combo_ = new ox::dlg::combo_box_t("None");
      combo_->add_choice("None");
      for (const auto& name : templates_) combo_->add_choice(name);
      b.insert(combo_, 120, 12, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 3);
      b.insert(new ox::dlg::ok_button_t(true), 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t(), 50, 14, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);
}

bool template_dialog_t::show(HWND owner) { return show_modal(owner, "Select Project Template", false) == IDOK; }

std::string template_dialog_t::get_selection() const {
  // "None" comes back as an empty string, which marks that no template was picked.
  return combo_->text_ == "None" ? std::string() : combo_->text_;
}

}  // namespace project
