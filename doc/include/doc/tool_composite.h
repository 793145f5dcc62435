// Tools assembled from other tools: the composite (children asked in turn, a drag kept by the
// child that started it) and the idle tool (one child, and cursors of its own over the empty
// page); their loaders from the XML files named by the personality.
#pragma once

#include <string>
#include <vector>

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace ox::lxml {
class element_t;
}

namespace doc {

// Accepts what any listed filter accepts.
class composite_graphic_filter_t : public graphic_filter_abc {
public:
  bool accept(graphic_t* graphic) override;
  std::vector<graphic_filter_abc*> filters;  // not owned
};

class composite_tool_t : public tool_t {
public:
  explicit composite_tool_t(viewer_t* viewer) : tool_t(viewer) {}
  ~composite_tool_t() override;

  tool_t* clone(viewer_t* viewer) override;
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return active ? active->on_autoscroll() : false; }
  graphic_filter_abc* on_filter_get() override { return &filter; }
  void insert_tool(tool_t* tool) override;
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_mouse_move, g, x, y, s, c); }
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_left_down, g, x, y, s, c); }
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_left_up, g, x, y, s, c); }
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_left_double, g, x, y, s, c); }
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_right_down, g, x, y, s, c); }
  tool_result_t on_right_up(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_right_up, g, x, y, s, c); }
  tool_result_t on_right_double(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_right_double, g, x, y, s, c); }
  tool_result_t on_middle_down(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_middle_down, g, x, y, s, c); }
  tool_result_t on_middle_up(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_middle_up, g, x, y, s, c); }
  tool_result_t on_middle_double(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_middle_double, g, x, y, s, c); }
  // The active child stays recorded: its next answer clears it.
  void on_mouse_cancel() override;
  tool_result_t on_char(std::int32_t k) override { return dispatch_key(slot_char, k); }
  tool_result_t on_keydown(std::int32_t k) override { return dispatch_key(slot_keydown, k); }
  tool_result_t on_keyup(std::int32_t k) override { return dispatch_key(slot_keyup, k); }
  void show_feedback() override;
  void hide_feedback() override;
  void draw_feedback() override {}

  const std::vector<tool_t*>& children() const { return children_; }
  tool_t* active_child() const { return active; }

private:
  // The first child answering 0, 1 or 3 takes the input; one answering 1 keeps the mouse.
  tool_result_t dispatch(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl);
  // Keys stop only at a child answering 0.
  tool_result_t dispatch_key(int slot, std::int32_t key);

  std::vector<tool_t*> children_;  // owned
  composite_graphic_filter_t filter;
  tool_t* active = nullptr;
};

// A cursor named in an idle tool file, resolved on first use: a program cursor of the name (a
// system one with the flag), else a cursor file of that name in the program folder.
struct idle_cursor_t {
  HCURSOR get();
  HCURSOR cursor = nullptr;
  std::string name;
  int system = 0;
  bool resolved = false;
};

class idle_tool_t : public tool_t {
public:
  explicit idle_tool_t(viewer_t* viewer) : tool_t(viewer) {}
  ~idle_tool_t() override { delete child; }

  tool_t* clone(viewer_t* viewer) override;
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return child ? child->on_autoscroll() : false; }
  graphic_filter_abc* on_filter_get() override;
  // The last tool inserted is the child; a replaced one is deleted.
  void insert_tool(tool_t* tool) override;
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_mouse_move, g, x, y, s, c); }
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_left_down, g, x, y, s, c); }
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_left_up, g, x, y, s, c); }
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_left_double, g, x, y, s, c); }
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_right_down, g, x, y, s, c); }
  tool_result_t on_right_up(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_right_up, g, x, y, s, c); }
  tool_result_t on_right_double(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_right_double, g, x, y, s, c); }
  tool_result_t on_middle_down(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_middle_down, g, x, y, s, c); }
  tool_result_t on_middle_up(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_middle_up, g, x, y, s, c); }
  tool_result_t on_middle_double(graphic_t* g, double x, double y, bool s, bool c) override { return dispatch(slot_middle_double, g, x, y, s, c); }
  void on_mouse_cancel() override;
  tool_result_t on_char(std::int32_t k) override { return child ? child->on_char(k) : tool_result_t{}; }
  tool_result_t on_keydown(std::int32_t k) override { return child ? child->on_keydown(k) : tool_result_t{}; }
  tool_result_t on_keyup(std::int32_t k) override { return child ? child->on_keyup(k) : tool_result_t{}; }
  void show_feedback() override;
  void hide_feedback() override;
  void draw_feedback() override {}

  tool_t* child = nullptr;  // owned
  idle_cursor_t cursor, ctl_cursor, shift_cursor;

private:
  // Over the empty page, what the child leaves is taken with the idle cursors.
  tool_result_t dispatch(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl);
};

// Builds one "tool" element: a prototype of its "type" with its nested "tool" elements inserted,
// in order. Throws for a missing "type", an unregistered type, a non-container with children, or
// nesting past max_composite_depth.
constexpr int max_composite_depth = 32;
tool_t* build_composite_tool(ox::lxml::element_t* element);
// Registers each "tool" child of the file's root under its "name"; an error ends the file with a
// console line and keeps what was registered before it.
void load_composite_tool_file(const std::string& path);
// The files of the personality list "composite_tool_xml", under the program folder.
void load_composite_tools();
// The idle tools of the file named by the personality's "idle_tools", under the program folder.
void load_idle_tools();

}  // namespace doc
