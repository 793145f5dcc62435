// A "Browse..." button beside a text box: a click asks for a folder or for a file to open and
// writes the choice into the text box's control, which stores it when the dialog is accepted.
#pragma once

#include "ox/dlg/items.h"

#include <string>
#include <vector>

namespace ox::dlg {

class browser_t : public button_t {
public:
  struct spec_t {
    std::string description, pattern;
  };

  // The text box is another item of the same dialog; it is not owned.
  browser_t(text_box_t* text_box, bool folder_mode, bool is_default = false, int id = -1);

  // BN_CLICKED browses; other notifications are ignored.
  void on_command(int notification) override;
  // Puts the path into the text box's control.
  virtual void set_path(const std::string& path);
  // A filter of the file dialog, in the order added.
  void add_filter(std::string description, std::string pattern);

  std::vector<spec_t> filters_;
  text_box_t* text_box_;
  bool folder_mode_;
};

}  // namespace ox::dlg
