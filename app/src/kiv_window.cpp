// The window object of the plug-in contract and its argument text.
#include "kiv/application.h"

#include "cmd/manager.h"
#include "fun/interfaces.h"
#include "win/idle.h"
#include "win/window.h"

#include <mutex>
#include <vector>

namespace kiv {

cmd::args_t parse_arguments(const std::string& text) {
  cmd::args_t args;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
    const std::string part = text.substr(start, end - start);
    const std::size_t colon = part.find(':');
    if (colon == std::string::npos) continue;
    args[part.substr(0, colon)] = part.substr(colon + 1);
  }
  return args;
}

namespace {

// Commands of window objects released off the GUI thread, removed by the GUI thread.
std::mutex pending_mutex;
std::vector<std::int32_t> pending;

class pending_removal_t : public win::idle_action_t {
public:
  void on_idle() override { run_pending_removals(); }
};

// Ids a plug-in freed go to the back of the manager's reuse order, so that a late post from one
// of its threads finds no command rather than another command under the same id.
void remove_from_manager(std::int32_t id) { cmd::get_manager().remove(id, true, true); }

}  // namespace

int run_pending_removals() {
  std::vector<std::int32_t> ids;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    ids.swap(pending);
  }
  for (std::int32_t id : ids) remove_from_manager(id);
  return static_cast<int>(ids.size());
}

window_t::window_t(HWND window) : gui_thread_(std::this_thread::get_id()) {
  hwnd = window;
  // Made on the GUI thread with the first window object; kept to the end, like the idle set.
  static pending_removal_t* idle = new pending_removal_t;
  (void)idle;
}

window_t::~window_t() {
  if (added_.empty()) return;
  if (std::this_thread::get_id() == gui_thread_) {
    for (std::int32_t id : added_) remove_from_manager(id);
    return;
  }
  std::lock_guard<std::mutex> lock(pending_mutex);
  pending.insert(pending.end(), added_.begin(), added_.end());
}

void window_t::release() {
  if (--count_ <= 0) delete this;
}

void window_t::configure(const std::string& text) {
  if (win::window_t* window = win::find_window_by_handle(hwnd)) window->handle_string(text);
}

void window_t::execute_command(const std::string& label, const std::string& command, const std::string& args) {
  cmd::item_t item(label, command, parse_arguments(args));
  cmd::get_manager().send_command(&item, hwnd);
}

std::int32_t window_t::add_command(const std::string& label, const std::string& command, const std::string& args) {
  cmd::manager_t& manager = cmd::get_manager();
  const int id = manager.next_id();
  manager.insert(id, new cmd::item_t(label, command, parse_arguments(args)), 0);
  added_.insert(id);
  return id;
}

int window_t::remove_command(std::int32_t id) {
  remove_from_manager(id);
  return static_cast<int>(added_.erase(id));
}

LRESULT window_t::send_command(std::int32_t id) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0,
                             SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 0, &result);
}

BOOL window_t::post_command(std::int32_t id) { return PostMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }

}  // namespace kiv
