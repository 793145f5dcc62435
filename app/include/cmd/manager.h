// The command manager: every command of the running application (menu entries, hidden commands,
// menu regions, buttons) entered under the command id that WM_COMMAND reports, the accelerator
// table and the menus built from menu files. GUI thread only; not locked.
#pragma once

#include "cmd/item.h"

#include "plat/types.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace cmd {

class manager_t {
public:
  static constexpr int first_id = 1000;
  // WM_COMMAND carries 16 bits of id.
  static constexpr int max_id = 0xFFFF;

  manager_t();
  ~manager_t();  // deletes every item it holds
  manager_t(const manager_t&) = delete;
  manager_t& operator=(const manager_t&) = delete;

  // Enters the item (the manager owns it from here; an item entered under the id before is
  // replaced, not deleted) and binds the accelerator code to the id. A code that another command
  // holds stays with that command unless the two items are equal (items_equal); when they are
  // not, the user is told in an "Accelerator Conflict!" box. Throws for id 0 and a null item.
  void insert(int id, item_t* item, std::uint32_t accelerator);
  // The oldest freed id, else a never-used one up to max_id, else the oldest id freed for late
  // reuse, else a never-used one.
  int next_id();
  // Takes the id out (nothing when it is not entered): its accelerators go, the item is deleted
  // when asked, and the id is free for reuse; late reuse (ids that a plug-in thread may still post)
  // only once no other id is left.
  void remove(int id, bool delete_item, bool reuse_late = false);
  item_t* get_item(int id) const;
  // The command id bound to the code, or 0.
  int find_accelerator(std::uint32_t code) const;
  // Runs the item at once: enters it under a fresh id, sends WM_COMMAND with that id to the
  // window and takes it out again. The caller keeps the item.
  void send_command(item_t* item, HWND window);
  // The menu built from the file (a full path). A menu built before is returned while it is
  // still a menu; else the file is built into `menu` (when not null, top-level entries are added
  // to it) or a new menu. Null, with a console line, when the file cannot be built.
  HMENU get_menu(const std::string& file_name, HMENU menu);

private:
  int next_id_ = first_id;
  std::map<int, item_t*> items_;
  std::map<std::uint32_t, int> accelerators_;
  std::deque<int> free_ids_;
  std::deque<int> late_ids_;
  std::map<std::string, HMENU> menus_;
};

// The process-wide manager, created on first use and kept for the whole run.
manager_t& get_manager();

// Whether a command loaded again is the same command: the texts (when both have one), the
// functions and the arguments agree; a differing "text" argument does not count. When not,
// `reason` says what differs.
bool items_equal(const item_t& old_item, const item_t& new_item, std::string& reason);

}  // namespace cmd
