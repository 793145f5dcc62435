// The Export Page dialog and the cookie it writes.
#include "tollan/dialog.h"

#include "tollan/export.h"

#include "ox/exception.h"
#include "ox/lyt/layout.h"
#include "plat/dialog.h"

namespace tollan {

// Shows one page's export group in a check box with a combo box and writes the user's answer back
// to that page's cookie. The constructor looks up the cookie and fills the controls; store_choice
// is for use after show has returned true, since it reads what the closed dialog left in them. A
// page in the default group opens unchecked with the group's name still in the combo box, and
// opened_with_default_ remembers that case for the store.
dialog_t::dialog_t(kiv::ref_t<kiv::context_if> document, kiv::instance_ref_t page)
    : ox::dlg::dialog_t(false), document_(std::move(document)), page_(std::move(page)) {
  if (!document_ || !page_) throw ox::exception_t("the event has no page");
  kiv::instance_ref_t cookie = find_cookie(*document_, page_);
  const std::string group = cookie ? cookie->get_string("group") : std::string();
  opened_with_default_ = group == default_group;
  const bool checked = !group.empty() && group != default_group;

  // State 0 is the checked one; store_choice tests for the same value.
  check_box_ = new ox::dlg::enabler_check_box_t("Export Page with Group Name ", checked ? 0 : 1, false);
  combo_box_ = new ox::dlg::combo_box_t(group);
  for (const std::string& choice : collect_groups(*document_))
    if (choice != default_group) combo_box_->add_choice(choice);
  check_box_->add_dependent(combo_box_, true);

  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t column(b, nullptr, 7, 7, 7, 7, 4, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(check_box_, 110, 14, 0, 0, 0, 0, 0);
      b.insert(combo_box_, 90, 10, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 3);
      b.insert(new ox::dlg::ok_button_t(true), 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t(), 50, 14, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);
}

dialog_t::~dialog_t() {
  page_ = {};
  document_ = {};
}

bool dialog_t::on_init_dialog() {
  const bool result = ox::dlg::dialog_t::on_init_dialog();
  check_box_->init();
  return result;
}

bool dialog_t::show(HWND owner) { return show_modal(owner, "Export Page", false) == IDOK; }

void dialog_t::store_choice() {
  std::string text = combo_box_->text_;
  // Tested even with the box unchecked, and before the cookie is touched, so a refused name leaves
  // the stored group as it was.
  if (text.find_first_of("/\\?*><:\"|") != std::string::npos) {
    MessageBoxA(nullptr, "Invalid characters in group name", "Varnu Error", MB_ICONERROR);
    throw ox::exception_t("Invalid characters in group name");
  }
  if (text.empty() && opened_with_default_) text = default_group;
  kiv::instance_ref_t cookie = find_cookie(*document_, page_);
  const bool checked = check_box_->state_ == 0;
  // Unchecking drops a group such as "lobby", but the default group's name keeps its cookie even
  // when unchecked.
  if (text.empty() || (!checked && text != default_group)) {
    if (cookie) cookie->remove();
    return;
  }
  if (!cookie) {
    cookie = document_->create_instance(cookie_class);
    cookie->set_instance("parent", page_);
    cookie->insert();
  }
  kiv::instance_ref_t owner = page_->get_instance("parent");
  const std::string dtid = owner && owner->is_valid() && owner->has_member("dtid") ? owner->get_string("dtid") : "";
  // For this dtid the default group means no cookie, so one inserted just above is removed again.
  if (dtid == "oxcman tessin" && text == default_group)
    cookie->remove();
  else
    cookie->set_string("group", text);
}

}  // namespace tollan
