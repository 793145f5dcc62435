// The external string editor tool.
#include "doc/tool_external_editor.h"

#include "doc/graphic.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/instance.h"
#include "plat/dialog.h"
#include "plat/window.h"

namespace doc {

// Starts the external editor when a control whose "station" text marks it as externally editable
// is double-clicked. A first call asks whether there is a connection and answers through the
// event's result; if not, the user gets a message and the click stays unhandled. Otherwise the
// same event is filled with the control, its page and window, and passed to the editor's start
// function.
tool_result_t tool_external_string_editor_t::on_left_double(graphic_t* g, double x, double y, bool, bool) {
  if (!g || !viewer || !g->instance || !g->instance->is_kind_of("ctl_oxcman_control") ||
      member_text(g->instance, "station") != "text box - externally editable")
    return {};
  fun::event_t event;
  fun::execute("@DLL:deployment.dll:query_connected", event);
  if (!event.result) {
    MessageBoxA(viewer->hwnd(), "Live Python editing is only possible while you are connected, or emulating",
                " Live Python Editor", MB_OK | MB_ICONINFORMATION);
    return {};
  }
  const rectd_t b = g->bounds;
  event.context = viewer->context();
  event.instance = g->instance;
  event.page = viewer->root();
  event.window = viewer->hwnd();
  event.viewer = viewer;
  // Left, top, width and height, then the click point twice. Bounds from 10 to 111 give a width of
  // 100.
  const double values[8] = {b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1, x, y, x, y};
  for (int i = 0; i < 8; ++i) event.values[i] = values[i];
  // Clears the true left by the connection query before the event is used again.
  event.result = false;
  fun::execute("@DLL:brevik.dll:on_start_editor", event);
  return {tool_result_t::handled, nullptr};
}

}  // namespace doc
