// The one registration module: every built-in tool prototype and document command enters its
// registry here, during static initialisation.
#include "doc/command_align.h"
#include "doc/command_clipboard.h"
#include "doc/command_debug.h"
#include "doc/command_delete.h"
#include "doc/command_group.h"
#include "doc/command_layer.h"
#include "doc/command_number.h"
#include "doc/command_page.h"
#include "doc/command_print.h"
#include "doc/command_script.h"
#include "doc/command_tool.h"
#include "doc/command_user_device.h"
#include "doc/command_view.h"
#include "doc/command_window.h"
#include "doc/command_wiring.h"
#include "doc/tool_caret.h"
#include "doc/tool_composite.h"
#include "doc/tool_external_editor.h"
#include "doc/tool_gesture.h"
#include "doc/tool_hottrack.h"
#include "doc/tool_move.h"
#include "doc/tool_paint.h"
#include "doc/tool_pan.h"
#include "doc/tool_polygon.h"
#include "doc/tool_select.h"
#include "doc/tool_symbolpoint.h"
#include "doc/tool_traverse.h"
#include "doc/tool_typing.h"
#include "doc/tool_waypoint.h"
#include "doc/tool_wire.h"
#include "doc/tool_zoom.h"

namespace doc {
namespace {

// Fills the program's registries by constructing arrays of registrar objects, each pairing a name
// with a newly created tool, command or event. The constructors do the work as a side effect of
// static initialisation, in the order in which the arrays stand here. No other code can name these
// arrays, since they sit in an unnamed namespace, so the object file has to be linked in by
// itself: a linker may drop an unreferenced member of a static library. Tools are created with a
// null viewer and serve as prototypes, and code elsewhere refers to entries by their strings, as
// the polyganizer command does with "polygon".
const tool_registrar_t tools[] = {
    {"caret", new tool_caret_t(nullptr, false)},
    {"stealth_caret", new tool_caret_t(nullptr, true)},
    {"charged_cursor", new tool_charged_cursor_t(nullptr)},
    {"composite", new composite_tool_t(nullptr)},
    {"external_string_editor", new tool_external_string_editor_t(nullptr)},
    {"gesture", new tool_gesture_t(nullptr)},
    {"gesture_typing", new tool_gesture_typing_t(nullptr)},
    {"hottrack_select", new tool_hottrack_select_t(nullptr)},
    {"menu", new tool_menu_t(nullptr)},
    {"move", new tool_move_t(nullptr, false)},
    {"move_ignoring_mouse_events", new tool_move_t(nullptr, true)},
    {"paint", new tool_paint_t(nullptr)},
    {"pan", new tool_pan_t(nullptr)},
    {"middle_pan", new tool_pan_middle_t(nullptr)},
    {"polygon", new tool_polygon_t(nullptr)},
    {"select", new tool_select_t(nullptr)},
    {"size", new tool_size_t(nullptr)},
    {"sympoint", new tool_symbolpoint_t(nullptr)},
    {"traverse", new tool_traverse_t(nullptr, false)},
    {"traverse_gesture", new tool_traverse_t(nullptr, true)},
    {"typing", new tool_typing_t(nullptr)},
    {"waypoint", new tool_waypoint_t(nullptr)},
    {"wire", new tool_wire_t(nullptr)},
    {"zoom", new tool_zoom_t(nullptr)},
};

// The template argument is what a command acts on, here a viewer, matching the viewer_t* that
// command_polyganizer_t takes in update and execute. The align and pack rows share one class: the
// first argument is false for align and true for pack, and the second names the edge, so
// "pack_top" is (true, top).
const cmd::command_registrar_t<viewer_t*> commands[] = {
    {"charged_cursor", new command_charged_cursor_t},
    {"charged_cursor_again", new command_charged_cursor_again_t},
    {"control_copy", new command_control_copy_t},
    {"control_paste", new command_control_paste_t},
    {"paint_copy", new command_paint_copy_t},
    {"polyganizer", new command_polyganizer_t},
    {"add_clones", new command_add_clones_t},
    {"align_left", new command_align_t(false, command_align_t::left)},
    {"align_top", new command_align_t(false, command_align_t::top)},
    {"align_right", new command_align_t(false, command_align_t::right)},
    {"align_bottom", new command_align_t(false, command_align_t::bottom)},
    {"pack_left", new command_align_t(true, command_align_t::left)},
    {"pack_top", new command_align_t(true, command_align_t::top)},
    {"pack_right", new command_align_t(true, command_align_t::right)},
    {"pack_bottom", new command_align_t(true, command_align_t::bottom)},
    {"arrange", new command_arrange_t},
};

// The layer rows are one class with two settings: how the layers are picked, and what is done to
// them. "show_layer_by_name" is therefore (by_name, show). "layers_all" and "layers_multiple" both
// show and differ only in picking all layers or the listed ones. A new variant needs a row with
// its own pair, not a new class.
const cmd::command_registrar_t<viewer_t*> group_layer_lock_commands[] = {
    {"group", new command_group_t},
    {"ungroup", new command_ungroup_t},
    {"layer_region", new command_layer_region_t},
    {"toggle_layer_by_index", new command_layer_t(command_layer_t::by_index, command_layer_t::toggle)},
    {"show_layer_by_index", new command_layer_t(command_layer_t::by_index, command_layer_t::show)},
    {"hide_layer_by_index", new command_layer_t(command_layer_t::by_index, command_layer_t::hide)},
    {"toggle_layer_by_name", new command_layer_t(command_layer_t::by_name, command_layer_t::toggle)},
    {"show_layer_by_name", new command_layer_t(command_layer_t::by_name, command_layer_t::show)},
    {"hide_layer_by_name", new command_layer_t(command_layer_t::by_name, command_layer_t::hide)},
    {"layers_all", new command_layer_t(command_layer_t::all, command_layer_t::show)},
    {"layers_multiple", new command_layer_t(command_layer_t::listed, command_layer_t::show)},
    {"lock", new command_lock_t},
    {"unlock_all", new command_unlock_all_t},
};

// "next_page" and "prev_page" are the same class with a signed step of +1 or -1. Locking has
// separate rows for toggling and for unlocking, each with a class of its own.
const cmd::command_registrar_t<viewer_t*> page_commands[] = {
    {"insert_page", new command_insert_page_t},
    {"append_page", new command_append_page_t},
    {"remove_page", new command_remove_page_t},
    {"lock_toggle_page", new command_page_toggle_lock_t},
    {"unlock_page", new command_unlock_page_t},
    {"locked_page_region", new command_locked_page_list_t},
    {"show_page", new command_page_show_t},
    {"hide_page", new command_page_hide_t},
    {"hidden_page_region", new command_hidden_page_list_t},
    {"tab_vis", new command_tab_vis_t},
    {"move_page", new command_page_move_t},
    {"next_page", new command_page_next_t(+1)},
    {"prev_page", new command_page_next_t(-1)},
};

// "script" and "script_with_progress" differ only in the flag given to the constructor. The name
// "property_sheet" is used a second time below for an event; that entry goes through another
// registrar type, so renaming one leaves the other as it is.
const cmd::command_registrar_t<viewer_t*> print_script_commands[] = {
    {"file_print", new command_print_t},
    {"property_sheet", new command_property_sheet_t},
    {"script", new command_script_t(false)},
    {"script_with_progress", new command_script_t(true)},
    {"incremental_compile", new toggle_incremental_compile_enable_t},
};

// The zoom rows share a class and choose their mode by constructor argument, as do the two z-order
// rows. Each row still gets its own object, so state kept in one command is not shared with its
// sibling.
const cmd::command_registrar_t<viewer_t*> view_commands[] = {
    {"auto_number", new command_autonumber_t},
    {"set_caret", new command_caret_t},
    {"select_all", new command_select_all_t},
    {"select_clear", new command_select_clear_t},
    {"z_order_front", new command_z_order_t(command_z_order_t::front)},
    {"z_order_back", new command_z_order_t(command_z_order_t::back)},
    {"zoom_relative", new command_zoom_t(command_zoom_t::relative)},
    {"zoom_absolute", new command_zoom_t(command_zoom_t::absolute)},
    {"zoom_all", new command_zoom_t(command_zoom_t::fit_all)},
};

// The flag is what separates "multi_symbolpoint" (true) from "symbolpoint" (false). The "delete"
// and "delete_alt" rows, by contrast, have a class each.
const cmd::command_registrar_t<viewer_t*> wiring_commands[] = {
    {"delete", new command_delete_t},
    {"delete_alt", new command_delete_alt_t},
    {"change_direction", new command_direction_t},
    {"insert_waypoint", new command_waypoint_t},
    {"validate_wiring", new command_validate_wiring_t},
    {"symbolpoint", new command_symbolpoint_t(false)},
    {"multi_symbolpoint", new command_symbolpoint_t(true)},
    {"descend", new command_descend_t},
};

// The new objects are handed straight to the registrars. Nothing in these tables keeps another
// pointer to them or deletes them.
const cmd::command_registrar_t<viewer_t*> clipboard_commands[] = {
    {"copy", new command_copy_t},
    {"copy_text", new command_copy_text_t},
    {"copy_to_file", new command_copy_to_file_t},
    {"copy_wmf", new command_copy_wmf_t},
    {"cut", new command_cut_t},
    {"paste", new command_paste_t},
    {"paste_from_file", new command_paste_from_file_t},
    {"window_properties", new command_window_properties_t},
};

const cmd::command_registrar_t<viewer_t*> user_device_commands[] = {
    {"consolidate_user_device", new command_consolidate_user_device_t},
    {"drop_user_device", new command_drop_user_device_t},
};

// No preprocessor condition surrounds these rows, so the debug commands are registered in every
// build that contains this table.
const cmd::command_registrar_t<viewer_t*> debug_commands[] = {
    {"DEBUG_odb3_show_all", new command_DEBUG_odb3_show_all},
    {"DEBUG_odb3_show_selected", new command_DEBUG_odb3_show_selected},
    {"DEBUG_show_environment", new DEBUG_show_environment},
    {"DEBUG_show_preferences", new DEBUG_show_preferences},
    {"DEBUG_show_personality", new DEBUG_show_personality},
    {"DEBUG_show_dgml", new DEBUG_show_dgml},
    {"DEBUG_auto_doc", new DEBUG_auto_doc},
    {"DEBUG_clone_selected_items", new DEBUG_clone_selected_items},
};

// From here on the commands are registered for a window handle instead of a viewer. That makes a
// different registrar type, so a command written for viewer_t* cannot be moved into these tables
// unchanged.
const cmd::command_registrar_t<HWND> page_application_commands[] = {
    {"app_insert_page", new app::command_insert_page_t},
};

const cmd::command_registrar_t<HWND> window_application_commands[] = {
    {"refresh", new command_refresh_t},
};

const cmd::command_registrar_t<HWND> print_application_commands[] = {
    {"print_setup", new app::command_print_setup_t},
};

// Undo, redo and the flush of the undo list sit at window level beside the "tool" command, so they
// are given an HWND and have to reach any document from there.
const cmd::command_registrar_t<HWND> tool_undo_commands[] = {
    {"tool", new command_tool_t},
    {"undo", new app::command_undo_t},
    {"redo", new app::command_redo_t},
    {"flush_undo", new app::command_flush_undo_t},
};

// Events use a registrar of their own, which takes one name and one object; hence single variables
// here in place of an array.
const event_ns::registrar_t property_sheet_event{"property_sheet", new event_property_sheet};
const event_ns::registrar_t query_current_tool{"query_current_tool", new event_ns::query_current_tool_t};

}  // namespace
}  // namespace doc
