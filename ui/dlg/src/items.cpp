/*
 * Implements the concrete dialog items, each holding a value that is mirrored in a Win32 control
 * once control_ is set. Constructors choose the window style and class; init() writes the held
 * value to the control and store() reads it back, so the getters see what the user did only after
 * store(). In the edit and combo boxes the text "~" stands for a mixed value: init() shows it
 * while mixed_ is set, and store() sets mixed_ when it finds it. The list box also keeps pointers
 * to its entries in the control's item data, which is how a row leads back to its entry.
 */
#include "ox/dlg/items.h"

#include "ox/alg/algebra.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/window.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace ox::dlg {

namespace {

constexpr DWORD child = 0x50000000;  // WS_CHILD | WS_VISIBLE

// The extra character is for the terminator, and the final resize cuts it off again. For "abc" the
// length is 3, the buffer 4 and the result 3 characters. The reported length can exceed the real
// one, so the count actually copied decides the size.
std::string window_text(HWND hwnd) {
  int length = GetWindowTextLengthA(hwnd);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int got = GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// The control's text, at most 255 characters.
std::string short_text(HWND hwnd) {
  char buffer[256] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

// Uses the stream's default of six significant digits: 3.14159265 becomes "3.14159" and 1234567
// becomes "1.23457e+06".
std::string stream_text(double d) {
  std::ostringstream out;
  out << d;
  return out.str();
}

}  // namespace

// ---- buttons and labels -------------------------------------------------------------------------

button_t::button_t(std::string caption, bool is_default, int id)
    : item_t(std::move(caption), child | WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : 0),
             atom_button, "", id) {}

static_text_t::static_text_t(std::string caption, bool right, bool vcentre, bool centre)
    : item_t(std::move(caption),
             child | (right ? SS_RIGHT : 0) | (vcentre ? SS_CENTERIMAGE : 0) |
                 (centre ? SS_CENTER : 0),
             atom_static, "", -1) {}

// Leaves WS_TABSTOP alone, unlike item_t::enable(), which would turn an enabled label into a tab
// stop.
void static_text_t::enable(bool on) {
  if (control_) EnableWindow(control_, on ? TRUE : FALSE);
}

void static_text_t::set_text(const std::string& text) {
  caption_ = text;
  if (control_) SetWindowTextA(control_, text.c_str());
}

static_image_t::static_image_t(HBITMAP bitmap, bool centred)
    : item_t("", child | SS_BITMAP | (centred ? SS_CENTERIMAGE : 0), atom_static, "", -1),
      bitmap_(bitmap) {}

void static_image_t::enable(bool on) {
  if (control_) EnableWindow(control_, on ? TRUE : FALSE);
}

void static_image_t::init() {
  if (!control_ || !bitmap_) return;
  // The control answers with the bitmap it showed until now, which is deleted below. A handle
  // given to this item must therefore not be used elsewhere once another has replaced it in the
  // control.
  auto previous = reinterpret_cast<HGDIOBJ>(
      SendMessageA(control_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap_)));
  // Setting the bitmap already shown must not delete it.
  if (previous && previous != bitmap_) DeleteObject(previous);
}

void static_image_t::set_image(HBITMAP bitmap) {
  bitmap_ = bitmap;
  init();
}

group_box_t::group_box_t(std::string caption)
    : item_t(std::move(caption), child | BS_GROUPBOX, atom_button, "", -1) {}

void group_box_t::enable(bool on) {
  if (control_) EnableWindow(control_, on ? TRUE : FALSE);
}

// ---- check box ----------------------------------------------------------------------------------

check_box_t::check_box_t(std::string caption, int state, bool three_state, int id)
    : item_t(std::move(caption), child | WS_TABSTOP | (three_state ? BS_AUTO3STATE : BS_AUTOCHECKBOX),
             atom_button, "", id),
      state_(state) {}

// State 0 is checked, 1 unchecked and 2 indeterminate. This is not the BST_ numbering, where
// unchecked is 0 and checked is 1, so init() and store() translate between the two.
check_box_t::check_box_t(std::string caption, bool checked, int id)
    : check_box_t(std::move(caption), checked ? 0 : 1, false, id) {}

