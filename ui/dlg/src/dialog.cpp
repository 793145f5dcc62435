/*
 * Runs dialogs built in memory, from layout to stored values. render_t gives items their
 * rectangles and hands them to the dialog, build_template writes them into a template, and
 * dlg_proc routes each window message to the base_t object kept in the window's user data. From
 * there dispatch calls the virtual handlers, and dialog_t passes commands, drawing and colours on
 * to the item concerned. Items get their controls when the dialog opens and lose them after
 * show_modal; OK stores their values only once all of them validate.
 */
#include "ox/dlg/dialog.h"

#include "ox/dlg/template.h"
#include "ox/exception.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/window.h"

#include <cmath>

namespace ox::dlg {

// ---- base_t ------------------------------------------------------------------------------------

INT_PTR base_t::dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_INITDIALOG: return on_init_dialog() ? 1 : 0;
  case WM_HELP: return on_help(reinterpret_cast<HELPINFO*>(lparam)) ? 1 : 0;
  case WM_COMMAND:
    return on_command(HIWORD(wparam), wparam, reinterpret_cast<HWND>(lparam)) ? 1 : 0;
  case WM_DRAWITEM:
    return on_draw_item(static_cast<int>(wparam), reinterpret_cast<DRAWITEMSTRUCT*>(lparam)) ? 1 : 0;
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLORSTATIC:
    // The brush itself is the result here; null leaves the colouring to the system.
    return reinterpret_cast<INT_PTR>(
        on_ctl_color(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam)));
  default: return on_message(message, wparam, lparam);
  }
}

bool base_t::on_init_dialog() { return false; }
INT_PTR base_t::on_message(UINT, WPARAM, LPARAM) { return 0; }

bool base_t::on_command(int, WPARAM wparam, HWND) {
  switch (LOWORD(wparam)) {
  case IDOK: on_ok(); return false;
  case IDCANCEL: on_cancel(); return false;
  default: return true;
  }
}

bool base_t::on_draw_item(int, DRAWITEMSTRUCT*) { return true; }
HBRUSH base_t::on_ctl_color(HDC, HWND) { return nullptr; }
bool base_t::on_help(HELPINFO*) { return true; }
void base_t::on_ok() { EndDialog(hwnd_, IDOK); }
void base_t::on_cancel() { EndDialog(hwnd_, IDCANCEL); }
bool base_t::on_kill_active() { return true; }

// ---- dialog_t ----------------------------------------------------------------------------------

dialog_t::dialog_t(bool show_messages) : show_messages_(show_messages) {}
dialog_t::~dialog_t() = default;

void dialog_t::add_item(item_t* item) {
  // items_ takes ownership, so an item added twice would be deleted twice; added_ prevents that.
  if (!item || item->added_) return;
  if (item->id_ == -1) item->id_ = next_id_++;
  items_.emplace_back(item);
  item->added_ = true;
}

item_t* dialog_t::find_by_id(int id) const {
  // Window messages carry only the low 16 bits of an identifier, so both sides are compared in
  // that form: an id of 70000 is found as 4464.
  for (const auto& item : items_)
    if ((item->id_ & 0xFFFF) == id) return item.get();
  return nullptr;
}

bool dialog_t::on_init_dialog() {
  // Every item gets its control before the first init runs, because an init may act on other
  // items, as an enabler check box does on its dependents.
  for (const auto& item : items_) {
    item->dialog_ = this;
    item->control_ = GetDlgItem(hwnd_, item->id_ & 0xFFFF);
  }
  try {
    // An init that throws ends the loop: the items after it are not initialised, but the dialog
    // still opens.
    for (const auto& item : items_) item->init();
  } catch (const std::exception& e) {
    MessageBoxA(hwnd_, e.what(), "Error", MB_ICONERROR);
  }
  return true;
}

