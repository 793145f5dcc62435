// The typing tool: a character typed over a selected text object opens an in-place editor whose
// text, when editing ends, goes to every selected text object as one operation "Edit text".
#pragma once

#include <memory>

#include "doc/geometry.h"
#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "gdi/hdc.h"
#include "win/subclass.h"

namespace odb3 {
class instance_t;
}

namespace doc {

class tool_typing_t : public tool_t {
public:
  // Movable objects with a "text" member.
  class can_type_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  explicit tool_typing_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_typing_t(viewer); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_char(std::int32_t key) override;

  // The editor's place for an object's window rectangle: at least 100 by 80, grown right and
  // down, then moved inside the client area (left and top win when it does not fit).
  static rectd_t editor_rect(rectd_t r, const RECT& client);

  can_type_t filter;
};

// A multi-line EDIT over the page, deleted by the window framework once destroyed. Enter or a
// loss of focus ends editing and stores the text; Escape ends it storing nothing. Only the
// selected text objects whose text differs are written, so an unchanged text leaves no undo step.
class instance_text_editor_t : public win::subclass_t {
public:
  instance_text_editor_t(viewer_t* viewer, odb3::instance_t* instance);

  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_destroy() override;
  LRESULT on_kill_focus() override;
  LRESULT on_mouse_activate(HWND top_level, long hit_and_message) override;
  LRESULT on_char(unsigned character, long key_data) override;

  // The face and pixel size the instance asks for: "font", else "font_face", else "arial"; its
  // "font_size", else 16.
  static std::string font_face(const odb3::instance_t* instance);
  static int font_size(const odb3::instance_t* instance);

  bool editing = false;
  viewer_t* viewer;
  odb3::instance_t* instance;
  std::unique_ptr<gdi::font_t> font;
};

}  // namespace doc
