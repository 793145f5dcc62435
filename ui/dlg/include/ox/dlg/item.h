// One control of an in-memory dialog: what goes into the dialog template (class, style, caption,
// identifier, rectangle) and the hooks that move its value into and out of the control.
#pragma once

#include "plat/types.h"

#include <string>

struct DRAWITEMSTRUCT;

namespace ox::dlg {

class dialog_t;
class item_t;

// Replaces an item's own check when set.
class validator_if {
public:
  virtual ~validator_if() = default;
  virtual bool check(item_t& item) = 0;
};

// Window class atoms of the system's controls.
inline constexpr WORD atom_button = 0x80;
inline constexpr WORD atom_edit = 0x81;
inline constexpr WORD atom_static = 0x82;
inline constexpr WORD atom_listbox = 0x83;
inline constexpr WORD atom_combobox = 0x85;

class item_t {
public:
  // `atom` 0 means the class is given by `class_name`.
  item_t(std::string caption, DWORD style, WORD atom, std::string class_name, int id);
  // True when the control currently shows exactly "~" (a mixed value left as it was).
  virtual bool is_tilde();
  virtual ~item_t() = default;
  item_t(const item_t&) = delete;
  item_t& operator=(const item_t&) = delete;

  // Enables or disables the control and keeps WS_TABSTOP in step with it.
  virtual void enable(bool on);
  virtual void on_command(int notification);
  virtual void on_draw_item(DRAWITEMSTRUCT* draw);
  virtual void init();
  virtual bool validate();
  virtual void store();
  virtual std::string get_value_text();
  virtual SIZE get_size();
  virtual HBRUSH on_ctl_color(HDC dc);

  const std::string& name() const { return name_; }
  const std::string& help_text() const { return help_; }
  const std::string& description() const { return description_; }
  void set_focus();

  std::string caption_;
  std::string name_;
  std::string help_;
  std::string description_;
  std::string expression_;
  std::string hint_;
  validator_if* validator_ = nullptr;
  HWND control_ = nullptr;
  DWORD style_;
  WORD atom_;
  std::string class_name_;
  int id_;
  bool added_ = false;
  int width_ = 50, height_ = 14;
  int x_ = 0, y_ = 0;
  dialog_t* dialog_ = nullptr;
  bool mixed_ = false;
};

}  // namespace ox::dlg
