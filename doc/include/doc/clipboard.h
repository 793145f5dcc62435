// Copy, paste and delete of page content. Copied items go to a file in the object database's
// binary store format rather than to the system clipboard; the shared clipboard file lives in the
// user's config folder and every running instance reads and writes it under one named mutex, so a
// copy in one instance can be pasted in another.
#pragma once

#include <functional>
#include <string>

#include "odb3/instance.h"

namespace pref {
class mutex_t;
}

namespace doc {

class graphic_manager_t;
class viewer_t;

// Personality items naming the clipboard file (a bare file name) and its mutex, with defaults.
inline constexpr const char* clipboard_file_item = "clipboard_file";
inline constexpr const char* clipboard_file_default = "kivgui_clipboard";
inline constexpr const char* clipboard_mutex_item = "clipboard_mutex";
inline constexpr const char* clipboard_mutex_default = "kivgui_clipboard_mutex";

// ox::user_config_folder() followed by "clipboard_file". Throws ox::exception_t when the item is
// not a bare file name.
std::string clipboard_file_path();
// The named mutex guarding the clipboard file, opened on first use and kept.
pref::mutex_t& clipboard_mutex();

// Whether some selected item is a top-level item of the manager's page (its "parent" is the page).
// The flag (copy 0, cut 1) does not change the answer.
bool selection_has_page_items(graphic_manager_t* viewer, int flag);

// Writes the selected top-level items with every instance that refers to them, directly or
// through others, to the file; the page is the stored root. Nothing is written when no selected
// item is top-level. The flag is unused. `written`, when given, receives the instances stored
// (none when nothing was written, or when the write failed and threw).
void copy_selection_to_file(const std::string& file, graphic_manager_t* viewer, int flag,
                            odb3::instance_set_t* written = nullptr);
// The same to the clipboard file, holding the clipboard mutex. A wait longer than the preferences'
// lock time-out writes one console line and throws; nothing is written then.
void copy_selection_to_clipboard(graphic_manager_t* viewer, int flag, odb3::instance_set_t* written = nullptr);

// Selection kinds of delete and cut.
enum delete_kind_t : int { delete_objects = 0, delete_objects_cut = 1, delete_wiring = 2 };

// Whether delete_selection of that kind has something to do.
bool selection_has_items(graphic_manager_t* viewer, int kind);
// Kinds 0 and 1 remove the movable selected objects. Kind 2 removes wiring: the selected
// segments; else the wires at the selected waypoints, which are removed and their remaining ends
// joined; else the wires at the selected end points; else the wires at the selected objects and
// everything below them. Runs inside the caller's operation.
void delete_selection(graphic_manager_t* viewer, int kind);
// Removes every instance of the list whose "flags" text holds "move" or "size"; true when any was.
bool remove_movable(const odb3::instance_list_t& instances);

// Restores the file into the viewer's page in one operation "paste": the group of top-level items
// lands with its top-left corner at the caret (0,0 without one), values the compiler assigned are
// cleared, the caret moves down by the group's height and the pasted items become the selection.
// A file that cannot be read, or that holds items of a class the document does not know, throws
// and changes nothing.
void paste_from_file(const std::string& file, viewer_t* viewer);
// The same, with adjust (when given) run on every restored instance before anything enters the
// document, as one operation of the given label.
void paste_from_file(const std::string& file, viewer_t* viewer, const std::function<void(odb3::instance_t*)>& adjust,
                     const char* label = "paste");
// The same from the clipboard file, holding the clipboard mutex (time-out as for the copy).
void paste_from_clipboard(viewer_t* viewer);

}  // namespace doc
