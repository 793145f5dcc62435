// The symbolpoint tool names connection points. A double or right click on a point, or a
// character typed while one is selected, opens a popup under it: an edit field with the point's
// name and a list of completions from the names of every point of its domain, offered level by
// level ("group.sub.leaf"). The name is written live, inside one undoable operation "Edit name"
// that closing commits and Escape abandons.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "tmr/timer.h"
#include "win/subclass.h"

namespace doc {

class tool_symbolpoint_t : public tool_t {
public:
  // Accepts symbol points whose "system" is 0 (system points keep their names).
  class is_symbolpoint_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  explicit tool_symbolpoint_t(viewer_t* viewer) : tool_t(viewer) {}
  // A naming popup still open on the viewer closes as if the focus had left it.
  ~tool_symbolpoint_t() override;

  tool_t* clone(viewer_t* viewer) override { return new tool_symbolpoint_t(viewer); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_char(std::int32_t c) override;

  // Opens the naming popup under the graphic; false when no window could be made.
  bool open_popup(graphic_t* g, std::int32_t opening);

  is_symbolpoint_t filter;
};

// Names split at the separator into a tree of levels, each in natural order ("in2" before
// "in10"; names equal by number, such as "in01" and "in1", keep byte order).
class sp_name_tree_t {
public:
  struct natural_less_t {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using map_t = std::map<std::string, std::unique_ptr<sp_name_tree_t>, natural_less_t>;

  explicit sp_name_tree_t(char separator = '.') : separator(separator) {}
  ~sp_name_tree_t();
  sp_name_tree_t(const sp_name_tree_t&) = delete;
  sp_name_tree_t& operator=(const sp_name_tree_t&) = delete;
  sp_name_tree_t(sp_name_tree_t&&) = default;

  void insert(const std::string& name);

  char separator;
  map_t entries;  // a part without child node is a leaf
};

struct sp_completion_t {
  std::string name;
  std::int32_t common = 0;  // characters the typed part shares with this entry's part
  bool leaf = false;
  bool operator==(const sp_completion_t&) const = default;
};

// The completions of a typed name: the entries of the deepest level the text reaches through
// whole parts followed by the separator, as full names.
std::vector<sp_completion_t> sp_completions(const sp_name_tree_t& tree, const std::string& text);

// A rectangle moved into the area: from the right, the bottom, then the left and the top.
RECT sp_fit_rect(RECT r, const RECT& area);

class sp_popup_t;

class sp_edit_t : public win::subclass_t {
public:
  explicit sp_edit_t(sp_popup_t* popup) : win::subclass_t("EDIT", false), popup(popup) {}
  LRESULT on_kill_focus() override;
  LRESULT on_keydown(unsigned key, long key_data) override;
  sp_popup_t* popup;
};

class sp_list_t : public win::subclass_t {
public:
  explicit sp_list_t(sp_popup_t* popup) : win::subclass_t("LISTBOX", false), popup(popup) {}
  LRESULT on_kill_focus() override;
  sp_popup_t* popup;
};

// Deletes itself once its window is gone.
class sp_popup_t : public win::window_t {
public:
  enum close_t : std::int32_t { close_abandon = 0, close_store = 1, close_take_selection = 2 };

  sp_popup_t(viewer_t* viewer, odb3::instance_t* instance, std::int32_t separator, std::int32_t opening);
  ~sp_popup_t() override;
  // Closes the popups open on the viewer (which is going).
  static void close_all(viewer_t* viewer);

  const char* get_class_name() const override { return "kivgui::doc::sp_popup_t"; }
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_destroy() override;
  LRESULT on_kill_focus() override;
  LRESULT on_command(unsigned id_and_code, HWND control) override;

  void refresh_completions();
  void take_selection();
  // The window taking the focus is this popup or one of its controls.
  bool holds(HWND window) const;
  // Loses the focus to another window: the popup goes.
  void focus_lost();

  viewer_t* viewer;
  odb3::instance_t* instance;
  sp_edit_t edit;
  sp_list_t list;
  std::int32_t separator;
  std::unique_ptr<sp_name_tree_t> tree;
  std::vector<sp_completion_t> completions;
  std::vector<std::size_t> shown;  // the completion of each list entry
  std::int32_t opening;
  std::int32_t close_state = close_store;
  bool created = false;

private:
  void store_name();
  // The name the point's monitor last saw: kept out of the undo history, so an abandoned edit
  // puts it back itself.
  std::string name_last_;
  tmr::suspend_t suspension_;
};

}  // namespace doc
