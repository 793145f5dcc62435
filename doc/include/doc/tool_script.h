// Script tools: editing tools whose handlers are function references read from XML, called with
// an event carrying the point, the instance under the mouse, the page and the viewer; the handler
// answers through the event's tool fields.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

// The handler references of one tool, in file order; shared by a tool and all its clones.
struct script_tool_functions_t {
  enum : int {
    on_autoscroll, on_filter_get, on_mouse_move, on_left_down, on_left_up, on_left_double,
    on_right_down, on_right_up, on_right_double, on_middle_down, on_middle_up, on_middle_double,
    on_mouse_cancel, on_char, on_keydown, on_keyup, on_enter, on_leave, filter, count
  };
  static const std::array<const char*, count> element_names;
  std::array<std::string, count> references;
};

class tool_script_t : public tool_t, public graphic_filter_abc {
public:
  tool_script_t(viewer_t* viewer, std::shared_ptr<const script_tool_functions_t> functions)
      : tool_t(viewer), functions(std::move(functions)) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_script_t(viewer, functions); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  bool on_autoscroll() override { return false; }
  graphic_filter_abc* on_filter_get() override { return this; }
  // The "filter" handler's answer; refused without one.
  bool accept(graphic_t* graphic) override;
  void on_enter() override;
  void on_leave() override;
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_mouse_move, g, x, y); }
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_left_down, g, x, y); }
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_left_up, g, x, y); }
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_left_double, g, x, y); }
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_right_down, g, x, y); }
  tool_result_t on_right_up(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_right_up, g, x, y); }
  tool_result_t on_right_double(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_right_double, g, x, y); }
  tool_result_t on_middle_down(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_middle_down, g, x, y); }
  tool_result_t on_middle_up(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_middle_up, g, x, y); }
  tool_result_t on_middle_double(graphic_t* g, double x, double y, bool, bool) override { return mouse_call(script_tool_functions_t::on_middle_double, g, x, y); }
  void on_mouse_cancel() override;
  tool_result_t on_char(std::int32_t k) override { return key_call(script_tool_functions_t::on_char, k); }
  tool_result_t on_keydown(std::int32_t k) override { return key_call(script_tool_functions_t::on_keydown, k); }
  tool_result_t on_keyup(std::int32_t k) override { return key_call(script_tool_functions_t::on_keyup, k); }

  const std::shared_ptr<const script_tool_functions_t> functions;

private:
  const std::string& reference(int which) const { return functions->references[std::size_t(which)]; }
  tool_result_t mouse_call(int which, graphic_t* g, double x, double y);
  // Runs the handler without points; its "result" is the answer.
  bool simple_call(int which, graphic_t* g, std::int32_t value);
  tool_result_t key_call(int which, std::int32_t k);
};

// Registers the tools of one file under their names; an error ends the file with a console line
// and keeps what was registered before it.
void load_script_tool_file(const std::string& path);
// The files of the personality list "script_tool_xml", under the program folder.
void load_script_tools();

}  // namespace doc
