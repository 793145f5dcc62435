// The viewer's input: mouse and key routing to the current tool with capture and autoscroll,
// focus, the wheel, document commands, the execute message, page-tab messages and hover texts.
#include <algorithm>
#include <exception>

#include "app/settings.h"
#include "cmd/item.h"
#include "cmd/manager.h"
#include "doc/selection_watcher.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "doc_viewer_internal.h"
#include "doc_functions.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/context.h"
#include "odb3/undo.h"
#include "ox/console.h"
#include "plat/cursor.h"
#include "win/hover.h"
#include "win/tab2.h"

namespace doc {

// Routes window messages to the current tool, the command map and the hover functions. Mouse
// handlers meet in route_mouse, which offers an event to the graphics under the pointer until the
// tool takes it or captures the mouse; a captured tool then receives the events directly, until it
// returns another result. Keys go through route_key. Routing, focus and commands hold a notifier
// on the stack, whose destructor tells the selection watchers at scope end if selection_changed_
// is set, so the flag has to be settled before the scope closes. Changing or cancelling a tool
// clears captured_tool_ before the tool is told.
selection_notifier_t::~selection_notifier_t() {
  if (viewer_ && viewer_->selection_changed_flag()) {
    // An exception that leaves a destructor ends the program, so one from a watcher stops here.
    try {
      selection_watcher_t::notify_all(viewer_);
    } catch (...) {
    }
  }
}

void set_cursor(HCURSOR cursor) {
  // Both statics are set on the first call, so a later change of the setting has no effect until
  // the program restarts.
  static const bool hide = app::environment.items().get("hide_cursors", "false") == "true";
  static const HCURSOR null_cursor = hide ? program_cursor("NULL_CURSOR") : nullptr;
  SetCursor(hide ? null_cursor : cursor);
}

// ---- mouse ------------------------------------------------------------------------------------

LRESULT viewer_t::route_mouse(int slot, unsigned keys, int x, int y) {
  // Declared first so that it is destroyed last: it reads the flag after the tool has run, and the
  // next line clears what an earlier event left there.
  selection_notifier_t notifier(this);
  selection_changed_ = false;
  const bool shift = keys & MK_SHIFT, ctrl = keys & MK_CONTROL;
  // A device feeds its touches in as page points beyond x 4096; only then is such an x one.
  const pointd_t p = device_input && x >= 4096 ? pointd_t{double(x - 4096), double(y)} : window_to_page({double(x), double(y)});

  // With a capture the tool gets the event with a null graphic, whatever lies under the pointer,
  // so a drag goes on across other graphics and outside the window.
  if (captured_tool_) {
    tool_t* tool = captured_tool_;
    const tool_result_t r = tool->mouse(slot, nullptr, p.x, p.y, shift, ctrl);
    if (r.cursor) set_cursor(r.cursor);
    if (r.code != tool_result_t::capture) {
      // The call may have changed tools and cleared or replaced captured_tool_; it is reset only
      // if it still names the tool that was called.
      if (captured_tool_ == tool) captured_tool_ = nullptr;
      ReleaseCapture();
    } else if (tool->on_autoscroll() && !tessin_page_ && !mobile_page_) {
      RECT c{};
      GetClientRect(hwnd_, &c);
      // Posted rather than sent, so the scroll runs after this event is done. An x of -5 scrolls
      // one line left; each further captured event outside the window adds another line.
      if (x < c.left) PostMessageA(hwnd_, WM_HSCROLL, SB_LINELEFT, 0);
      else if (x > c.right) PostMessageA(hwnd_, WM_HSCROLL, SB_LINERIGHT, 0);
      if (y < c.top) PostMessageA(hwnd_, WM_VSCROLL, SB_LINEUP, 0);
      else if (y > c.bottom) PostMessageA(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
    }
    return 0;
  }

  graphic_list_t hits;
  graphic_manager_t::hit_test_point(hits, p);
  bool taken = false;
  if (tool_t* tool = current_tool_) {
    // Topmost first, the empty page last.
    std::vector<graphic_t*> order(hits.rbegin(), hits.rend());
    // The null entry lets the tool handle a click on the empty page, after each graphic under the
    // point has declined it.
    order.push_back(nullptr);
    for (graphic_t* g : order) {
      const tool_result_t r = tool->mouse(slot, g, p.x, p.y, shift, ctrl);
      if (r.cursor) set_cursor(r.cursor);
      // Both handled codes end the search; any result other than these and capture offers the
      // event to the next graphic below.
      if (r.code == tool_result_t::handled || r.code == tool_result_t::handled_other) {
        taken = true;
        break;
      }
      if (r.code == tool_result_t::capture) {
        captured_tool_ = tool;
        SetCapture(hwnd_);
        taken = true;
        break;
      }
      // The remaining graphics must not be offered to a tool that is no longer current. Nothing
      // counts as taken then, so the arrow cursor is set below.
      if (current_tool_ != tool) break;  // the handler changed tools
    }
  }
  if (!taken) set_cursor(LoadCursorA(nullptr, IDC_ARROW));
  return 0;
}

LRESULT viewer_t::on_mouse_move(unsigned keys, geo::api_point_t p) {
  if (is_taken_over()) return 0;
  route_mouse(slot_mouse_move, keys, p.x, p.y);
  // Windows ends hover tracking once it has sent the hover message, so each move asks again, with
  // a delay of 1000 ms.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER, hwnd_, 1000};
  TrackMouseEvent(&track);
  return 0;
}

LRESULT viewer_t::on_left_down(unsigned keys, geo::api_point_t p) {
  if (is_taken_over()) return 0;
  // Remembers which device page took the press, so that on_left_up can hand the release to the
  // same viewer even if another window receives it. A press on an ordinary page clears the slot.
  if (pressed_viewer_slot) *pressed_viewer_slot = tessin_page_ || mobile_page_ ? this : nullptr;
  return route_mouse(slot_left_down, keys, p.x, p.y);
}

LRESULT viewer_t::on_left_up(unsigned keys, geo::api_point_t p) {
  if (is_taken_over()) return 0;
  viewer_t* target = pressed_viewer_slot && *pressed_viewer_slot ? *pressed_viewer_slot : this;
  return target->route_mouse(slot_left_up, keys, p.x, p.y);
}

#define DOC_VIEWER_MOUSE(handler, slot)                                \
  LRESULT viewer_t::handler(unsigned keys, geo::api_point_t p) {       \
    if (is_taken_over()) return 0;                                     \
    return route_mouse(slot, keys, p.x, p.y);                          \
  }
DOC_VIEWER_MOUSE(on_left_double, slot_left_double)
DOC_VIEWER_MOUSE(on_right_down, slot_right_down)
DOC_VIEWER_MOUSE(on_right_up, slot_right_up)
DOC_VIEWER_MOUSE(on_right_double, slot_right_double)
DOC_VIEWER_MOUSE(on_middle_down, slot_middle_down)
DOC_VIEWER_MOUSE(on_middle_up, slot_middle_up)
DOC_VIEWER_MOUSE(on_middle_double, slot_middle_double)
#undef DOC_VIEWER_MOUSE

bool viewer_t::is_taken_over() {
  // The connection is queried before the page type is looked at, so the query runs on each call.
  // The mouse handlers that get true drop the event.
  const bool connected = device_connected();
  return (tessin_page_ || mobile_page_) && device_input == 0 && is_link_active() && connected;
}

void viewer_t::cancel_tool() {
  if (captured_tool_) {
    tool_t* tool = captured_tool_;
    // Cleared before the call, so that an event routed from inside on_mouse_cancel does not reach
    // the tool as a captured one. The current tool stays selected; it is only reset below.
    captured_tool_ = nullptr;
    tool->on_mouse_cancel();
  }
  if (current_tool_) {
    current_tool_->hide_feedback();
    current_tool_->on_leave();
    current_tool_->reset();
  }
}

LRESULT viewer_t::on_mouse_wheel(unsigned keys_and_delta, geo::api_point_t point) {
  if (is_taken_over()) return 0;
  // The high word is signed: the cast through short keeps a turn towards the user negative.
  int delta = static_cast<short>(HIWORD(keys_and_delta));
  if (LOWORD(keys_and_delta) & MK_CONTROL) {
    if (app::preferences.items().get("reverse_mouse_wheel_zoom", "false") == "true") delta = -delta;
    // zoom_ is page units per pixel, so a larger value shows more of the page. The factors are
    // reciprocal: 1.25 times 0.8 is 1, and one step each way restores the zoom.
    const double z = delta >= 0 ? zoom_ * 1.25 : zoom_ * 0.8;
    POINT w{point.x, point.y};
    ScreenToClient(hwnd_, &w);
    const pointd_t p = window_to_page({double(w.x), double(w.y)});
    // Keeps the page point under the pointer in place. With page x 300 at window x 100 and a new
    // zoom of 1.25, the scroll becomes 300 - 125 = 175, and 175 + 100 * 1.25 is 300 again.
    set_view(p.x - w.x * z, p.y - w.y * z, z);
    return 0;
  }
  // One line for each full 120 units and at least one for a smaller turn: 360 gives three lines,
  // 40 gives one.
  if (delta > 0)
    for (int i = std::max(delta / 120, 1); i > 0; --i) PostMessageA(hwnd_, WM_VSCROLL, SB_LINEUP, 0);
  else if (delta < 0)
    for (int i = std::max(delta / -120, 1); i > 0; --i) PostMessageA(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
  return 0;
}

// ---- keys -------------------------------------------------------------------------------------

bool viewer_t::route_key(int slot, unsigned key, long) {
  selection_notifier_t notifier(this);
  selection_changed_ = false;
  if (!current_tool_) return false;
  const tool_result_t r = current_tool_->key(slot, static_cast<std::int32_t>(key));
  if (r.cursor) set_cursor(r.cursor);
  // Only the plain handled code stops the key; with another code on_keydown goes on to the
  // accelerators and then to the base class.
  return r.code == tool_result_t::handled;
}

LRESULT viewer_t::on_keydown(unsigned key, long key_data) {
  // A space that is down ends here, before the tool and the accelerators; on_char passes it to the
  // tool as character 32.
  if (key == VK_SPACE && (GetKeyState(VK_SPACE) & 0x8000)) return 0;
  if (route_key(slot_keydown, key, key_data)) return 0;
  if (win::handle_accelerator_key(this, key, key_data)) return 0;
  return win::window_t::on_keydown(key, key_data);
}

LRESULT viewer_t::on_keyup(unsigned key, long key_data) {
  if (route_key(slot_keyup, key, key_data)) return 0;
  return default_handler();
}

LRESULT viewer_t::on_char(unsigned character, long key_data) {
  // Printable characters and backspace go to the tool and its answer is ignored. Escape is kept
  // back and only ends a running capture.
  if ((character >= 32 && character <= 127) || character == 8) {
    route_key(slot_char, character, key_data);
  } else if (character == 27 && captured_tool_) {
    tool_t* tool = captured_tool_;
    captured_tool_ = nullptr;
    tool->on_mouse_cancel();
    ReleaseCapture();
  }
  return 0;
}

// ---- focus ------------------------------------------------------------------------------------

LRESULT viewer_t::on_set_focus() {
  selection_notifier_t notifier(this);
  win::hide_hover();
  bring_viewer_to_front(this);
  // The old viewer drops its selection while it is still the active one, so two viewers do not
  // keep a selection side by side.
  if (viewer_t* previous = active_viewer(); previous && previous != this) previous->deselect_all();
  detail::set_active_viewer(this);
  // Set by hand so that the notifier reports on return even if no graphic changed: the watchers
  // have to follow the newly focused viewer.
  selection_changed_ = true;
  if (caret) caret->show();
  notify_watchers();
  const std::string cls = page_info_ ? page_info_->get_class_name() : std::string();
  if (device_handlers() && device_ && cls == "device_contents") {
    if (tessin_page_) device_handlers()->tessin_attach(device_, this);
    if (mobile_page_) {
      device_handlers()->mobile_attach(device_, this);
      // The kept bitmap shows the page from before the attach, and a paint would copy it, so it
      // goes before the repaint that UpdateWindow forces at once.
      detail::drop_page_cache(this);
      InvalidateRect(hwnd_, nullptr, TRUE);
      UpdateWindow(hwnd_);
    }
  }
  return default_handler();
}

LRESULT viewer_t::on_kill_focus() {
  if (caret) caret->hide();
  return default_handler();
}

LRESULT viewer_t::on_mouse_activate(HWND, long) {
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
  SetFocus(hwnd_);
  // The focus was set by hand above. This answer leaves activation alone but does not discard the
  // click, which still arrives as a button message.
  return MA_NOACTIVATE;
}

// ---- commands ---------------------------------------------------------------------------------

namespace {

command_t* find_command(int id, cmd::item_t*& item) {
  // The item is handed back even when its function has no entry in the command map, so callers
  // test the returned command. The map keeps ownership of it.
  item = cmd::get_manager().get_item(id);
  if (!item) return nullptr;
  auto& map = get_command_map();
  auto at = map.find(item->function);
  return at == map.end() ? nullptr : at->second.get();
}

// A command that failed with its operation open leaves nothing half done.
void abort_left_open(odb3::context_t* db, bool was_open) {
  // An operation that was open before the command belongs to the caller and is left to it; only
  // one opened since is aborted.
  if (was_open || !db->undo_manager->open_op) return;
  try {
    db->abort_operation();
  } catch (...) {
  }
}

}  // namespace

bool viewer_t::has_command(int id) {
  cmd::item_t* item = nullptr;
  return find_command(id, item) != nullptr;
}

void viewer_t::update_command(int id, HMENU, int) {
  cmd::item_t* item = nullptr;
  if (command_t* command = find_command(id, item)) command->update(*item, this);
}

void viewer_t::execute_command(int id) {
  cmd::item_t* item = nullptr;
  command_t* command = find_command(id, item);
  if (!command) return;
  selection_notifier_t notifier(this);
  selection_changed_ = false;
  // Copied before the call, so the messages below do not depend on the item after the command has
  // run.
  const std::string name = item->function;
  odb3::context_t* db = context();
  const bool was_open = db->undo_manager->open_op != nullptr;
  try {
    command->execute(*item, this);
  } catch (const std::exception& e) {
    ox::console << "exception " << e.what() << " from command '" << name << "'" << std::endl;
    abort_left_open(db, was_open);
  } catch (...) {
    ox::console << "unhandled exception from command '" << name << "'" << std::endl;
    abort_left_open(db, was_open);
  }
}

LRESULT viewer_t::on_can_execute(wmr::execute_spec_t*) { return 0; }

LRESULT viewer_t::on_execute(wmr::execute_spec_t* request) {
  if (!request) return 0;
  const pointd_t p = snap_point(window_to_page({double(request->x), double(request->y)}));
  // The caret is moved before the command is sent, so a command that works at the caret finds the
  // snapped request point.
  if (caret) caret->set_position(p.x, p.y);
  cmd::item_t item(request->text, request->function, request->args);
  cmd::get_manager().send_command(&item, hwnd_);
  return 0;
}

LRESULT viewer_t::dispatch(win::message_t& message) {
  const win::tab_messages_t& tabs = win::tab_messages();
  // An id of 0 would match the empty message WM_NULL, so both tab messages are tested against 0
  // first.
  if (message.message != 0 && message.message == tabs.set_tab_order) {
    auto* other = dynamic_cast<viewer_t*>(win::find_window_by_handle(reinterpret_cast<HWND>(message.lparam)));
    move_page_before(this, other);
    return 0;
  }
  if (message.message != 0 && message.message == tabs.get_tab_order) {
    auto* order = reinterpret_cast<std::int32_t*>(message.lparam);
    // Returns 1 only when the index was written, so the sender can tell a page without one from a
    // page at index 0.
    if (order && page_info_ && page_info_->has_member("index")) {
      *order = page_info_->get_int("index");
      return 1;
    }
    return 0;
  }
  return win::command_window_t<win::window_t>::dispatch(message);
}

// ---- hover ------------------------------------------------------------------------------------

LRESULT viewer_t::on_mouse_hover(unsigned, geo::api_point_t point) {
  // No hover text while another window has the focus or while a drag holds the mouse.
  if (GetFocus() != hwnd_ || GetCapture()) return 0;
  const pointd_t p = window_to_page({double(point.x), double(point.y)});
  graphic_list_t hits;
  graphic_manager_t::hit_test_point(hits, p);
  for (graphic_t* g : hits)
    if (hover(g->instance, point.x, point.y, -1)) break;
  return 0;
}

bool viewer_t::hover(odb3::instance_t* instance, double x, double y, int tolerance) {
  try {
    if (!instance) return false;
    const POINT at{saturate_int(x), saturate_int(y)};
    // A fixed text wins over the function in on_hover, which runs only if the text is missing or
    // empty.
    if (instance->has_member("hover") && !instance->get_string("hover").empty()) {
      win::show_hover(hwnd_, at, instance->get_string("hover"), tolerance);
      return true;
    }
    if (instance->has_member("on_hover") && !instance->get_string("on_hover").empty()) {
      fun::event_t event;
      event.context = context();
      event.instance = instance;
      event.window = hwnd_;
      if (detail::set_by_document(instance, "on_hover")) event.origin = fun::origin_t::document;
      event.values[4] = event.values[6] = x;
      event.values[5] = event.values[7] = y;
      fun::execute(instance->get_string("on_hover"), event);
      // The function hands its text back in event.argument. With an empty one nothing is shown,
      // but the graphic still counts as found and the search ends.
      if (!event.argument.empty()) win::show_hover(hwnd_, at, event.argument, tolerance);
      return true;
    }
  } catch (...) {
  }
  return false;
}

// ---- tools ------------------------------------------------------------------------------------

tool_t* viewer_t::find_tool(const std::string& name) const {
  auto at = tools_.find(name);
  return at == tools_.end() ? nullptr : at->second.get();
}

void viewer_t::set_tool(const std::string& name) {
  if (captured_tool_) {
    tool_t* tool = captured_tool_;
    captured_tool_ = nullptr;
    tool->on_mouse_cancel();
    // ReleaseCapture would also end a capture held by another window of this thread, hence the
    // test.
    if (hwnd_ && GetCapture() == hwnd_) ReleaseCapture();
  }
  if (current_tool_) {
    current_tool_->hide_feedback();
    current_tool_->on_leave();
  }
  tool_name_ = name;
  current_tool_ = find_tool(name);
  if (current_tool_) current_tool_->on_enter();
  // An unknown name leaves the viewer without a tool, though tool_name_ keeps the name.
  if (!current_tool_ || !hwnd_) return;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd_, &p);
  RECT c{};
  GetClientRect(hwnd_, &c);
  // A move is made up for the new tool, so its cursor and feedback appear before the mouse moves.
  // The right and bottom edges lie outside the client area.
  if (p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom) {
    unsigned keys = 0;
    if (GetKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
    if (GetKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
    on_mouse_move(keys, geo::api_point_t(p.x, p.y));
  }
}

}  // namespace doc