bool dialog_t::on_command(int notification, WPARAM wparam, HWND control) {
  // False from the base means OK or Cancel was already handled, so items with those identifiers
  // never get the command.
  if (!base_t::on_command(notification, wparam, control)) return false;
  item_t* item = find_by_id(LOWORD(wparam));
  if (!item) return true;
  try {
    item->on_command(notification);
  } catch (const std::exception& e) {
    MessageBoxA(hwnd_, e.what(), "Error", MB_ICONERROR);
  }
  return false;
}

bool dialog_t::on_draw_item(int id, DRAWITEMSTRUCT* draw) {
  item_t* item = find_by_id(id & 0xFFFF);
  if (!item) return true;
  try {
    item->on_draw_item(draw);
  } catch (const std::exception&) {
    // a failed drawing leaves the control as it was
  }
  return false;
}

HBRUSH dialog_t::on_ctl_color(HDC dc, HWND control) {
  for (const auto& item : items_)
    if (item->control_ == control) return item->on_ctl_color(dc);
  return nullptr;
}

bool dialog_t::on_help(HELPINFO* help) {
  if (!help) return true;
  for (const auto& item : items_) {
    if ((item->id_ & 0xFFFF) != help->iCtrlId || item->help_text().empty()) continue;
    HH_POPUP popup{};
    popup.cbStruct = 52;
    popup.pszText = item->help_text().c_str();
    GetCursorPos(&popup.pt);
    // A value of -1 asks for the default colours, and likewise for the default margins below.
    popup.clrForeground = popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    HtmlHelpA(hwnd_, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
  }
  return true;
}

void dialog_t::on_ok() {
  if (validate(true)) EndDialog(hwnd_, IDOK);
}

bool dialog_t::validate(bool check) {
  // Checking stops at the first invalid item, before anything is stored, so a rejected OK leaves
  // all items with their old values. Without `check` the values are stored unchecked.
  if (check) {
    for (const auto& item : items_) {
      std::string failure;
      bool valid;
      // A check that throws (an expression that cannot be evaluated) is an invalid value.
      try {
        valid = item->validate();
      } catch (const std::exception& e) {
        valid = false;
        failure = e.what();
      }
      if (valid) continue;
      MessageBeep(static_cast<UINT>(-1));
      if (show_messages_) {
        std::string text = "'" + item->name() + "' is invalid.\r\n\r\n" + item->description();
        if (!item->hint_.empty()) text += "\r\n\r\n" + item->hint_;
        if (!failure.empty()) text += "\r\n\r\n" + failure;
        MessageBoxA(hwnd_, text.c_str(), "Invalid Property Value", MB_ICONERROR);
      }
      // Follows the message box, which takes the focus while it is open.
      item->set_focus();
      return false;
    }
  }
  for (const auto& item : items_) item->store();
  return true;
}

void dialog_t::build_template(template_t& tmpl, const std::string& title, bool help) {
  tmpl.begin(title, help);
  for (const auto& item : items_) tmpl.add_item(*item);
  tmpl.set_size(width_, height_);
}

INT_PTR dialog_t::show_modal(HWND owner, const std::string& title, bool help) {
  template_t tmpl;
  build_template(tmpl, title, help);
  HWND focus = GetFocus();
  auto* instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
  // The call returns only when the dialog has closed, so the local template outlives its use.
  // `this` travels as a plain number and dlg_proc reads it back as base_t*, which requires base_t
  // to sit at the start of the object.
  INT_PTR result = DialogBoxIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(tmpl.unlock()),
                                           owner, dlg_proc, reinterpret_cast<LPARAM>(this));
  tmpl.release();
  for (const auto& item : items_) item->control_ = nullptr;  // the controls died with the dialog
  if (focus && IsWindow(focus)) SetFocus(focus);
  return result;
}

// The template stays a member because the caller uses the pointer after this returns. A further
// call frees the block, so an earlier pointer must no longer be in use.
const void* dialog_t::page_template(const std::string& title) {
  page_template_.reset();
  auto tmpl = std::make_unique<template_t>();
  build_template(*tmpl, title, false);
  page_template_ = std::move(tmpl);
  return page_template_->unlock();
}

