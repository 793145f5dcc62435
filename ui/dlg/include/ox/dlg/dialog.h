// In-memory dialogs: a dialog owns its items, receives their rectangles from a layout, writes a
// template when it is shown and routes the dialog's messages to the item owning each control.
#pragma once

#include "ox/dlg/item.h"
#include "ox/lyt/layout.h"
#include "plat/types.h"

#include <memory>
#include <string>
#include <vector>

struct HELPINFO;

namespace ox::dlg {

class template_t;

class base_t {
public:
  base_t() = default;
  virtual ~base_t() = default;
  base_t(const base_t&) = delete;
  base_t& operator=(const base_t&) = delete;

  virtual INT_PTR dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool on_init_dialog();
  virtual INT_PTR on_message(UINT message, WPARAM wparam, LPARAM lparam);
  // False when the command was OK or Cancel and has been handled.
  virtual bool on_command(int notification, WPARAM wparam, HWND control);
  virtual bool on_draw_item(int id, DRAWITEMSTRUCT* draw);
  virtual HBRUSH on_ctl_color(HDC dc, HWND control);
  virtual bool on_help(HELPINFO* help);
  virtual void on_ok();
  virtual void on_cancel();
  // Asked before a property page is left; false keeps the user on the page.
  virtual bool on_kill_active();

  HWND hwnd_ = nullptr;
  bool topmost_ = false;
};

class dialog_t : public base_t {
public:
  static constexpr int first_id = 256;

  explicit dialog_t(bool show_messages);
  ~dialog_t() override;

  bool on_init_dialog() override;
  bool on_command(int notification, WPARAM wparam, HWND control) override;
  bool on_draw_item(int id, DRAWITEMSTRUCT* draw) override;
  HBRUSH on_ctl_color(HDC dc, HWND control) override;
  bool on_help(HELPINFO* help) override;
  void on_ok() override;
  // Writes the header and one entry per item, in list order, sized to the dialog.
  virtual void build_template(template_t& tmpl, const std::string& title, bool help);
  // The value given to EndDialog, or -1 when the dialog could not be created.
  virtual INT_PTR show_modal(HWND owner, const std::string& title, bool help);

  // Takes ownership; an item already in a dialog is left as it is. Identifier -1 gets the next one.
  void add_item(item_t* item);
  template <class T>
  T* add(T* item) {
    add_item(item);
    return item;
  }
  // With `check`, every item must be valid (a failing one is reported and gets the focus, and
  // nothing is stored); then every item stores its value.
  bool validate(bool check);
  // A finished template kept until the next call or the dialog's end, for a property page.
  const void* page_template(const std::string& title);

  const std::vector<std::unique_ptr<item_t>>& items() const { return items_; }
  int next_id() const { return next_id_; }
  bool show_messages() const { return show_messages_; }

  int width_ = 0, height_ = 0;

private:
  item_t* find_by_id(int id) const;

  std::vector<std::unique_ptr<item_t>> items_;
  int next_id_ = first_id;
  std::unique_ptr<template_t> page_template_;
  bool show_messages_;
};

// Lays a builder's tree out and gives every item its rectangle, parents before their contents.
class render_t : public ox::lyt::visitor_t {
public:
  render_t(ox::lyt::builder_t& builder, dialog_t& dialog);
  void visit(void* item, const ox::lyt::rect_t& rect, const ox::lyt::rect_t& second) override;

private:
  dialog_t& dialog_;
};

// The procedure that binds a dialog object to its window and routes its messages.
INT_PTR dlg_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

struct extent_t {
  double width = 0, height = 0;
};
// A label's size in dialog units: 4 per character by 8.
extent_t text_extent(const std::string& text);
// Conversions with the base units of the GUI font, measured once per process.
extent_t pixels_to_dialog_units(double x, double y);
extent_t dialog_units_to_pixels(double x, double y);

}  // namespace ox::dlg
