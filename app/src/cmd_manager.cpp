// The command manager: ids, items, accelerators and the cache of built menus.
#include "cmd/manager.h"

#include "cmd/menu.h"
#include "win/factory.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "plat/dialog.h"
#include "plat/menu.h"
#include "plat/window.h"

#include <cstdio>
#include <exception>

namespace cmd {

namespace {

// "duplicate command accelerator [ctl shift S] for menu function [new] with old item [old] why"
std::string conflict_text(std::uint32_t code, const item_t& new_item, const item_t& old_item,
                          const std::string& reason) {
  std::string text = "duplicate command accelerator [";
  if (code & accel_ctrl) text += "ctl ";
  if (code & accel_alt) text += "alt ";
  if (code & accel_shift) text += "shift ";
  const unsigned key = code & 0x7F;
  if (key >= 32) {
    text += static_cast<char>(key);
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%x", key);
    text += hex;
  }
  text += "] for menu function [" + new_item.function + "] with old item [" + old_item.function + "] " + reason +
          "\n";
  return text;
}

// Removes the id when the caller's command has run, also when sending threw.
struct entered_t {
  manager_t& manager;
  int id;
  ~entered_t() { manager.remove(id, false); }
};

HMENU build_menu_of_window(const std::string& path) { return get_manager().get_menu(path, nullptr); }

// Windows of layout files get their "menu_xml" menus from here.
const bool menu_hook_installed = (win::set_menu_hook(&build_menu_of_window), true);

}  // namespace

manager_t::manager_t() = default;

manager_t::~manager_t() {
  for (auto& [id, item] : items_) delete item;
}

void manager_t::insert(int id, item_t* item, std::uint32_t accelerator) {
  if (id == 0) throw ox::exception_t("cmd manager - attempt to insert command with invalid id");
  if (!item) throw ox::exception_t("cmd manager - attempt to insert null command");
  items_[id] = item;
  if (accelerator == 0) return;
  auto bound = accelerators_.find(accelerator);
  if (bound == accelerators_.end()) {
    accelerators_[accelerator] = id;
    return;
  }
  if (bound->second == id) return;
  item_t* old_item = get_item(bound->second);
  if (!old_item) throw ox::exception_t("Null pointer exception - 'cmdToBeExecuted'");
  std::string reason;
  if (items_equal(*old_item, *item, reason)) {
    bound->second = id;  // the same command loaded again takes its key along
    return;
  }
  MessageBoxA(nullptr, conflict_text(accelerator, *item, *old_item, reason).c_str(), "Accelerator Conflict!",
              MB_ICONERROR);
}

int manager_t::next_id() {
  // An id entered by someone else meanwhile (buttons count on their own) is not handed out again.
  while (!free_ids_.empty()) {
    const int id = free_ids_.front();
    free_ids_.pop_front();
    if (!items_.count(id)) return id;
  }
  while (items_.count(next_id_)) ++next_id_;
  if (next_id_ <= max_id) return next_id_++;
  while (!late_ids_.empty()) {
    const int id = late_ids_.front();
    late_ids_.pop_front();
    if (!items_.count(id)) return id;
  }
  return next_id_++;
}

void manager_t::remove(int id, bool delete_item, bool reuse_late) {
  auto it = items_.find(id);
  if (it == items_.end()) return;
  (reuse_late ? late_ids_ : free_ids_).push_back(id);
  if (delete_item) delete it->second;
  items_.erase(it);
  // A reused id must not inherit a key of the command it served before.
  for (auto a = accelerators_.begin(); a != accelerators_.end();) {
    if (a->second == id)
      a = accelerators_.erase(a);
    else
      ++a;
  }
}

item_t* manager_t::get_item(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

int manager_t::find_accelerator(std::uint32_t code) const {
  auto it = accelerators_.find(code);
  return it == accelerators_.end() ? 0 : it->second;
}

void manager_t::send_command(item_t* item, HWND window) {
  const int id = next_id();
  insert(id, item, 0);
  entered_t entered{*this, id};
  SendMessageA(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

HMENU manager_t::get_menu(const std::string& file_name, HMENU menu) {
  auto cached = menus_.find(file_name);
  if (cached != menus_.end() && IsMenu(cached->second)) return cached->second;
  menu_loader_t loader(*this, menu);
  try {
    HMENU built = loader.load(file_name);
    if (built) menus_[file_name] = built;
    return built;
  } catch (const std::exception& e) {
    ox::console << "menu " << file_name << ": " << e.what() << std::endl;
  } catch (...) {
    ox::console << "menu " << file_name << ": unknown exception" << std::endl;
  }
  // A menu this build made itself shows nowhere now; the caller's stays as far as it was filled.
  if (loader.menu() && loader.menu() != menu) DestroyMenu(loader.menu());
  return nullptr;
}

manager_t& get_manager() {
  static auto* manager = new manager_t;  // kept until exit: windows and plug-ins use it to the end
  return *manager;
}

bool items_equal(const item_t& old_item, const item_t& new_item, std::string& reason) {
  if (!old_item.text.empty() && !new_item.text.empty() && old_item.text != new_item.text) {
    reason = "text fields are different";
    return false;
  }
  if (old_item.function != new_item.function) {
    reason = "function fields are different";
    return false;
  }
  if (old_item.args.size() != new_item.args.size()) {
    reason = "args maps not same size";
    return false;
  }
  for (const auto& [key, value] : old_item.args) {
    auto found = new_item.args.find(key);
    if (found == new_item.args.end()) {
      reason = "key was not found in args map";
      return false;
    }
    // The shown text may change (a translated or renamed entry) without making another command.
    if (found->second != value && key != "text") {
      reason = "key values in args map were different";
      return false;
    }
  }
  return true;
}

}  // namespace cmd
