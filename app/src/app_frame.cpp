// The main frame and the factory class "app::frame_t".
#include "app/frame.h"

#include "app/document.h"
#include "app/settings.h"
#include "cmd/command.h"
#include "cmd/manager.h"
#include "fun/manager.h"
#include "win/factory.h"

#include "doc/viewer.h"

#include "ox/console.h"
#include "plat/cursor.h"
#include "plat/wnd_system.h"

namespace app {

namespace {

// Shows the wait cursor while it lives.
class wait_cursor_t {
public:
  // SetCursor() returns the cursor it replaces, so this one call shows the wait cursor and records
  // what the destructor must put back.
  wait_cursor_t() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~wait_cursor_t() { SetCursor(previous_); }
  // A copy would restore the old cursor a second time, and too early.
  wait_cursor_t(const wait_cursor_t&) = delete;
  wait_cursor_t& operator=(const wait_cursor_t&) = delete;

private:
  HCURSOR previous_;
};

// Looks up in two steps: the id gives the item, and the item's function name gives the command
// object. The item is set even when the result is null, because an item may name a function that
// is not in the registry. The registry keeps ownership of the returned command.
cmd::command_t<HWND>* find_command(int id, cmd::item_t*& item) {
  item = cmd::get_manager().get_item(id);
  if (!item) return nullptr;
  auto& registry = get_command_registry();
  const auto found = registry.find(item->function);
  return found == registry.end() ? nullptr : found->second.get();
}

// Returning TRUE keeps EnumChildWindows() going; FALSE would end it after the first child.
BOOL update_child(HWND hwnd, LPARAM) {
  UpdateWindow(hwnd);
  return TRUE;
}

}  // namespace

app_frame_t::app_frame_t(const std::string& title, const std::string& placement_section)
    : command_window_t(true), title_(title), placement_section_(placement_section) {}

const char* app_frame_t::get_class_name() const { return "oxw::app_frame"; }

// The three messages handled here do not reach the base class. For WM_CLOSE this matters, since
// default handling would destroy the window without asking.
LRESULT app_frame_t::dispatch(win::message_t& message) {
  switch (message.message) {
    case WM_CLOSE:
      return close_request();
    case repaint_message:
      return repaint_all();
    case command_line_message:
      return process_command_line();
    default:
      return command_window_t::dispatch(message);
  }
}

LRESULT app_frame_t::on_create(tagCREATESTRUCTA* create) {
  const LRESULT result = command_window_t::on_create(create);
  // process_command_line() hands this window to open_document(), so it is set as soon as the frame
  // exists. The repaint is posted, not sent, so it is handled only once messages are being
  // fetched, after creation.
  main_frame_window = hwnd_;
  PostMessageA(hwnd_, repaint_message, 0, 0);
  // The window's present rectangle supplies a default for each edge that has no stored value.
  // Edges are stored, not sizes, so left 100 and right 900 give a width of 800 below.
  const RECT r = get_window_rect();
  const auto& section = preferences.section(placement_section_);
  const int left = section.get_int("left", r.left);
  const int top = section.get_int("top", r.top);
  const int right = section.get_int("right", r.right);
  const int bottom = section.get_int("bottom", r.bottom);
  // Saved on another screen maybe: kept on this one.
  const RECT place = stored_place_on_screen(RECT{left, top, right, bottom}, r);
  SetWindowPos(hwnd_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOZORDER);
  ShowWindow(hwnd_, SW_SHOW);
  return result;
}

// Reads the placement while the window still exists. rcNormalPosition is the restored rectangle
// even when the frame is maximized or minimized. The values only go into the preferences in memory
// here; stop() saves them later.
LRESULT app_frame_t::on_destroy() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(hwnd_, &placement)) {
    auto& section = preferences.section(placement_section_);
    section.set_int("left", placement.rcNormalPosition.left);
    section.set_int("top", placement.rcNormalPosition.top);
    section.set_int("right", placement.rcNormalPosition.right);
    section.set_int("bottom", placement.rcNormalPosition.bottom);
  }
  // Another frame may have become the main one since, and its handle must stay.
  if (main_frame_window == hwnd_) main_frame_window = nullptr;
  return command_window_t::on_destroy();
}

