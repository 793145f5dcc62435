// "split_toggle": collapses and restores the collapsible pane of a named splitter, its item
// reading "Hide <label>" or "Show <label>".
#include "cmd/command.h"
#include "cmd/item.h"
#include "win/factory.h"
#include "win/splitter.h"

namespace app {

class command_split_toggle_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    win::splitter_t* splitter = find(item);
    if (!splitter) return;
    item.enable(true);
    item.set_text((splitter->is_collapsed() ? "Show " : "Hide ") + item.get_arg("label", ""));
  }
  bool execute(cmd::item_t& item, HWND) override {
    if (win::splitter_t* splitter = find(item)) splitter->toggle();
    return true;
  }

private:
  static win::splitter_t* find(const cmd::item_t& item) {
    const HWND hwnd = win::find_window_by_name(item.get_arg("splitter", ""));
    return hwnd ? dynamic_cast<win::splitter_t*>(win::find_window_by_handle(hwnd)) : nullptr;
  }
};

namespace {
const cmd::command_registrar_t<HWND> split_toggle_registrar("split_toggle", new command_split_toggle_t);
}

}  // namespace app
