// Script commands: plug-in references run from menus in one undoable operation, with or without
// a progress window, and menu regions filled by a script.
#include "app/commands.h"

#include "app/settings.h"
#include "cmd/command.h"
#include "cmd/menu.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "kiv/application.h"
#include "tmr/timer.h"

#include "odb3/context.h"
#include "ox/console.h"
#include "ox/files.h"
#include "ox/progress_window.h"

namespace app {

namespace {

// The event a script runs with: the item's "argument" and all its arguments, the command's window
// and the document with its root as page.
void prepare(fun::event_t& event, const cmd::item_t& item, HWND window) {
  // A missing argument becomes an empty string, so a script cannot tell the two apart by this
  // field. It can through the environment, which holds the item's arguments as given.
  event.argument = item.get_arg("argument", "");
  event.environment = item.args;
  event.window = window;
  event.context = odb3::get_context();
  event.page = event.context->root;
}

// Serves both script commands; the flag given at registration decides about the progress window.
// The item's "init" reference sets how the item looks, its "execute" reference does the work.
class script_t : public cmd::command_t<HWND> {
public:
  explicit script_t(bool with_progress) : with_progress_(with_progress) {}

  void update(cmd::item_t& item, HWND window) override {
    const std::string init = item.get_arg("init", "");
    if (init.empty()) {
      item.enable(true);
      item.check(false);
      return;
    }
    try {
      fun::event_t event;
      prepare(event, item, window);
      fun::execute(init, event);
      // Reached only when the script returned, so a script that throws halfway changes none of the
      // three.
      item.enable(event.enabled);
      item.check(event.checked);
      item.set_text(event.text);
    } catch (...) {
      // the item keeps its state
    }
  }

  // False when the script failed and its operation was aborted.
  bool execute(cmd::item_t& item, HWND window) override {
    // Lives to the end of the function, so it also covers the commit or the abort.
    const tmr::suspend_t suspended;
    odb3::context_t* context = odb3::get_context();
    const std::string reference = item.get_arg("execute", "");
    // Stands before the try: if it throws, the exception goes to the caller, and no abort is made
    // for an operation that never began.
    context->begin_operation(item.text);
    try {
      fun::event_t event;
      prepare(event, item, window);
      if (with_progress_) {
        std::string animation = item.get_arg("progress_avi", "");
        // Only a given name gets the folder put before it; an empty one must stay empty and not
        // become the path of the folder.
        if (!animation.empty()) animation = ox::module_folder() + "/avi/" + animation;
        ox::progress_t progress(item.text, false);
        progress.set_text(item.get_arg("progress_text", ""));
        progress.set_animation(animation);
        progress.enable_cancel(item.get_arg("progress_cancel", "") == "true");
        // Points to a local object, valid only inside this block. The event is not used after it.
        event.progress = &progress;
        try {
          fun::execute(reference, event);
        } catch (...) {
          // The window is closed on this path too, before the outer handlers log the failure and
          // the operation is aborted.
          progress.close_and_wait();
          throw;
        }
        progress.close_and_wait();
      } else {
        fun::execute(reference, event);
      }
      context->commit_operation();
      return true;
    } catch (const std::exception& e) {
      ox::console << "exception in plugin : " << reference << " : " << e.what() << std::endl;
    } catch (...) {
      ox::console << "exception in plugin : " << reference << " : UNKNOWN" << std::endl;
    }
    // Success has returned above, so only the two handlers lead here. A commit that throws ends
    // here as well.
    context->abort_operation();
    return false;
  }

private:
  bool with_progress_;
};

// Runs the script on each update and reads the menu's entries back from the event's environment,
// where they stand as "region_0", "region_1" and so on. There is no handler here: a script's
// exception goes on to the caller.
class menu_region_script_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override {
    fun::event_t event;
    prepare(event, item, window);
    fun::execute(item.get_arg("execute", ""), event);
    auto* region = dynamic_cast<cmd::menu_region_t*>(&item);
    if (!region) return;
    // Update runs again and again on the same item; without this the entries would pile up.
    region->clear();
    for (int i = 0;; ++i) {
      const auto found = event.environment.find("region_" + std::to_string(i));
      // The first number missing or empty ends the list: with region_0, region_1 and region_3 set,
      // two entries appear.
      if (found == event.environment.end() || found->second.empty()) break;
      const cmd::args_t args = kiv::parse_arguments(found->second);
      const auto label = args.find("label");
      if (label == args.end() || label->second.empty()) {
        ox::console << "missing label from script menu region " << i << std::endl;
        // Skips this entry only; the numbers after it are still read.
        continue;
      }
      // The entry is itself an "app_script" item with the parsed arguments, so its text must carry
      // the "execute" reference that script_t runs.
      region->add_item(label->second, "", "app_script", args);
    }
  }
  bool execute(cmd::item_t&, HWND) override { return true; }
};

const cmd::command_registrar_t<HWND> script_registrar("app_script", new script_t(false));
const cmd::command_registrar_t<HWND> progress_registrar("app_script_with_progress", new script_t(true));
const cmd::command_registrar_t<HWND> region_registrar("menu_region_script", new menu_region_script_t);

}  // namespace

}  // namespace app
