/*
 * Builds the address choice as a column of text lines, a drop-down list and a button row, and runs
 * it modally. The constructor fills the list and hands the items to the dialog. show copies the
 * selection into result_ only on OK, so cancelling leaves the earlier result.
 */
#include "ox/corba/dialog.h"

#include "ox/dlg/choices.h"
#include "ox/dlg/items.h"
#include "ox/lyt/layout.h"
#include "plat/dialog.h"

#include <algorithm>

namespace ox::corba {

dialog_t::dialog_t(const std::string& configured, const address_map_t& addresses, const std::string& message_text,
                   bool restart_notes)
    : ox::dlg::dialog_t(false) {
  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t column(b, nullptr, 7, 7, 7, 7, 4, 0);
    auto line = [&](const std::string& text, double top) {
      auto* item = new ox::dlg::static_text_t(text);
      const ox::dlg::extent_t size = ox::dlg::text_extent(text);
      b.insert(item, size.width, size.height, 0, top, 0, 0, 0);
      return item;
    };
    message = line(message_text, 0);
    double top = 20;
    if (restart_notes) {
      line("You must close and re-start Varnu for this change to be implemented.", top);
      line("Wait at least 10 seconds before re-starting Varnu.", 10);
      line("See the 'Keldad Administrator Guide' for additional options.", 20);
      top = 13;
    } else {
      // Without the notes in between, the list gets both distances, 20 + 13 = 33.
      top = 20 + 13;
    }

    list = new ox::dlg::dropdown_list_box_t();
    // If the configured address is no longer among the adapters, the first entry is preselected
    // instead.
    const bool known = addresses.contains(configured);
    double width = 200;
    bool first = true;
    for (const auto& [address, description] : addresses) {
      const std::string label = address + " [" + description + "]";
      // The list grows to its longest label but is never narrower than 200.
      width = std::max(width, ox::dlg::text_extent(label).width);
      list->add_entry(label, ox::dlg::value_t(address), known ? address == configured : first, false);
      first = false;
    }
    b.insert(list, width, 12, 0, top, 0, 0, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::ok_button_t(true), 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t(), 50, 14, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);  // the dialog takes the items
}

bool dialog_t::show(HWND parent, const std::string& title) {
  if (show_modal(parent, title, false) != IDOK) return false;
  // The entry's value is the bare address, without the description shown in the label.
  result_ = list->get_selected_value().as_text();
  return true;
}

}  // namespace ox::corba
