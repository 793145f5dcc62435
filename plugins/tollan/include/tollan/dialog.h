// The Export Page dialog: whether the event's page is exported and under which group.
#pragma once

#include "kiv/kiv.h"

#include "ox/dlg/choices.h"
#include "ox/dlg/dialog.h"

namespace tollan {

class dialog_t : public ox::dlg::dialog_t {
public:
  // Reads the page's group and lays the dialog out; the check box enables the combo box.
  dialog_t(kiv::ref_t<kiv::context_if> document, kiv::instance_ref_t page);
  ~dialog_t() override;

  bool on_init_dialog() override;
  // Shows it modally, titled "Export Page"; true on OK.
  bool show(HWND owner);
  // Writes the choice into the document. A group with a character a file name cannot hold is
  // refused with a message box and throws "Invalid characters in group name"; nothing changes.
  void store_choice();

  ox::dlg::enabler_check_box_t* check_box_ = nullptr;
  ox::dlg::combo_box_t* combo_box_ = nullptr;

private:
  kiv::ref_t<kiv::context_if> document_;
  kiv::instance_ref_t page_;
  bool opened_with_default_ = false;
};

}  // namespace tollan
