// The page commands of the page viewer and its tabs: inserting, appending and removing pages,
// locking, hiding and showing them, the tab and pane switches, stepping through the tabs, and the
// menu regions of locked and hidden pages. "The viewer's page" is the page (or proxy) whose tab the
// viewer is; "the parent" is that page's holder. Pages of a touch-panel device are never added or
// removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/command.h"
#include "doc/tool.h"

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

namespace doc {

// Shown in place of the entry's text on the pages of a touch-panel device.
inline const std::string tessin_refusal_text{" (cannot perform this operation on Tessin Devices')"};
inline const std::string tessin_dtid{"oxcman tessin"};

// "Page n" for the first n = 0, 1, ... no page_base of the parent is titled with.
std::string new_page_title(odb3::context_t* context, odb3::instance_t* parent);
// Every page (page_base, then page_proxy_base) of the parent by "index" (absent: 0); pages of
// equal index in creation order.
std::vector<odb3::instance_t*> pages_in_order(odb3::instance_t* parent);
// Upper-pane plus lower-pane pages of the parent.
int open_page_count(odb3::instance_t* parent);
// Whether the page is a page of a device (class "device" or derived) whose "dtid" is the kind.
bool is_device_page(odb3::instance_t* page, const std::string& kind);

// In the operation "insert page": a new page of the class before the given page (the parent's
// page_base pages renumbered 0, 1, 2, ... around it), or at index 0 without one. The class must be
// a page class; otherwise this throws before anything changes. Returns the page.
odb3::instance_t* create_page_before(odb3::context_t* context, odb3::instance_t* parent, odb3::instance_t* before,
                                     const std::string& class_name);
// In the operation "append page": a new page after the parent's highest index (at least 1).
odb3::instance_t* append_page(odb3::context_t* context, odb3::instance_t* parent, const std::string& class_name);
// The index after the parent's highest page index (at least 1), where an appended page goes.
std::int32_t index_after_last(odb3::instance_t* parent);

class command_insert_page_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_append_page_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_remove_page_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_page_toggle_lock_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// "unlock_page": the entries of the locked-page region; unlocks the parent's locked page titled
// by the argument "name" once its password is given.
class command_unlock_page_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_locked_page_list_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t&, viewer_t*) override { return true; }
};

class command_page_show_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_page_hide_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_hidden_page_list_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t&, viewer_t*) override { return true; }
};

class command_tab_vis_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_page_move_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// Asks the viewer's parent window, a page strip, to step its current tab.
class command_page_next_t : public command_t {
public:
  explicit command_page_next_t(std::int32_t step_) : step(step_) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  std::int32_t step;
};

}  // namespace doc

namespace app {

// "app_insert_page": a new top-level page of the application's document, at index 0.
class command_insert_page_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

}  // namespace app
