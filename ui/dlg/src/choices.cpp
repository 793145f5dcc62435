/*
 * Items that offer a choice and act on others: a button's click reaches on_command, which passes
 * the new state on to dependent items or to peer radio buttons. Radio buttons that belong together
 * share one group_ list, and checking one unchecks the rest. Drop-down rows carry a pointer to
 * their entry as item data, which links the control's selection back to entries_.
 */
#include "ox/dlg/choices.h"

#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/window.h"

#include <algorithm>

namespace ox::dlg {

void dependents_t::apply(bool on) const {
  for (item_t* item : when_on) item->enable(on);
  for (item_t* item : when_off) item->enable(!on);
}

void enabler_check_box_t::init() {
  check_box_t::init();
  // Must follow the base init, since the state is read from the control.
  update_dependents();
}

void enabler_check_box_t::on_command(int) { update_dependents(); }

void enabler_check_box_t::update_dependents() {
  if (!control_) return;
  // An indeterminate box counts as off: when_off items are enabled, when_on items disabled.
  dependents_.apply(SendMessageA(control_, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

radio_button_t::radio_button_t(std::string caption, bool checked, radio_button_t* peer, int id)
    : item_t(std::move(caption), 0x50010004, atom_button, "", id), checked_(checked),
      group_(std::make_shared<group_t>(group_t{this})) {
  if (peer) join(peer);
}

radio_button_t::~radio_button_t() {
  // Peers reach this button through raw pointers in the shared list, so it has to leave the list
  // before it is gone.
  group_->erase(std::remove(group_->begin(), group_->end(), this), group_->end());
}

bool radio_button_t::is_peer(const radio_button_t* other) const {
  return other != this && other && other->group_ == group_;
}

void radio_button_t::join(radio_button_t* peer) {
  if (!peer || peer->group_ == group_) return;
  // Keeps the old list alive during the walk: reassigning its last member's group_ would otherwise
  // free it. When a of {a, b} joins c of {c, d}, all four end up in one list a, b, c, d.
  std::shared_ptr<group_t> other = peer->group_;
  for (radio_button_t* member : *other) {
    member->group_ = group_;
    group_->push_back(member);
  }
}

void radio_button_t::set_checked(bool checked) {
  checked_ = checked;
  if (control_) SendMessageA(control_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  if (!checked) return;
  // Unchecking goes through the virtual set_checked, so an enabler peer also updates its
  // dependents. The recursion ends there, because false returns before this loop.
  for (radio_button_t* member : group_t(*group_))
    if (member != this) member->set_checked(false);
}

void radio_button_t::on_command(int notification) {
  if (notification == BN_CLICKED) set_checked(true);
}

void radio_button_t::store() {
  if (control_) checked_ = SendMessageA(control_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void enabler_radio_button_t::set_checked(bool checked) {
  radio_button_t::set_checked(checked);
  dependents_.apply(checked);
}

void progress_bar_t::set_position(int position) {
  if (control_) SendMessageA(control_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void dropdown_list_box_t::add_entry(const std::string& label, const value_t& value, bool selected,
                                    bool show_now) {
  // Passing false for show_now leaves the row to the code below, which uses combo box messages.
  list_box_t::add_entry(label, value, selected, false);
  if (!show_now || !control_) return;
  LRESULT index = SendMessageA(control_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
  if (index < 0) return;
  SendMessageA(control_, CB_SETITEMDATA, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(entries_.back().get()));
  if (selected) SendMessageA(control_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void dropdown_list_box_t::init() {
  if (!control_) return;
  for (const auto& e : entries_) {
    LRESULT index = SendMessageA(control_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->label.c_str()));
    if (index < 0) continue;
    // The pointer, not the index, ties a row to its entry, so a control that sorts its rows still
    // finds the right one. It stays valid while entries_ grows, because the vector moves only the
    // unique_ptrs.
    SendMessageA(control_, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(e.get()));
    if (is_selected(e.get())) SendMessageA(control_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  if (entries_.empty()) enable(false);
  // Comes last so that a mixed value shows no selection even when an entry is selected.
  if (mixed_) SendMessageA(control_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void dropdown_list_box_t::store() {
  selection_.clear();
  if (!control_) return;
  LRESULT index = SendMessageA(control_, CB_GETCURSEL, 0, 0);
  mixed_ = index == -1;
  if (index >= 0) select(entry_of(SendMessageA(control_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
}

void dropdown_list_box_t::clear() {
  // Rows and selection_ both point into entries_, so they are emptied before the entries are
  // freed.
  if (control_) SendMessageA(control_, CB_RESETCONTENT, 0, 0);
  selection_.clear();
  entries_.clear();
}

}  // namespace ox::dlg

namespace ox::dlg {

bitmap_check_box_t::bitmap_check_box_t(HICON on, HICON off, bool checked, int id)
    : bitmap_check_box_t(on, off, nullptr, checked ? 0 : 1, id) {}

bitmap_check_box_t::bitmap_check_box_t(HICON on, HICON off, HICON mixed, int state, int id)
    : item_t("", 0x50010040, atom_button, "", id), state_(state), on_(on), off_(off),
      mixed_icon_(mixed) {
  mixed_ = state == 2;
}

// Icons go back through the call that owns them.
bitmap_check_box_t::~bitmap_check_box_t() {
  if (on_) DestroyIcon(on_);
  if (off_) DestroyIcon(off_);
  if (mixed_icon_) DestroyIcon(mixed_icon_);
}

void bitmap_check_box_t::on_command(int) {
  // With a mixed icon the states run 0, 1, 2, 0; without one, 1 leads straight back to 0.
  state_ = state_ == 0 ? 1 : state_ == 1 ? (mixed_icon_ ? 2 : 0) : 0;
  show_state();
}

void bitmap_check_box_t::show_state() {
  HICON icon = state_ == 0 ? on_ : state_ == 1 ? off_ : mixed_icon_;
  if (control_ && icon)
    SendMessageA(control_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  dependents_.apply(state_ == 0);
}

}  // namespace ox::dlg
