// The typing tool and its in-place text editor.
#include "doc/tool_typing.h"

#include <cctype>
#include <exception>
#include <vector>

#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/instance.h"
#include "ox/console.h"
#include "plat/controls.h"
#include "plat/window.h"

namespace doc {

// Edits the text of selected graphics in place, for those that carry the "move" flag and have a
// text member. A typed character puts an edit control over the first such graphic and is then
// forwarded to it. The editor loads its text on creation and, when destroyed, writes the result to
// all matching graphics of the selection in one operation. Enter and focus loss store this way,
// while Escape clears editing first so that nothing is written.
bool tool_typing_t::can_type_t::accept(graphic_t* g) {
  return g && flags_contain(g->instance, "move") && g->instance->has_member("text");
}

// Grows to at least 100 by 80 before shifting, so the enlarged box is what gets fitted. A box 30
// wide at 950 in a client 1000 wide becomes 950 to 1050, then 900 to 1000. Left and top win if it
// cannot fit.
rectd_t tool_typing_t::editor_rect(rectd_t r, const RECT& client) {
  if (r.right - r.left < 100) r.right = r.left + 100;
  if (r.bottom - r.top < 80) r.bottom = r.top + 80;
  const auto shift = [&](double dx, double dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  if (r.right > client.right) shift(client.right - r.right, 0);
  if (r.bottom > client.bottom) shift(0, client.bottom - r.bottom);
  if (r.left < client.left) shift(client.left - r.left, 0);
  if (r.top < client.top) shift(0, client.top - r.top);
  return r;
}

tool_result_t tool_typing_t::on_char(std::int32_t c) {
  if (!viewer) return {};
  graphic_t* target = nullptr;
  for (graphic_t* g : viewer->selection())
    if (filter.accept(g)) {
      target = g;
      break;
    }
  if (!target) return {};
  RECT client{};
  GetClientRect(viewer->hwnd(), &client);
  const rectd_t r = editor_rect(viewer->page_to_window_rect(target->bounds), client);
  auto* editor = new instance_text_editor_t(viewer, target->instance);
  if (!editor->create(viewer->hwnd(), "", WS_CHILD | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_CENTER, 0,
                      static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                      static_cast<int>(r.bottom - r.top), nullptr)) {
    delete editor;
    return {};
  }
  const HWND box = editor->hwnd();
  SetFocus(box);
  // On "abc", typing x gives "x", while a space is added at the end and gives "abc ". Backspace is
  // not forwarded, so it only opens the editor.
  if (!std::isspace(static_cast<unsigned char>(c)) && c != 8) {
    SendMessageA(box, EM_SETSEL, 0, -1);  // the typed character replaces the text
  } else {
    const LRESULT length = GetWindowTextLengthA(box);
    SendMessageA(box, EM_SETSEL, static_cast<WPARAM>(length), length);
  }
  if (c != 8) SendMessageA(box, WM_CHAR, static_cast<WPARAM>(c), 0);
  return {tool_result_t::handled, nullptr};
}

// ---- the editor ---------------------------------------------------------------------------------

instance_text_editor_t::instance_text_editor_t(viewer_t* v, odb3::instance_t* i)
    : win::subclass_t("EDIT", true), viewer(v), instance(i) {}

// A font member takes precedence even when empty, in which case the result is arial and font_face
// is not consulted.
std::string instance_text_editor_t::font_face(const odb3::instance_t* i) {
  std::string face = "arial";
  if (i->has_member("font"))
    face = i->get_string("font");
  else if (i->has_member("font_face"))
    face = i->get_string("font_face");
  return face.empty() ? "arial" : face;
}

int instance_text_editor_t::font_size(const odb3::instance_t* i) {
  if (!i->has_member("font_size")) return 16;
  // A size that cannot be read as a number counts like a missing one.
  try {
    return i->get_int("font_size");
  } catch (const std::exception&) {
    return 16;
  }
}

LRESULT instance_text_editor_t::on_create(tagCREATESTRUCTA*) {
  // The control has to set itself up before it can take a font or text; -1 means that its creation
  // failed.
  const LRESULT result = default_handler();
  if (result == -1) return result;
  // Kept as a member because the control uses the handle without owning it.
  font = std::make_unique<gdi::font_t>(font_face(instance), font_size(instance));
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font->handle()), TRUE);
  std::string text = member_text(instance, "text");
  // Objects of differing texts start from an empty box.
  tool_typing_t::can_type_t filter;
  for (graphic_t* g : viewer->selection())
    if (filter.accept(g) && g->instance->get_string("text") != text) {
      text.clear();
      break;
    }
  SetWindowTextA(hwnd_, text.c_str());
  show(SW_SHOW);
  // Set last, so a window destroyed before this point stores nothing.
  editing = true;
  return result;
}

LRESULT instance_text_editor_t::on_char(unsigned character, long) {
  if (character == 13) {
    DestroyWindow(hwnd_);
    return 0;
  }
  if (character == 27) {
    editing = false;
    DestroyWindow(hwnd_);
    return 0;
  }
  return default_handler();
}

LRESULT instance_text_editor_t::on_kill_focus() {
  DestroyWindow(hwnd_);
  return 0;
}

LRESULT instance_text_editor_t::on_mouse_activate(HWND, long) { return MA_ACTIVATE; }

LRESULT instance_text_editor_t::on_destroy() {
  if (editing && viewer) {
    editing = false;  // destroying re-enters through the focus loss
    const std::string text = get_text();
    tool_typing_t::can_type_t filter;
    // Collected before the first write, so changes to the selection cannot disturb the loop. If no
    // text differs, no operation is begun.
    std::vector<odb3::instance_t*> changed;
    for (graphic_t* g : viewer->selection())
      if (filter.accept(g) && g->instance->get_string("text") != text) changed.push_back(g->instance);
    if (!changed.empty()) {
      viewer->begin_operation("Edit text");
      try {
        for (odb3::instance_t* i : changed) i->set("text", odb3::value_t(text));
        // Inside the try, so a failing commit is aborted just like a failing write.
        viewer->commit_operation();
      } catch (const std::exception& e) {
        viewer->abort_operation();
        ox::console << "text not stored : " << e.what() << std::endl;
      }
    }
  }
  return default_handler();
}

}  // namespace doc
