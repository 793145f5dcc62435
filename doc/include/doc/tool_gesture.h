// Operating controls on a page: the gesture tool runs a control's mouse functions while it is
// pressed, dragged and released (one undoable operation "gesture"); the gesture-typing tool
// types a new text for the selected text controls into a small edit box; "control_copy" and
// "control_paste" move the controls' texts through the clipboard in reading order.
#pragma once

#include <string>
#include <vector>

#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "gdi/hdc.h"
#include "win/subclass.h"

namespace doc {

class tool_gesture_t : public tool_t {
public:
  class filter_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  explicit tool_gesture_t(viewer_t* viewer);

  tool_t* clone(viewer_t* viewer) override { return new tool_gesture_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;

  // Runs the control's function in the member with the pointer moved since the last call (a
  // tenth as far with shift held); the function's result flag, false without a function.
  bool call_control_function(const std::string& member);

  double press_x = 0, press_y = 0;
  double current_x = 0, current_y = 0;
  double last_x = 0, last_y = 0;
  double offset_x = 0, offset_y = 0;
  // The control pressed last; its instance, since a rebuild may replace the graphic.
  odb3::instance_t* control = nullptr;
  filter_t filter;

private:
  // Ends the gesture after a control function threw: the operation is rolled back.
  tool_result_t fail(const std::exception* error);
};

class tool_gesture_typing_t : public tool_t {
public:
  class can_type_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  explicit tool_gesture_typing_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_gesture_typing_t(viewer); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_char(std::int32_t key) override;
  tool_result_t on_keydown(std::int32_t key) override;

  // The accepted selected controls, in selection order.
  std::vector<odb3::instance_t*> controls();

  can_type_t filter;
};

// The edit box over the page: Enter, a click outside or losing the focus store its text into
// "ctl_str_next" of every control as one operation "Edit text"; Escape stores nothing.
class control_text_editor_t : public win::subclass_t {
public:
  control_text_editor_t(viewer_t* viewer, std::vector<odb3::instance_t*> instances, int height);

  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_char(unsigned character, long key_data) override;
  LRESULT on_left_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_kill_focus() override;
  LRESULT on_mouse_activate(HWND top_level, long hit_and_message) override;
  LRESULT on_destroy() override;

  // Widens the box to its text, kept inside the viewer's client area.
  void fit_to_text();

  std::vector<odb3::instance_t*> instances;
  bool commit = false;
  viewer_t* viewer;
  std::unique_ptr<gdi::font_t> font;
  std::int32_t left_margin = 10, right_margin = 10;
  std::int32_t height;
};

// The reading order of a control: rows, then columns.
std::int32_t control_reading_key(graphic_t* graphic);

class command_control_copy_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_control_paste_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
