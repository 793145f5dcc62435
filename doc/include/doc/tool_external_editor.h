// The external string editor tool: a double click on an externally editable text control hands
// it to the external editor plug-in while the application is connected or emulating.
#pragma once

#include "doc/tool.h"

namespace doc {

class tool_external_string_editor_t : public tool_t {
public:
  explicit tool_external_string_editor_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_external_string_editor_t(viewer); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
};

}  // namespace doc
