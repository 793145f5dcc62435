// The choice of the local address among the adapters': one drop-down entry per address,
// "address [description]", the configured one preselected.
#pragma once

#include "ox/corba/startup.h"
#include "ox/dlg/dialog.h"

#include <string>

namespace ox::dlg {
class dropdown_list_box_t;
class static_text_t;
}  // namespace ox::dlg

namespace ox::corba {

class dialog_t : public ox::dlg::dialog_t {
public:
  // restart_notes adds the lines about restarting the program after a change.
  dialog_t(const std::string& configured, const address_map_t& addresses, const std::string& message,
           bool restart_notes);

  // Modal over the parent; true on OK, with result() the chosen address.
  bool show(HWND parent, const std::string& title);
  const std::string& result() const { return result_; }

  ox::dlg::static_text_t* message = nullptr;
  ox::dlg::dropdown_list_box_t* list = nullptr;

private:
  std::string result_;
};

}  // namespace ox::corba
