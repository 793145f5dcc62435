// The caret (the page's insertion point) and the charged cursor, which turns a command into a
// one-shot click on the page.
#pragma once

#include <memory>
#include <string>

#include "cmd/item.h"
#include "doc/tool.h"
#include "doc/viewer.h"

namespace doc {

class tool_caret_t : public tool_t, public caret_abc {
public:
  // Becomes the viewer's caret; a stealth caret keeps its position but never draws.
  tool_caret_t(viewer_t* viewer, bool stealth);
  ~tool_caret_t() override;

  tool_t* clone(viewer_t* viewer) override { return new tool_caret_t(viewer, stealth != 0); }
  void reset() override;
  void empty_hook() override {}
  tool_result_t on_left_down(graphic_t* graphic, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t*, double, double, bool, bool) override { return {}; }
  tool_result_t on_right_up(graphic_t*, double, double, bool, bool) override { return {}; }
  tool_result_t on_right_double(graphic_t*, double, double, bool, bool) override { return {}; }
  void on_mouse_cancel() override {}
  void draw_feedback() override;

  void set_position(double x, double y) override;
  pointd_t get_position() override { return {x, y}; }
  void show() override;
  void hide() override;

  double x = 0, y = 0;
  std::int32_t stealth = 0;
};

class tool_charged_cursor_t : public tool_t {
public:
  explicit tool_charged_cursor_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_charged_cursor_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  tool_result_t on_mouse_move(graphic_t*, double, double, bool, bool) override;
  tool_result_t on_left_down(graphic_t* graphic, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_keydown(std::int32_t key) override;
  void draw_feedback() override;

  double x = 0, y = 0;
};

// The item the next charged click runs (null until the first "charged_cursor") and the tool to
// return to.
std::unique_ptr<cmd::item_t>& charged_item();
std::string& previous_tool_name();

class command_charged_cursor_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_charged_cursor_again_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
