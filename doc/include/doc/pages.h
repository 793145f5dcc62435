// Pages: the lists of pages an instance holds, tab visibility, the panes, the remembered tab of
// each pane, showing and hiding, moving, and password locks. A page is a page_base or a
// page_proxy_base instance; its holder is its "parent". Members that a page lacks read as their
// defaults and are never written.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace odb3 {
class instance_t;
}

namespace doc {

// Pages by "index"; the first page entered under an index keeps it.
class page_map_t : public std::map<std::int32_t, odb3::instance_t*> {
public:
  void add(std::int32_t index, odb3::instance_t* page) { try_emplace(index, page); }
};

bool get_bool_member(odb3::instance_t* instance, const std::string& member, bool default_value);
void set_bool_member(odb3::instance_t* instance, const std::string& member, bool value);

// "show_tab" when the instance has it, else "b_tab_visible" of the first root_page_cookie_base
// whose parent it is, else true.
bool is_page_tab_shown(odb3::instance_t* instance);
void set_tab_visible(odb3::instance_t* page, bool value);

// "lower_pane" of a page (false when absent). The viewer forms read their viewer's page.
bool page_in_lower_pane(odb3::instance_t* page);
void set_page_in_lower_pane(odb3::instance_t* page, bool value);

// The remembered tab (page index) of each pane of a holder; 0 when absent.
std::int32_t get_upper_last_child_focus(odb3::instance_t* holder);
std::int32_t get_lower_last_child_focus(odb3::instance_t* holder);
void set_upper_last_child_focus(odb3::instance_t* holder, std::int32_t n);
void set_lower_last_child_focus(odb3::instance_t* holder, std::int32_t n);

// The first page_lock_base whose parent is the page, or null.
odb3::instance_t* find_page_lock(odb3::instance_t* page);
bool is_page_locked(odb3::instance_t* page);
// True without a lock, else the lock's "authenticated".
bool is_page_authenticated(odb3::instance_t* page);
void set_page_authenticated(odb3::instance_t* page, bool value);
// "visible" (true when absent) and unlocked or authenticated.
bool is_page_shown(odb3::instance_t* page);

enum page_mode_t : int { all_pages = 0, upper_pages = 1, lower_pages = 2 };
// Adds the holder's pages (page_base first, then page_proxy_base) to the map: every page in mode
// 0, the shown pages of the upper or lower pane in modes 1 and 2, nothing in any other mode.
// Returns the map's size afterwards; the map is not cleared first.
int collect_pages(odb3::instance_t* holder, page_map_t& map, int mode);
int get_all_pages(odb3::instance_t* holder, page_map_t& map);
int get_upper_pages(odb3::instance_t* holder, page_map_t& map);
int get_lower_pages(odb3::instance_t* holder, page_map_t& map);

// Shows or hides a page in the caller's operation. Showing a locked page that is not shown asks
// for its password first; a cancelled dialog changes nothing.
void set_page_visible(odb3::instance_t* page, bool visible);
// True without a lock; otherwise runs the unlock dialog and answers whether it ended with OK.
bool ask_page_password(odb3::instance_t* page);
// Locking asks for a new password twice and, in the one undoable operation "lock page", creates
// the lock (or reuses the page's), stores the password's hash word and hides the page. Unlocking
// asks for the lock's password and removes the lock in the caller's operation; a cancelled or
// wrong password keeps it. Returns whether anything changed.
bool lock_page(odb3::instance_t* page, bool lock);

// In the operation "reorder pages": the page goes before the target among its siblings (to the end
// without a target) and the siblings are numbered 0, 1, 2, ... Nothing when page equals target.
void move_page_before(odb3::instance_t* page, odb3::instance_t* target);

// The hash word of a page password: ox::password_hash with an empty user name.
std::string page_password_hash(const std::string& password);

}  // namespace doc
