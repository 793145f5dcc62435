// Items that switch others: radio buttons in groups, check boxes and radio buttons that enable
// dependent items; the drop-down list, the password box and the progress bar.
#pragma once

#include "ox/dlg/items.h"

#include <memory>
#include <vector>

namespace ox::dlg {

// Items enabled while a switch is on, and items enabled while it is off. Not owned.
struct dependents_t {
  std::vector<item_t*> when_on, when_off;
  void add(item_t* item, bool when_on_) { (when_on_ ? when_on : when_off).push_back(item); }
  void apply(bool on) const;
};

class enabler_check_box_t : public check_box_t {
public:
  enabler_check_box_t(std::string caption, int state, bool three_state, int id = -1)
      : check_box_t(std::move(caption), state, three_state, id) {}
  void init() override;
  void on_command(int notification) override;
  virtual void update_dependents();
  void add_dependent(item_t* item, bool when_on) { dependents_.add(item, when_on); }

private:
  dependents_t dependents_;
};

// Radio buttons joined to a peer form one group; checking one unchecks every other member.
class radio_button_t : public item_t {
public:
  radio_button_t(std::string caption, bool checked, radio_button_t* peer, int id = -1);
  ~radio_button_t() override;
  void on_command(int notification) override;
  void init() override { set_checked(checked_); }
  void store() override;
  std::string get_value_text() override { return checked_ ? "1" : "0"; }
  virtual void set_checked(bool checked);
  // Merges the two groups; joining a member of the own group changes nothing.
  void join(radio_button_t* peer);
  bool is_peer(const radio_button_t* other) const;

  bool checked_;

private:
  using group_t = std::vector<radio_button_t*>;
  std::shared_ptr<group_t> group_;
};

class enabler_radio_button_t : public radio_button_t {
public:
  using radio_button_t::radio_button_t;
  void set_checked(bool checked) override;
  void add_dependent(item_t* item, bool when_on) { dependents_.add(item, when_on); }

private:
  dependents_t dependents_;
};

class password_box_t : public text_box_t {
public:
  explicit password_box_t(std::string text, int min_length = 0)
      : text_box_t(std::move(text), false, min_length, 255, -1) {
    style_ = 0x50810020;
  }
};

class progress_bar_t : public item_t {
public:
  progress_bar_t() : item_t("", 0x50000001, 0, "msctls_progress32", -1) {}
  virtual void set_position(int position);
};

// A list that drops down; disabled when it has no entries.
class dropdown_list_box_t : public list_box_t {
public:
  explicit dropdown_list_box_t(int id = -1) : list_box_t(0x50A10003, atom_combobox, id) {}
  void init() override;
  void store() override;
  SIZE get_size() override { return SIZE{width_, 200}; }
  void add_entry(const std::string& label, const value_t& value, bool selected,
                 bool show_now) override;
  void clear() override;
};

}  // namespace ox::dlg

namespace ox::dlg {

// A push button showing an icon per state: 0 on, 1 off, 2 mixed (only with a mixed icon). Owns
// its icons.
class bitmap_check_box_t : public item_t {
public:
  bitmap_check_box_t(HICON on, HICON off, bool checked, int id = -1);
  bitmap_check_box_t(HICON on, HICON off, HICON mixed, int state, int id = -1);
  ~bitmap_check_box_t() override;
  bool is_tilde() override { return mixed_; }
  void on_command(int notification) override;
  void init() override { show_state(); }
  void store() override { mixed_ = state_ == 2; }
  std::string get_value_text() override { return state_ == 0 ? "1" : state_ == 1 ? "0" : "-1"; }
  void add_dependent(item_t* item, bool when_on) { dependents_.add(item, when_on); }

  int state_;

private:
  void show_state();

  HICON on_, off_, mixed_icon_;
  dependents_t dependents_;
};

}  // namespace ox::dlg
