// Script commands on a viewer, with or without a progress window, and the incremental-compile
// toggle.
#include "doc/command_script.h"

#include <exception>
#include <optional>

#include "app/settings.h"
#include "cmd/item.h"
#include "doc/tool_hottrack.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "ox/console.h"
#include "ox/files.h"
#include "ox/progress_window.h"
#include "tmr/timer.h"

namespace doc {

namespace {

const char* const incremental_compile_key = "incremental_compile_enabled";

// Only the exact text "true" counts as on. A key that was never stored reads as "false", so the
// setting is off until the toggle first writes it.
bool incremental_compile_enabled() { return app::preferences.items().get(incremental_compile_key, "false") == "true"; }

// The clip the progress window animates: a bare file name in the program's "avi" folder. Anything
// else would reach outside it, so it shows no animation.
std::string animation_path(const std::string& clip) {
  if (clip.empty()) return {};
  if (!fun::is_bare_file_name(clip)) {
    ox::console << "progress_avi refused, not a bare file name: " << clip << std::endl;
    return {};
  }
  // The clip has passed the bare-name check by now, so joining it to the folder cannot lead into
  // another one.
  return ox::module_folder() + "/avi/" + clip;
}

// The event outlives the progress window and holds a plain pointer to this local, so both ways out
// clear the pointer before the local is destroyed. A failure is rethrown after the window has
// closed, and the caller then logs it and abandons the operation.
void run_with_progress(const cmd::item_t& item, const std::string& reference, fun::event_t& event) {
  ox::progress_t progress(item.text, true);
  progress.set_text(item.get_arg("progress_text", ""));
  progress.set_animation(animation_path(item.get_arg("progress_avi", "")));
  progress.enable_cancel(item.get_arg("progress_cancel", "") == "true");
  event.progress = &progress;
  try {
    fun::execute(reference, event);
  } catch (...) {
    event.progress = nullptr;
    progress.close_and_wait();
    throw;
  }
  event.progress = nullptr;
  progress.close_and_wait();
}

}  // namespace

// The viewer must not be null. The caret position is stored twice: values 4 and 5 keep the start,
// 6 and 7 are the function's to change. With the caret at (10, 20) the four hold 10, 20, 10, 20; a
// function that writes 30 into values[6] makes command_script_t::execute move the caret to (30,
// 20).
void build_command_event(fun::event_t& event, const cmd::item_t& item, viewer_t* viewer, odb3::instance_t* instance) {
  event.argument = item.get_arg("argument", "");
  event.environment = item.args;
  event.context = viewer->context();
  event.page = viewer->root();
  event.window = viewer->hwnd();
  event.viewer = viewer;
  event.instance = instance;
  if (viewer->caret) {
    const pointd_t at = viewer->caret->get_position();
    event.values[4] = event.values[6] = at.x;
    event.values[5] = event.values[7] = at.y;
  }
}

void init_driven_update(cmd::item_t& item, viewer_t* viewer) {
  const std::string init = item.get_arg("init", "");
  if (init.empty()) {
    item.enable(true);
    item.check(false);
    return;
  }
  try {
    fun::event_t event;
    build_command_event(event, item, viewer, nullptr);
    // The item is touched only after the function has returned, so a throw cannot leave it half
    // updated.
    fun::execute(init, event);
    item.enable(event.enabled);
    item.check(event.checked);
    item.set_text(event.text);
  } catch (...) {
    // the item keeps its state
  }
}

void command_script_t::update(cmd::item_t& item, viewer_t* viewer) { init_driven_update(item, viewer); }

bool command_script_t::execute(cmd::item_t& item, viewer_t* viewer) {
  // Declared first and so destroyed last: it is still held while the operation is committed or
  // aborted.
  const tmr::suspend_t suspended;
  const std::string reference = item.get_arg("execute", "");
  // Opened outside the try, so a failure to open is not answered with an abort. Once it is open, a
  // throw from the function, the caret move or the commit leads to the abort at the end.
  viewer->begin_operation(item.text);
  try {
    fun::event_t event;
    build_command_event(event, item, viewer, popup_instance);
    if (with_progress)
      run_with_progress(item, reference, event);
    else
      fun::execute(reference, event);
    // a function moves the caret by writing the new position into doubles 7 and 8
    if (viewer->caret && (event.values[6] != event.values[4] || event.values[7] != event.values[5]))
      viewer->caret->set_position(event.values[6], event.values[7]);
    viewer->commit_operation();
    return true;
  } catch (const std::exception& e) {
    ox::console << "exception in plugin : " << reference << " : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "exception in plugin : " << reference << " : UNKNOWN" << std::endl;
  }
  // Reached only through the handlers, since success has returned above. The command still reports
  // true, because the failure has been logged.
  viewer->abort_operation();
  return true;
}

void toggle_incremental_compile_enable_t::update(cmd::item_t& item, viewer_t*) {
  item.enable(true);
  item.check(incremental_compile_enabled());
}

bool toggle_incremental_compile_enable_t::execute(cmd::item_t& item, viewer_t*) {
  const bool on = !incremental_compile_enabled();
  app::preferences.items().set(incremental_compile_key, on ? "true" : "false");
  item.check(on);
  return true;
}

}  // namespace doc
