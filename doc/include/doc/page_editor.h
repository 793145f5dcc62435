// The page editor ("win::page_editor_t"): a tool window listing the titles of all pages and
// creating a new top-level page under a title no page has yet.
#pragma once

#include "win/subclass.h"
#include "win/window.h"

#include "odb3/instance.h"

#include <string>

namespace odb3 {
class context_t;
}

namespace doc {

class page_editor_t : public win::window_t, public odb3::instance_observer_t {
public:
  explicit page_editor_t(odb3::context_t* context);

  const char* get_class_name() const override { return "doc::page_editor_t"; }
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_paint() override;
  LRESULT on_command(unsigned id_and_code, HWND control) override;
  LRESULT on_char(unsigned character, long key_data) override;

  // odb3::instance_observer_t: any change of a page refills the list at the next paint.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  void instance_removed(odb3::instance_t* instance) override;
  void instance_inserted(odb3::instance_t* instance) override;

  // Not empty, and no page has this title (letter case counts).
  bool title_is_new();
  // A new title, and a document to make the page in (none after a start whose file did not open).
  bool can_create();
  void update_button();
  void create_page();

  HWND page_list() const { return list_.hwnd(); }
  HWND title_edit() const { return title_.hwnd(); }
  HWND create_button() const { return button_.hwnd(); }

private:
  void mark_dirty();
  void refill();
  std::string title_text() const;

  odb3::context_t* context_;
  win::subclass_t all_label_{"STATIC", false};
  win::subclass_t list_{"LISTBOX", false};
  win::subclass_t title_label_{"STATIC", false};
  win::subclass_t title_{"EDIT", false};
  win::subclass_t button_{"BUTTON", false};
  bool dirty_ = true;
};

}  // namespace doc
