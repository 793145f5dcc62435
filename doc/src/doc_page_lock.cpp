// Page locks: the password dialogs, asking for a lock's password, locking and unlocking.
#include "doc/page_lock.h"

#include "doc/defs.h"
#include "doc/pages.h"

#include "odb3/context.h"
#include "ox/dlg/items.h"
#include "ox/lyt/layout.h"
#include "ox/sha0.h"
#include "plat/dialog.h"
#include "plat/window.h"

namespace doc {

namespace {

constexpr double label_width = 40, box_width = 100, box_height = 12, button_width = 50, button_height = 14;

// The text a box holds now: the control's while the dialog is up.
std::string current_text(ox::dlg::text_box_t& box) {
  // The box must store first, otherwise text_ would still hold what it held before the user typed.
  box.store();
  return box.text_;
}

HWND active_owner() { return GetActiveWindow(); }

}  // namespace

// Used both when a lock is made and when a password is checked. The two must stay the same
// function, and changing it would leave locks already stored in documents unable to match their
// passwords.
std::string page_password_hash(const std::string& password) { return ox::password_hash("", password); }

// Keeps a plain pointer to the other box, which must therefore still exist whenever this one is
// validated.
pass_same_t::pass_same_t(ox::dlg::password_box_t* other_box) : ox::dlg::password_box_t("", 1), other_(other_box) {}

bool pass_same_t::validate() {
  if (current_text(*this) == current_text(*other_)) return true;
  MessageBoxA(control_, "Passwords don't match", "Password error", MB_ICONERROR);
  return false;
}

pass_check_t::pass_check_t(odb3::instance_t* lock) : ox::dlg::password_box_t("", 1), lock_(lock) {}

// Hashes the typed text and compares it with the hash stored in the lock. A null lock, or one
// without the hash member, refuses every password. After a refusal the box is emptied for the next
// try.
bool pass_check_t::validate() {
  const std::string typed = current_text(*this);
  if (lock_ && lock_->has_member(page_lock_base::hash) &&
      page_password_hash(typed) == lock_->get_string(page_lock_base::hash))
    return true;
  MessageBeep(0xFFFFFFFF);
  set_text("");
  return false;
}

page_lock_dialog_t::page_lock_dialog_t() : ox::dlg::dialog_t(false) {
  // The password box comes first because the confirm box needs its address for the comparison.
  password = new ox::dlg::password_box_t("", 1);
  confirm = new pass_same_t(password);
  ox::lyt::builder_t b;
  {
    // The braces end the row and column scopes in turn, so the layout is complete before render
    // takes it from the builder.
    ox::lyt::column_scope_t column(b, nullptr, 7, 7, 7, 7, 4, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::static_text_t("Password"), label_width, box_height, 0, 0, 0, 0, 0);
      b.insert(password, box_width, box_height, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::static_text_t("Confirm"), label_width, box_height, 0, 0, 0, 0, 0);
      b.insert(confirm, box_width, box_height, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::ok_button_t, button_width, button_height, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t, button_width, button_height, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);
}

page_unlock_dialog_t::page_unlock_dialog_t(odb3::instance_t* lock) : ox::dlg::dialog_t(false) {
  // The box itself checks the password against the lock, which lets ask_page_password rely on the
  // dialog's result alone.
  password = new pass_check_t(lock);
  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t column(b, nullptr, 7, 7, 7, 7, 4, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::static_text_t("Password"), label_width, box_height, 0, 0, 0, 0, 0);
      b.insert(password, box_width, box_height, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::ok_button_t, button_width, button_height, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t, button_width, button_height, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, *this);
}

// A page without a lock needs no password and gets true with no dialog. Nothing is written here:
// opening or removing the lock is up to the caller.
bool ask_page_password(odb3::instance_t* page) {
  odb3::instance_t* lock = find_page_lock(page);
  if (!lock) return true;
  page_unlock_dialog_t dialog(lock);
  return dialog.show_modal(active_owner(), password_caption, false) == IDOK;
}

// Returns true when the page was locked or its lock removed, and false when the user cancelled or
// there was no lock to remove.
bool lock_page(odb3::instance_t* page, bool lock) {
  odb3::instance_t* existing = find_page_lock(page);
  if (!lock) {
    // Only the lock's password opens it for good.
    if (!existing || !ask_page_password(page)) return false;
    // With its lock gone the page counts as authenticated again, as is_page_authenticated treats
    // every page without one.
    existing->remove();
    return true;
  }
  page_lock_dialog_t dialog;
  // The dialog runs before the operation begins, so a cancel leaves nothing to take back and no
  // operation stays open while the user types.
  if (dialog.show_modal(active_owner(), password_caption, false) != IDOK) return false;
  const std::string hash = page_password_hash(dialog.password->text_);

  odb3::context_t* context = page->get_context();
  context->begin_operation("lock page");
  try {
    // Created inside the operation, so that one undo takes the lock away again.
    odb3::instance_t* lock_instance = existing;
    // A page that already has a lock keeps that instance and gets the new hash, so locking it
    // again adds no second lock.
    if (!lock_instance) {
      lock_instance = context->create_instance(page_lock_base::class_name);
      lock_instance->insert();
    }
    lock_instance->set(page_lock_base::parent, odb3::value_t(page));
    lock_instance->set(page_lock_base::hash, odb3::value_t(hash));
    lock_instance->set(page_lock_base::authenticated, odb3::value_t(false));
    // Hiding goes through set_page_visible, which asks for no password when the page is being
    // hidden.
    set_page_visible(page, false);
  } catch (...) {
    context->abort_operation();
    throw;
  }
  context->commit_operation();
  return true;
}

}  // namespace doc
