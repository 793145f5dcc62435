// The credential prompt: user name and password in a small modal dialog. The owner may accept,
// refuse or postpone an OK press through check; a postponed answer arrives later as the window
// message answer_message.
#pragma once

#include "ox/dlg/dialog.h"
#include "plat/types.h"

#include <memory>
#include <string>

namespace ox::dlg {
class static_text_t;
class text_box_t;
class password_box_t;
class ok_button_t;
}  // namespace ox::dlg

namespace ox::sec {

class password_dialog_t {
public:
  // The answer to a postponed OK: made by the sender with new, freed by the dialog.
  struct answer_t {
    int result = 0;  // 0 accept, 1 refuse
    std::string text;
  };
  static constexpr UINT answer_message = 0x0400 + 200;  // WM_USER + 200

  // An empty prompt gives a dialog without the prompt line.
  password_dialog_t(const std::string& prompt, const std::string& user, const std::string& password);
  virtual ~password_dialog_t();
  password_dialog_t(const password_dialog_t&) = delete;
  password_dialog_t& operator=(const password_dialog_t&) = delete;

  // 0 accepts, 1 refuses (beep, password cleared), 2 postpones (OK disabled until an answer).
  virtual int check(const std::string& user, const std::string& password, void* reserved);
  virtual void on_cancel() {}

  // Runs modally over the parent; true when it closed with OK.
  bool show(HWND parent, const std::string& title);
  void get(std::string& user, std::string& password) const;

  // Posts an answer to an open dialog; the record is freed here when it cannot be posted.
  static bool post_answer(HWND dialog, int result, const std::string& text);

  class imp_t;
  imp_t& imp() { return *imp_; }

private:
  std::unique_ptr<imp_t> imp_;
};

class password_dialog_t::imp_t : public ox::dlg::dialog_t {
public:
  imp_t(password_dialog_t& owner, const std::string& prompt, const std::string& user, const std::string& password);

  INT_PTR dispatch(UINT message, WPARAM wparam, LPARAM lparam) override;
  void on_ok() override;
  void on_cancel() override;

  password_dialog_t& owner;
  ox::dlg::static_text_t* prompt = nullptr;  // null without a prompt text
  ox::dlg::text_box_t* user_box = nullptr;
  ox::dlg::password_box_t* password_box = nullptr;
  ox::dlg::ok_button_t* ok_button = nullptr;

private:
  void refuse();
};

}  // namespace ox::sec
