// What the project commands share: the archive file-dialog filter and the template chooser.
#pragma once

#include "ox/dlg/dialog.h"
#include "plat/types.h"

#include <string>
#include <vector>

namespace ox::dlg {
class combo_box_t;
}

namespace project {

// Read by "parse_cmd_line"; empty until then.
struct archive_filter_t {
  std::string pattern, label;
};
archive_filter_t& archive_filter();

// The template chooser: "None" and one entry per "*.qdm" file of the folder.
class template_dialog_t : public ox::dlg::dialog_t {
public:
  explicit template_dialog_t(const std::string& folder);
  // Modal over the owner, titled "Select Project Template"; true on OK.
  bool show(HWND owner);
  // The chosen name, or empty for "None".
  std::string get_selection() const;

  const std::vector<std::string>& templates() const { return templates_; }

private:
  ox::dlg::combo_box_t* combo_ = nullptr;
  std::vector<std::string> templates_;
};

}  // namespace project
