/*
 * Shows a modal prompt for user and password and passes the entries to check(), whose number
 * decides whether the dialog closes, refuses or waits. While it waits, OK is disabled, and the
 * decision arrives later through post_answer as a message to the dialog window. A caller runs
 * show() and then reads the entries with get().
 */
#include "ox/sec/password_dialog.h"

#include "ox/dlg/choices.h"
#include "ox/dlg/items.h"
#include "ox/lyt/layout.h"
#include "plat/dialog.h"
#include "plat/window.h"

namespace ox::sec {

password_dialog_t::imp_t::imp_t(password_dialog_t& owner_, const std::string& prompt_text, const std::string& user,
                                const std::string& password)
    : ox::dlg::dialog_t(false), owner(owner_) {
  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t column(b, nullptr, 3, 3, 3, 3, 3, 0);
    // Without a prompt text no item is made, which is why dispatch() tests the pointer before
    // setting a text.
    if (!prompt_text.empty()) {
      prompt = new ox::dlg::static_text_t(prompt_text);
      b.insert(prompt, 160, 26, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::static_text_t("User"), 120, 12, 0, 0, 0, 0, 0);
      user_box = new ox::dlg::text_box_t(user, false, 0, 255);
      b.insert(user_box, 120, 10, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::static_text_t("Password"), 120, 12, 0, 0, 0, 0, 0);
      password_box = new ox::dlg::password_box_t(password);
      b.insert(password_box, 120, 10, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 3, 0);
      ok_button = new ox::dlg::ok_button_t(true);
      b.insert(ok_button, 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t(), 50, 14, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);  // the dialog takes the items
}

void password_dialog_t::imp_t::refuse() {
  MessageBeep(0);
  password_box->set_text("");
}

INT_PTR password_dialog_t::imp_t::dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != answer_message) return ox::dlg::dialog_t::dispatch(message, wparam, lparam);
  // Takes over the answer that post_answer allocated, so it is freed on every way out.
  std::unique_ptr<answer_t> answer(reinterpret_cast<answer_t*>(lparam));
  if (!answer) return TRUE;
  if (!answer->text.empty() && prompt) prompt->set_text(answer->text);
  // 0 accepts, 1 refuses and enables OK again. Any other result changes at most the prompt, and a
  // waiting dialog goes on waiting.
  if (answer->result == 0) {
    EndDialog(hwnd_, IDOK);
  } else if (answer->result == 1) {
    refuse();
    ok_button->enable(true);
  }
  return TRUE;
}

void password_dialog_t::imp_t::on_ok() {
  validate(false);
  const std::string password = password_box->text_;
  const std::string user = user_box->text_;
  switch (owner.check(user, password, nullptr)) {
    case 0: EndDialog(hwnd_, IDOK); break;
    case 1: refuse(); break;
    // Undecided: OK stays off until an answer arrives, so that no second check starts meanwhile.
    case 2:
      ok_button->enable(false);
      break;
    default: break;
  }
}

void password_dialog_t::imp_t::on_cancel() {
  owner.on_cancel();
  EndDialog(hwnd_, IDCANCEL);
}

password_dialog_t::password_dialog_t(const std::string& prompt, const std::string& user, const std::string& password)
    : imp_(std::make_unique<imp_t>(*this, prompt, user, password)) {}

password_dialog_t::~password_dialog_t() = default;

// Accepts any entry at once, so the first OK closes the dialog.
int password_dialog_t::check(const std::string&, const std::string&, void*) { return 0; }

bool password_dialog_t::show(HWND parent, const std::string& title) {
  return imp_->show_modal(parent, title, false) == IDOK;
}

void password_dialog_t::get(std::string& user, std::string& password) const {
  user = imp_->user_box->text_;
  password = imp_->password_box->text_;
}

bool password_dialog_t::post_answer(HWND dialog, int result, const std::string& text) {
  auto* answer = new answer_t{result, text};
  // Once posted, the answer belongs to the message and dispatch() frees it; if posting fails, it
  // is still owned here.
  if (PostMessageA(dialog, answer_message, 0, reinterpret_cast<LPARAM>(answer))) return true;
  delete answer;
  return false;
}

}  // namespace ox::sec
