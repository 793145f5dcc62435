// The toolkit's dialog items: buttons, texts, images, check boxes, edit boxes for texts and
// numbers, IP addresses, combo boxes and list boxes. "~" stands for a mixed value (several
// objects that differ).
#pragma once

#include "ox/dlg/item.h"
#include "ox/dlg/value.h"
#include "ox/ip.h"

#include <memory>
#include <string>
#include <vector>

namespace ox::dlg {

class button_t : public item_t {
public:
  button_t(std::string caption, bool is_default, int id);
};

class ok_button_t : public button_t {
public:
  explicit ok_button_t(bool is_default = true) : button_t("OK", is_default, 1) {}
};

class cancel_button_t : public button_t {
public:
  explicit cancel_button_t(bool is_default = false) : button_t("Cancel", is_default, 2) {}
};

class static_text_t : public item_t {
public:
  explicit static_text_t(std::string caption, bool right = false, bool vcentre = false,
                         bool centre = false);
  void enable(bool on) override;  // style unchanged: labels never take the focus
  virtual void set_text(const std::string& text);
};

// A bitmap shown in a static control. The control keeps the bitmap put into it; the one it
// showed before is deleted then. The bitmap shown last stays the caller's.
class static_image_t : public item_t {
public:
  explicit static_image_t(HBITMAP bitmap, bool centred = false);
  void enable(bool on) override;  // style unchanged
  void init() override;
  virtual void set_image(HBITMAP bitmap);

  HBITMAP bitmap_;
};

class group_box_t : public item_t {
public:
  explicit group_box_t(std::string caption);
  void enable(bool on) override;
};

// State 0 checked, 1 unchecked, 2 indeterminate.
class check_box_t : public item_t {
public:
  check_box_t(std::string caption, int state, bool three_state, int id = -1);
  check_box_t(std::string caption, bool checked, int id = -1);
  void init() override;
  void store() override;
  std::string get_value_text() override;

  int state_;
};

class text_box_t : public item_t {
public:
  text_box_t(std::string text, bool multi_line = false, int min_length = 0, int max_length = 255,
             int id = -1);
  void init() override;
  bool validate() override;
  void store() override;
  std::string get_value_text() override { return text_; }
  virtual void set_text(const std::string& text);
  void set_read_only(bool read_only);

  std::string text_;
  int min_length_, max_length_;
  bool read_only_ = false;
};

class int_box_t : public item_t {
public:
  int_box_t(int value, int minimum, int maximum, int id = -1);
  void init() override;
  // The range, or with an expression, whether it holds for "value"; an expression that cannot
  // be evaluated throws, and the dialog counts that as invalid.
  bool validate() override;
  void store() override;
  std::string get_value_text() override { return std::to_string(value_); }

  int minimum_, maximum_, value_;
};

class double_box_t : public item_t {
public:
  double_box_t(double value, double minimum, double maximum, int id = -1);
  void init() override;
  bool validate() override;
  void store() override;
  std::string get_value_text() override;

  double minimum_, maximum_, value_;
};

// An IPv4 address in the system's IP address control.
class ip_t : public item_t {
public:
  explicit ip_t(const ox::ip_t& address, int id = -1);
  void init() override;
  void store() override;
  virtual ox::ip_t get_address() { return address_; }
  virtual void set_address(const ox::ip_t& address);

  ox::ip_t address_;
};

// An editable text with a list of choices. A text that matches no choice is kept as typed.
class combo_box_t : public item_t {
public:
  explicit combo_box_t(std::string text, int id = -1);
  void init() override;
  void store() override;
  std::string get_value_text() override { return text_; }
  SIZE get_size() override { return SIZE{width_, 200}; }
  virtual void add_choice(const std::string& choice) { choices_.push_back(choice); }

  std::vector<std::string> choices_;
  std::string text_;
};

// Entries with values; the selection is kept in list order.
class list_box_t : public item_t {
public:
  explicit list_box_t(bool multi_select = false, int id = -1);
  list_box_t(DWORD style, WORD atom, int id);
  void init() override;
  void store() override;
  std::string get_value_text() override;

  virtual void add_entry(const std::string& label, const value_t& value, bool selected,
                         bool show_now);
  virtual std::string get_selected_label();
  virtual value_t get_selected_value();
  virtual void get_selected_labels(std::vector<std::string>& out);
  virtual void get_selected_values(std::vector<value_t>& out);
  virtual void clear();

  bool is_selected(const list_entry_t* entry) const;
  const std::vector<std::unique_ptr<list_entry_t>>& entries() const { return entries_; }

protected:
  void select(list_entry_t* entry);
  const list_entry_t* first_selected() const;
  list_entry_t* entry_of(LRESULT data) const;

  std::vector<std::unique_ptr<list_entry_t>> entries_;
  std::vector<list_entry_t*> selection_;  // in list order
  bool multi_select_ = false;
};

}  // namespace ox::dlg