// The window goes only if the "can_close_functions" list agrees. The message counts as handled
// either way, so a refusal simply leaves the frame open.
LRESULT app_frame_t::close_request() {
  if (fun::run_function_list("can_close_functions", {}, false)) DestroyWindow(hwnd_);
  return 0;
}

// UpdateWindow() paints pending areas at once instead of waiting for the queue to run empty. The
// frame comes first, then its descendants at every depth.
LRESULT app_frame_t::repaint_all() {
  wait_cursor_t wait;
  UpdateWindow(hwnd_);
  EnumChildWindows(hwnd_, &update_child, 0);
  return 0;
}

LRESULT app_frame_t::process_command_line() {
  wait_cursor_t wait;
  // The "app::" is needed: the bare name would find this member function and recurse without end.
  app::process_command_line();
  return 0;
}

LRESULT app_frame_t::on_activate_app(bool active, unsigned long thread_id) {
  if (active) {
    for (doc::viewer_t* viewer : doc::all_viewers()) viewer->cancel_tool();
  }
  return command_window_t::on_activate_app(active, thread_id);
}

// Passes the focus on to the active viewer, but only if its window still exists, has this frame as
// its top-level window and is visible. Otherwise the base class decides.
LRESULT app_frame_t::on_set_focus() {
  if (const doc::viewer_t* viewer = doc::active_viewer(); viewer && IsWindow(viewer->hwnd()) &&
                                                          GetAncestor(viewer->hwnd(), GA_ROOT) == hwnd_ &&
                                                          IsWindowVisible(viewer->hwnd())) {
    SetFocus(viewer->hwnd());
    return 0;
  }
  return command_window_t::on_set_focus();
}

LRESULT app_frame_t::on_execute(wmr::execute_spec_t* request) {
  if (!request) return 0;
  // The item lives on the stack for this call only, so nothing may keep the address passed to
  // send_command().
  cmd::item_t item(request->text, request->function, request->args);
  cmd::get_manager().send_command(&item, hwnd_);
  return 0;
}

// A standard exception from the reload is logged here, so it does not travel out through the
// window procedure.
LRESULT app_frame_t::on_prefs_changed() {
  try {
    preferences.reload();
  } catch (const std::exception& e) {
    ox::console << "preferences not reloaded: " << e.what() << std::endl;
  }
  return 0;
}

bool app_frame_t::has_command(int id) {
  cmd::item_t* item = nullptr;
  return find_command(id, item) != nullptr;
}

// An id without an item or a registered command is passed over silently. The item goes along with
// the call because several items may name the same function and so share one command object.
void app_frame_t::update_command(int id, HMENU, int) {
  cmd::item_t* item = nullptr;
  if (cmd::command_t<HWND>* command = find_command(id, item)) command->update(*item, hwnd_);
}

void app_frame_t::execute_command(int id) {
  cmd::item_t* item = nullptr;
  if (cmd::command_t<HWND>* command = find_command(id, item)) command->execute(*item, hwnd_);
}

namespace {

// A missing attribute becomes an empty string. The "id" attribute ends up as the preferences
// section for the frame's position, so two frames with the same id share one stored place.
win::window_t* create_app_frame(win::window_spec_t* request) {
  request->style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const auto attribute = [&](const char* name) {
    const auto found = request->attributes.find(name);
    return found == request->attributes.end() ? std::string() : found->second;
  };
  return new app_frame_t(attribute("title"), attribute("id"));
}

}  // namespace

// Called by the initializer below and again by start(); the flag turns the second call into
// nothing.
void register_app_frame() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  static const win::factory_registrar_t registrar("app::frame_t", &create_app_frame);
}

namespace {
// The comma expression registers the class as a side effect of initializing the constant.
const bool frame_registered = (register_app_frame(), true);
}

}  // namespace app