// ---- the dialog procedure ----------------------------------------------------------------------

INT_PTR dlg_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  base_t* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<base_t*>(lparam);
    if (!dialog) return 0;
    dialog->hwnd_ = hwnd;
    if (dialog->topmost_) {
      RECT r{};
      GetWindowRect(hwnd, &r);
      SetWindowPos(hwnd, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_SHOWWINDOW);
    }
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
  } else {
    // Null for messages that arrive before WM_INITDIALOG has stored the object; those get the
    // default handling.
    dialog = reinterpret_cast<base_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  if (!dialog) return 0;
  // Nothing may unwind through the dialog manager: a failure ends as an error message.
  try {
    return dialog->dispatch(message, wparam, lparam);
  } catch (const std::exception& e) {
    MessageBoxA(hwnd, e.what(), "Error", MB_ICONERROR);
    return 0;
  }
}

// ---- layout and units --------------------------------------------------------------------------

render_t::render_t(ox::lyt::builder_t& builder, dialog_t& dialog) : dialog_(dialog) {
  // The layout has to be computed first: it yields the dialog's size, and accept then visits the
  // placed items.
  ox::lyt::rect_t size = builder.layout(0, 0);
  dialog.width_ = static_cast<int>(size.width);
  dialog.height_ = static_cast<int>(size.height);
  builder.accept(*this);
}

void render_t::visit(void* item, const ox::lyt::rect_t& rect, const ox::lyt::rect_t&) {
  if (!item) return;
  // The pointer must have entered the layout as an item_t*; one converted from a derived class
  // pointer directly to void* need not point to the item_t part.
  auto* it = static_cast<item_t*>(item);
  // Fractions are cut off, not rounded: 10.9 becomes 10.
  it->x_ = static_cast<int>(rect.x);
  it->y_ = static_cast<int>(rect.y);
  it->width_ = static_cast<int>(rect.width);
  it->height_ = static_cast<int>(rect.height);
  dialog_.add_item(it);
}

extent_t text_extent(const std::string& text) {
  // Counts bytes in dialog units, 4 wide and 8 high each: "Browse..." has 9 and gives 36 by 8.
  return {4.0 * static_cast<double>(text.size()), 8.0};
}

namespace {

struct base_units_t {
  int x = 1, y = 1;
};

const base_units_t& base_units() {
  // Measured once and kept for the process, including the fallback of 1 by 1 when there is no
  // screen DC.
  static const base_units_t units = [] {
    base_units_t u;
    HDC dc = GetDC(nullptr);
    if (!dc) return u;
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc, &tm)) {
      u.x = tm.tmAveCharWidth + 1;
      // Both units end up as divisors in pixels_to_dialog_units, so a height of 0 must not get
      // through.
      u.y = tm.tmHeight > 0 ? tm.tmHeight : 1;
    }
    // The DC gets its former font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return u;
  }();
  return units;
}

// Rounded a * b / c through 32-bit integers.
double mul_div(double a, int b, int c) {
  long long n = static_cast<long long>(static_cast<int>(a)) * b;
  // Adding half the divisor away from zero rounds both signs alike: with b 4 and c 6, 100 gives
  // 403 / 6 = 67 and -10 gives -43 / 6 = -7. Any fraction of `a` was already dropped by the cast.
  long long q = (n >= 0 ? n + c / 2 : n - c / 2) / c;
  return static_cast<double>(static_cast<int>(q));
}

}  // namespace

extent_t pixels_to_dialog_units(double x, double y) {
  const base_units_t& u = base_units();
  return {mul_div(x, 4, u.x), mul_div(y, 8, u.y)};
}

extent_t dialog_units_to_pixels(double x, double y) {
  const base_units_t& u = base_units();
  return {mul_div(x, u.x, 4), mul_div(y, u.y, 8)};
}

}  // namespace ox::dlg
