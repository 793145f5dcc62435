// Controls as framework windows: a framework class copied from a control's class with the
// framework's window procedure, so every message passes through the handlers and whatever they
// leave goes on to the control's own procedure.
#pragma once

#include "win/window.h"

#include <string>

namespace win {

// Registers the layer's standard and common control classes (idempotent). A subclass takes the
// control's procedure when it is constructed, so the class must exist by then; subclass_t calls
// this itself.
void register_control_classes();

class subclass_t : public window_t {
public:
  subclass_t(const std::string& control_class, bool delete_on_destroy);

  // The control's procedure; 0 for every message when the control class was not registered.
  LRESULT def_window_proc(message_t& message) override;
  // "oxw::subclass_t::" + the control class.
  const char* get_class_name() const override;
  // The control's class with the framework's procedure, instance and class name.
  void get_window_class(WNDCLASSEXA& wc) override;

  WNDPROC control_proc() const { return control_proc_; }
  const std::string& control_class() const { return control_class_; }

private:
  WNDPROC control_proc_ = nullptr;
  std::string class_name_;
  std::string control_class_;
};

// A one-line in-place editor: Enter or a click elsewhere ends it keeping the text, Esc ends it
// clearing the commit flag. Either way its window is destroyed and the object deleted at the next
// idle moment; derived editors commit in on_kill_focus while the flag is set.
class edit_t : public subclass_t {
public:
  explicit edit_t(const std::string& start_text);

  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_kill_focus() override;
  LRESULT on_mouse_activate(HWND top_level, long hit_and_message) override;
  LRESULT on_char(unsigned character, long key_data) override;

  bool commit() const { return commit_; }

protected:
  std::string start_text_;
  bool commit_ = true;
};

}  // namespace win