void check_box_t::init() {
  if (!control_) return;
  UINT check;
  if (mixed_) {
    LONG style = GetWindowLongA(control_, GWL_STYLE);
    // Only a three-state button can show the indeterminate mark. Clearing the low two bits and
    // adding 6 turns BS_AUTOCHECKBOX (3) into BS_AUTO3STATE (6), and a box that already has 6
    // keeps it. This has to happen before BM_SETCHECK.
    SetWindowLongA(control_, GWL_STYLE, (style & ~3L) | static_cast<LONG>(BS_AUTO3STATE));
    check = BST_INDETERMINATE;
  } else {
    check = state_ == 0 ? BST_CHECKED : state_ == 1 ? BST_UNCHECKED : BST_INDETERMINATE;
  }
  SendMessageA(control_, BM_SETCHECK, check, 0);
}

// Keeps mixed_ equal to "state_ is 2" on both paths; without a control the state set by the
// constructor or an earlier store() stands.
void check_box_t::store() {
  if (!control_) {
    mixed_ = state_ == 2;
    return;
  }
  LRESULT check = SendMessageA(control_, BM_GETCHECK, 0, 0);
  state_ = check == BST_CHECKED ? 0 : check == BST_UNCHECKED ? 1 : 2;
  mixed_ = state_ == 2;
}

// The text runs opposite to state_: checked (0) gives "1", unchecked (1) gives "0", and
// indeterminate gives "-1".
std::string check_box_t::get_value_text() {
  return state_ == 0 ? "1" : state_ == 1 ? "0" : "-1";
}

// ---- text box -----------------------------------------------------------------------------------

text_box_t::text_box_t(std::string text, bool multi_line, int min_length, int max_length, int id)
    : item_t("", multi_line ? 0x50A10044 : 0x50810080, atom_edit, "", id), text_(std::move(text)),
      min_length_(min_length), max_length_(max_length) {}

void text_box_t::init() {
  if (!control_) return;
  SetWindowTextA(control_, mixed_ ? "~" : text_.c_str());
  // An editable box starts enabled; enabling it again here would undo a switch that was
  // initialised before it and disabled it.
  if (read_only_) set_read_only(true);
}

