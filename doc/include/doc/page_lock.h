// The password dialogs of page locks, captioned "Enter Password". Validation messages are off:
// a box that fails beeps and keeps the focus.
#pragma once

#include <string>

#include "ox/dlg/choices.h"
#include "ox/dlg/dialog.h"

namespace odb3 {
class instance_t;
}

namespace doc {

inline constexpr const char* password_caption = "Enter Password";

// A password box that must equal another box: otherwise the message box "Passwords don't match".
class pass_same_t : public ox::dlg::password_box_t {
public:
  explicit pass_same_t(ox::dlg::password_box_t* other_box);
  bool validate() override;

private:
  ox::dlg::password_box_t* other_;
};

// A password box that must hold the lock's password: otherwise a beep, and it is emptied.
class pass_check_t : public ox::dlg::password_box_t {
public:
  explicit pass_check_t(odb3::instance_t* lock);
  bool validate() override;

private:
  odb3::instance_t* lock_;
};

// A new password, typed twice.
class page_lock_dialog_t : public ox::dlg::dialog_t {
public:
  page_lock_dialog_t();
  ox::dlg::password_box_t* password = nullptr;
  pass_same_t* confirm = nullptr;
};

// The lock's password.
class page_unlock_dialog_t : public ox::dlg::dialog_t {
public:
  explicit page_unlock_dialog_t(odb3::instance_t* lock);
  pass_check_t* password = nullptr;
};

}  // namespace doc