// The flag is kept even without a control, so that init() can apply it once the window exists. A
// read-only box is also disabled and taken out of the tab order.
void text_box_t::set_read_only(bool read_only) {
  read_only_ = read_only;
  if (!control_) return;
  EnableWindow(control_, read_only ? FALSE : TRUE);
  SendMessageA(control_, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
  LONG style = GetWindowLongA(control_, GWL_STYLE);
  style = read_only ? (style & ~static_cast<LONG>(WS_TABSTOP)) : (style | static_cast<LONG>(WS_TABSTOP));
  SetWindowLongA(control_, GWL_STYLE, style);
}

// A validator replaces the length check, it does not add to it. Otherwise the length of what is in
// the control now counts, or of text_ when there is no control. Both limits are inclusive: with 1
// and 3, "abc" passes and an empty box fails.
bool text_box_t::validate() {
  if (validator_) return validator_->check(*this);
  int length = control_ ? GetWindowTextLengthA(control_) : static_cast<int>(text_.size());
  return length >= min_length_ && length <= max_length_;
}

void text_box_t::store() {
  if (!control_) return;
  text_ = window_text(control_);
  // A box still showing "~" leaves that character in text_ as well, so mixed_ tells whether text_
  // is a real value.
  mixed_ = text_ == "~";
}

void text_box_t::set_text(const std::string& text) {
  text_ = text;
  init();
}

// ---- number boxes -------------------------------------------------------------------------------

int_box_t::int_box_t(int value, int minimum, int maximum, int id)
    : item_t("", 0x50812080, atom_edit, "", id), minimum_(minimum), maximum_(maximum),
      value_(value) {}

void int_box_t::init() {
  if (!control_) return;
  if (mixed_)
    SetWindowTextA(control_, "~");
  else
    SetWindowTextA(control_, std::to_string(value_).c_str());
}

// The order of the checks matters: a validator overrides everything, and "~" must pass before the
// number is parsed, because it would not translate and a mixed box would be refused.
bool int_box_t::validate() {
  if (validator_) return validator_->check(*this);
  if (!control_) return true;
  // EM_SETREADONLY changes the edit control's own style, so the style is read after it; a copy
  // taken earlier would write the old read-only bit back.
  if (is_tilde()) return true;
  BOOL translated = FALSE;
  // The control is looked up by id under its parent, so the id must be unique in the dialog. The
  // last argument allows a minus sign.
  int n = static_cast<int>(GetDlgItemInt(GetParent(control_), GetDlgCtrlID(control_), &translated, TRUE));
  if (!translated) return false;  // empty or not a number
  if (expression_.empty()) return minimum_ <= n && n <= maximum_;
  // An expression takes the place of the range: minimum_ and maximum_ are not consulted. It sees
  // the typed number as "value", and a result of 0 refuses it.
  ox::alg::algebra_t algebra;
  algebra.variable_set_int("value", n);
  return algebra.evaluate(expression_).int_get() != 0;
}

void int_box_t::store() {
  if (!control_) return;
  mixed_ = is_tilde();
  // A mixed or refused box keeps the earlier value_. With limits 1 to 10, no expression and no
  // validator, typing 50 over a stored 5 leaves 5.
  if (mixed_ || !validate()) return;
  value_ = static_cast<int>(GetDlgItemInt(GetParent(control_), GetDlgCtrlID(control_), nullptr, TRUE));
}

double_box_t::double_box_t(double value, double minimum, double maximum, int id)
    : item_t("", 0x50810080, atom_edit, "", id), minimum_(minimum), maximum_(maximum),
      value_(value) {}

void double_box_t::init() {
  if (!control_) return;
  SetWindowTextA(control_, mixed_ ? "~" : stream_text(value_).c_str());
}

bool double_box_t::validate() {
  if (validator_) return validator_->check(*this);
  if (!control_) return true;
  if (is_tilde()) return true;
  double d = 0;
  if (std::sscanf(short_text(control_).c_str(), "%lf", &d) != 1) return false;
  // Both limits are inclusive, and a NaN fails the comparisons and is refused.
  return minimum_ <= d && d <= maximum_;
}

// Takes any number it can read without checking the range, so validate() has to come first where
// the limits matter. Text that does not start with a number, "~" included, leaves value_
// unchanged.
void double_box_t::store() {
  if (!control_) return;
  mixed_ = is_tilde();
  double d = 0;
  if (std::sscanf(short_text(control_).c_str(), "%lf", &d) == 1) value_ = d;
}

std::string double_box_t::get_value_text() { return stream_text(value_); }

// ---- IP address ---------------------------------------------------------------------------------

ip_t::ip_t(const ox::ip_t& address, int id)
    : item_t("", child, 0, WC_IPADDRESSA, id), address_(address) {}

void ip_t::init() {
  if (control_) SendMessageA(control_, IPM_SETADDRESS, 0, static_cast<LPARAM>(address_.value()));
}

void ip_t::store() {
  if (!control_) return;
  DWORD value = 0;
  SendMessageA(control_, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
  address_.set(value);
}

void ip_t::set_address(const ox::ip_t& address) {
  address_ = address;
  init();
}

// ---- combo box ----------------------------------------------------------------------------------

combo_box_t::combo_box_t(std::string text, int id)
    : item_t("", 0x50A10242, atom_combobox, "", id), text_(std::move(text)) {}

void combo_box_t::init() {
  if (!control_) return;
  for (const auto& choice : choices_)
    SendMessageA(control_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.c_str()));
  if (mixed_) {
    // Removing the selection also clears the edit field, so "~" has to be written afterwards.
    SendMessageA(control_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextA(control_, "~");
    return;
  }
  if (text_.empty()) return;
  // Only an exact choice is selected: a prefix match would turn "ab" into "abc", and a text
  // that matches nothing must stay as it was typed.
  LRESULT index = SendMessageA(control_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(text_.c_str()));
  if (index >= 0) SendMessageA(control_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // Written last because selecting a choice copies its text into the edit field. The search
  // ignores case, so "ABC" may select the choice "abc" yet still shows as "ABC".
  SetWindowTextA(control_, text_.c_str());
}

void combo_box_t::store() {
  if (!control_) return;
  mixed_ = is_tilde();
  text_ = short_text(control_);
}

// ---- list box -----------------------------------------------------------------------------------

list_box_t::list_box_t(bool multi_select, int id)
    : item_t("", multi_select ? 0x50A10109 : 0x50A10101, atom_listbox, "", id),
      multi_select_(multi_select) {}

list_box_t::list_box_t(DWORD style, WORD atom, int id) : item_t("", style, atom, "", id) {}

// Compares addresses, so two entries with the same label and value remain distinct.
bool list_box_t::is_selected(const list_entry_t* entry) const {
  return std::find(selection_.begin(), selection_.end(), entry) != selection_.end();
}

// Null is ignored, so the result of entry_of() can be passed straight in. An entry already
// selected is ignored too, which keeps selection_ free of duplicates.
void list_box_t::select(list_entry_t* entry) {
  if (!entry || is_selected(entry)) return;
  if (!multi_select_) selection_.clear();
  // Keep the list order, so "the first selected" is the first on screen.
  auto position = [&](const list_entry_t* e) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].get() == e) return i;
    return entries_.size();
  };
  // The new entry goes before the first selected one that lies further down. With entries A, B, C,
  // D and A and D selected, C has position 2, D is the first beyond it, and the selection becomes
  // A, C, D.
  std::size_t at = position(entry);
  auto it = std::find_if(selection_.begin(), selection_.end(),
                         [&](const list_entry_t* e) { return position(e) > at; });
  selection_.insert(it, entry);
}

const list_entry_t* list_box_t::first_selected() const {
  return selection_.empty() ? nullptr : selection_.front();
}

// The item data is compared with the entries held here instead of being cast back to a pointer, so
// the result is either a live entry or null.
list_entry_t* list_box_t::entry_of(LRESULT data) const {
  for (const auto& e : entries_)
    if (reinterpret_cast<LRESULT>(e.get()) == data) return e.get();
  return nullptr;  // 0, an error answer or data the box never set
}

void list_box_t::add_entry(const std::string& label, const value_t& value, bool selected,
                           bool show_now) {
  // Each entry has its own allocation, so its address stays the same when the vector grows.
  // selection_ and the control's item data both depend on that.
  entries_.push_back(std::make_unique<list_entry_t>(list_entry_t{label, value}));
  list_entry_t* entry = entries_.back().get();
  if (selected) select(entry);
  if (!show_now || !control_) return;
  LRESULT index = SendMessageA(control_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
  // The entry stays in entries_ even if the control refused the row, and a later init() tries to
  // add it again.
  if (index < 0) return;
  SendMessageA(control_, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(entry));
  if (!selected) return;
  if (multi_select_)
    SendMessageA(control_, LB_SETSEL, TRUE, index);
  else
    SendMessageA(control_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void list_box_t::init() {
  if (!control_) return;
  // Emptying the control first lets init() run again without doubling the rows.
  SendMessageA(control_, LB_RESETCONTENT, 0, 0);
  for (const auto& e : entries_) {
    LRESULT index = SendMessageA(control_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->label.c_str()));
    if (index < 0) continue;
    // The row index need not match the position in entries_, since a sorting list box chooses the
    // place itself. The pointer stored here makes the link independent of order.
    SendMessageA(control_, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(e.get()));
    if (!is_selected(e.get())) continue;
    if (multi_select_)
      SendMessageA(control_, LB_SETSEL, TRUE, index);
    else
      SendMessageA(control_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  if (mixed_) SetWindowTextA(control_, "~");
}

void list_box_t::store() {
  selection_.clear();
  if (!control_) return;
  if (multi_select_) {
    // Every selected entry, however many.
    LRESULT count = SendMessageA(control_, LB_GETSELCOUNT, 0, 0);
    // A negative count is an error answer and 0 means no rows; either way the selection stays
    // empty.
    if (count <= 0) return;
    std::vector<int> indices(static_cast<std::size_t>(count));
    LRESULT got = SendMessageA(control_, LB_GETSELITEMS, static_cast<WPARAM>(count),
                               reinterpret_cast<LPARAM>(indices.data()));
    for (LRESULT i = 0; i < got && i < count; ++i)
      select(entry_of(SendMessageA(control_, LB_GETITEMDATA, static_cast<WPARAM>(indices[static_cast<std::size_t>(i)]), 0)));
  } else {
    LRESULT index = SendMessageA(control_, LB_GETCURSEL, 0, 0);
    // The index is negative when no row is selected.
    if (index >= 0) select(entry_of(SendMessageA(control_, LB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
  }
}

std::string list_box_t::get_value_text() {
  const list_entry_t* e = first_selected();
  return e ? e->value.as_text() : std::string();
}

std::string list_box_t::get_selected_label() {
  const list_entry_t* e = first_selected();
  return e ? e->label : std::string();
}

// Answers -1 when nothing is selected, which a caller cannot tell from an entry whose value is -1;
// first_selected() can.
value_t list_box_t::get_selected_value() {
  const list_entry_t* e = first_selected();
  return e ? e->value : value_t(-1);
}

// Appends to out without emptying it first, as get_selected_values() does.
void list_box_t::get_selected_labels(std::vector<std::string>& out) {
  for (const auto* e : selection_) out.push_back(e->label);
}

void list_box_t::get_selected_values(std::vector<value_t>& out) {
  for (const auto* e : selection_) out.push_back(e->value);
}

// Entries go last: the rows' item data and selection_ point at them and would dangle otherwise.
void list_box_t::clear() {
  if (control_) SendMessageA(control_, LB_RESETCONTENT, 0, 0);
  selection_.clear();
  entries_.clear();
}

}  // namespace ox::dlg
