// The name tables the program fills before its first window, in a program linked as Varnu is:
// every tool prototype with its class, filter and flag, every document command, the application
// commands and events of the editor, the shared name constants. Rows whose class has not been
// built yet are listed on the console and left out of the checks; the counts of the whole tables
// are checked once every row is present.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "cmd/command.h"
#include "doc/command_align.h"
#include "doc/command_layer.h"
#include "doc/command_page.h"
#include "doc/command_view.h"
#include "doc/command_wiring.h"
#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "doc/tool_caret.h"
#include "doc/tool_move.h"
#include "doc/tool_names.h"
#include "doc/tool_traverse.h"
#include "event_ns/registry.h"
#include "plat/testkit.h"

namespace {

// Names the real class of an object held through a base reference. For a polymorphic type, typeid
// looks at the object itself, so a doc::tool_t pointer that leads to a doc::tool_pan_t gives
// "doc::tool_pan_t". For a type without virtual functions it would give just the declared type.
template <class T>
std::string class_of(const T& object) {
  int status = 0;
  // With a null buffer, __cxa_demangle allocates its result with malloc, so the deleter has to be
  // std::free and not delete.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status),
                                              std::free);
  // If demangling fails, the raw type name is returned, so the comparison fails with a readable
  // message and no null pointer becomes a string. Either way the text is copied into the returned
  // string before the buffer is freed.
  return status == 0 && name ? name.get() : typeid(object).name();
}

// A flag check runs on the registered object; it needs the class's header, so only classes
// already built have one.
template <class C>
std::function<bool(const void*)> flags(std::function<bool(const C&)> check) {
  // Wraps a typed check so that rows about different classes fit in one table. A cast from void*
  // adjusts no address, so C must be the class named in the row, and the base pointer the registry
  // hands out must have the same address as the C object.
  return [check](const void* object) { return check(*static_cast<const C*>(object)); };
}

// One expected registry entry. It is filled by position, and fields left off the end stay null, so
// a row with a check but no filter has to write nullptr in the third place.
struct row_t {
  // The key looked up in the registry. The pointer is kept, not the text, so it must outlive the
  // table; the rows use string literals.
  const char* name;
  // Compared as text with the demangled name, so it has to be fully qualified, as in
  // "doc::tool_pan_t".
  const char* class_name;
  const char* filter = nullptr;  // tools: the class of on_filter_get()
  // Tells apart entries that share one class, such as "caret" and "stealth_caret". When it is
  // empty, the class alone is compared.
  std::function<bool(const void*)> check = nullptr;
};

// Must agree with the tool factory in both directions: a tool added or removed there needs its row
// changed here, and the two counts of 24 in the tool test changed with it.
const std::vector<row_t>& tool_rows() {
  using namespace doc;
  // Built on the first call and kept until the program ends, so the reference stays valid and the
  // later calls in the same test reuse the same rows.
  static const std::vector<row_t> rows = {
      {"caret", "doc::tool_caret_t", nullptr, flags<tool_caret_t>([](auto& t) { return t.stealth == 0; })},
      {"stealth_caret", "doc::tool_caret_t", nullptr, flags<tool_caret_t>([](auto& t) { return t.stealth != 0; })},
      {"charged_cursor", "doc::tool_charged_cursor_t"},
      {"composite", "doc::composite_tool_t"},
      {"external_string_editor", "doc::tool_external_string_editor_t"},
      {"gesture", "doc::tool_gesture_t"},
      {"gesture_typing", "doc::tool_gesture_typing_t", "doc::tool_gesture_typing_t::can_type_t"},
      {"hottrack_select", "doc::tool_hottrack_select_t"},
      {"menu", "doc::tool_menu_t"},
      {"move", "doc::tool_move_t", nullptr, flags<tool_move_t>([](auto& t) { return !t.ignores_mouse_events; })},
      {"move_ignoring_mouse_events", "doc::tool_move_t", nullptr,
       flags<tool_move_t>([](auto& t) { return t.ignores_mouse_events; })},
      {"paint", "doc::tool_paint_t"},
      {"pan", "doc::tool_pan_t"},
      {"middle_pan", "doc::tool_pan_middle_t"},
      {"polygon", "doc::tool_polygon_t"},
      {"select", "doc::tool_select_t"},
      {"size", "doc::tool_size_t"},
      {"sympoint", "doc::tool_symbolpoint_t", "doc::tool_symbolpoint_t::is_symbolpoint_t"},
      {"traverse", "doc::tool_traverse_t", "doc::tool_traverse_t::is_parent_graphic_filter_t",
       flags<tool_traverse_t>([](auto& t) { return t.gesture == 0; })},
      {"traverse_gesture", "doc::tool_traverse_t", "doc::tool_traverse_t::is_parent_graphic_filter_t",
       flags<tool_traverse_t>([](auto& t) { return t.gesture != 0; })},
      {"typing", "doc::tool_typing_t", "doc::tool_typing_t::can_type_t"},
      {"waypoint", "doc::tool_waypoint_t"},
      {"wire", "doc::tool_wire_t"},
      {"zoom", "doc::tool_zoom_t"},
  };
  return rows;
}

// Builds the check for a layer command. The values are captured by copy because the check outlives
// this call inside the static table. "toggle_layer_by_name" uses layer(0, 2), so its object must
// hold selector 0 and action 2; "show_layer_by_index" uses layer(1, 0).
std::function<bool(const void*)> layer(std::int32_t selector, std::int32_t action) {
  return flags<doc::command_layer_t>(
      [=](const doc::command_layer_t& c) { return c.selector == selector && c.action == action; });
}

// Builds the check for the eight align and pack commands, which share one class. The rows number
// the sides left 0, top 1, right 2 and bottom 3, so "pack_right" expects pack true and side 2,
// while "align_right" expects the same side with pack false.
std::function<bool(const void*)> align(bool pack, std::int32_t side) {
  return flags<doc::command_align_t>([=](const doc::command_align_t& c) { return c.pack == pack && c.side == side; });
}

// Holds the whole document command map, 82 names. The order of the rows does not matter, since
// both directions of the comparison look names up, but a name entered twice would lower the count
// of distinct names and fail the test.
const std::vector<row_t>& document_rows() {
  using namespace doc;
  static const std::vector<row_t> rows = {
      // the commands whose classes the tools provide
      {"charged_cursor", "doc::command_charged_cursor_t"},
      {"charged_cursor_again", "doc::command_charged_cursor_again_t"},
      {"control_copy", "doc::command_control_copy_t"},
      {"control_paste", "doc::command_control_paste_t"},
      {"paint_copy", "doc::command_paint_copy_t"},
      {"polyganizer", "doc::command_polyganizer_t"},
      {"add_clones", "doc::command_add_clones_t"},
      {"align_left", "doc::command_align_t", nullptr, align(false, 0)},
      {"align_top", "doc::command_align_t", nullptr, align(false, 1)},
      {"align_right", "doc::command_align_t", nullptr, align(false, 2)},
      {"align_bottom", "doc::command_align_t", nullptr, align(false, 3)},
      {"pack_left", "doc::command_align_t", nullptr, align(true, 0)},
      {"pack_top", "doc::command_align_t", nullptr, align(true, 1)},
      {"pack_right", "doc::command_align_t", nullptr, align(true, 2)},
      {"pack_bottom", "doc::command_align_t", nullptr, align(true, 3)},
      {"arrange", "doc::command_arrange_t"},
      // groups, layers and locks
      {"group", "doc::command_group_t"},
      {"ungroup", "doc::command_ungroup_t"},
      {"layer_region", "doc::command_layer_region_t"},
      {"toggle_layer_by_index", "doc::command_layer_t", nullptr, layer(1, 2)},
      {"show_layer_by_index", "doc::command_layer_t", nullptr, layer(1, 0)},
      {"hide_layer_by_index", "doc::command_layer_t", nullptr, layer(1, 1)},
      {"toggle_layer_by_name", "doc::command_layer_t", nullptr, layer(0, 2)},
      {"show_layer_by_name", "doc::command_layer_t", nullptr, layer(0, 0)},
      {"hide_layer_by_name", "doc::command_layer_t", nullptr, layer(0, 1)},
      {"layers_all", "doc::command_layer_t", nullptr, layer(2, 0)},
      {"layers_multiple", "doc::command_layer_t", nullptr, layer(3, 0)},
      {"lock", "doc::command_lock_t"},
      {"unlock_all", "doc::command_unlock_all_t"},
      // pages
      {"insert_page", "doc::command_insert_page_t"},
      {"append_page", "doc::command_append_page_t"},
      {"remove_page", "doc::command_remove_page_t"},
      {"lock_toggle_page", "doc::command_page_toggle_lock_t"},
      {"unlock_page", "doc::command_unlock_page_t"},
      {"locked_page_region", "doc::command_locked_page_list_t"},
      {"show_page", "doc::command_page_show_t"},
      {"hide_page", "doc::command_page_hide_t"},
      {"hidden_page_region", "doc::command_hidden_page_list_t"},
      {"tab_vis", "doc::command_tab_vis_t"},
      {"move_page", "doc::command_page_move_t"},
      {"next_page", "doc::command_page_next_t", nullptr,
       flags<command_page_next_t>([](auto& c) { return c.step == 1; })},
      {"prev_page", "doc::command_page_next_t", nullptr,
       flags<command_page_next_t>([](auto& c) { return c.step == -1; })},
      // paste, print and windows
      {"paste", "doc::command_paste_t"},
      {"paste_from_file", "doc::command_paste_from_file_t"},
      {"file_print", "doc::command_print_t"},
      {"window_properties", "doc::command_window_properties_t"},
      // property sheets and scripts
      {"property_sheet", "doc::command_property_sheet_t"},
      {"script", "doc::command_script_t"},
      {"script_with_progress", "doc::command_script_t"},
      {"incremental_compile", "doc::toggle_incremental_compile_enable_t"},
      // selection, symbolpoints and descent
      {"select_all", "doc::command_select_all_t"},
      {"select_clear", "doc::command_select_clear_t"},
      {"symbolpoint", "doc::command_symbolpoint_t", nullptr,
       flags<command_symbolpoint_t>([](auto& c) { return !c.multiple; })},
      {"multi_symbolpoint", "doc::command_symbolpoint_t", nullptr,
       flags<command_symbolpoint_t>([](auto& c) { return c.multiple; })},
      {"descend", "doc::command_descend_t"},
      // wiring, z-order and zoom
      {"validate_wiring", "doc::command_validate_wiring_t"},
      {"insert_waypoint", "doc::command_waypoint_t"},
      {"z_order_front", "doc::command_z_order_t", nullptr,
       flags<command_z_order_t>([](auto& c) { return c.direction == 0; })},
      {"z_order_back", "doc::command_z_order_t", nullptr,
       flags<command_z_order_t>([](auto& c) { return c.direction == 1; })},
      {"zoom_absolute", "doc::command_zoom_t", nullptr, flags<command_zoom_t>([](auto& c) { return c.mode == 1; })},
      {"zoom_relative", "doc::command_zoom_t", nullptr, flags<command_zoom_t>([](auto& c) { return c.mode == 0; })},
      {"zoom_all", "doc::command_zoom_t", nullptr, flags<command_zoom_t>([](auto& c) { return c.mode == 2; })},
      // numbering, caret, user devices, copies, deletion, direction, inspection
      {"auto_number", "doc::command_autonumber_t"},
      {"set_caret", "doc::command_caret_t"},
      {"consolidate_user_device", "doc::command_consolidate_user_device_t"},
      {"drop_user_device", "doc::command_drop_user_device_t"},
      {"copy", "doc::command_copy_t"},
      {"copy_text", "doc::command_copy_text_t"},
      {"copy_to_file", "doc::command_copy_to_file_t"},
      {"copy_wmf", "doc::command_copy_wmf_t"},
      {"cut", "doc::command_cut_t"},
      {"delete", "doc::command_delete_t"},
      {"delete_alt", "doc::command_delete_alt_t"},
      {"change_direction", "doc::command_direction_t"},
      {"DEBUG_odb3_show_all", "doc::command_DEBUG_odb3_show_all"},
      {"DEBUG_odb3_show_selected", "doc::command_DEBUG_odb3_show_selected"},
      {"DEBUG_show_environment", "doc::DEBUG_show_environment"},
      {"DEBUG_show_preferences", "doc::DEBUG_show_preferences"},
      {"DEBUG_show_personality", "doc::DEBUG_show_personality"},
      {"DEBUG_show_dgml", "doc::DEBUG_show_dgml"},
      {"DEBUG_auto_doc", "doc::DEBUG_auto_doc"},
      {"DEBUG_clone_selected_items", "doc::DEBUG_clone_selected_items"},
  };
  return rows;
}

// Checked in one direction only: these names must be in the application registry, but further
// entries there do not fail the test. The classes come from both the app and doc namespaces.
const std::vector<row_t>& application_rows() {
  static const std::vector<row_t> rows = {
      {"app_insert_page", "app::command_insert_page_t"}, {"print_setup", "app::command_print_setup_t"},
      {"refresh", "doc::command_refresh_t"},             {"tool", "doc::command_tool_t"},
      {"undo", "app::command_undo_t"},                   {"redo", "app::command_redo_t"},
      {"flush_undo", "app::command_flush_undo_t"},
  };
  return rows;
}

// Also checked in one direction only. "property_sheet" is a key among the document commands too,
// with a different class there.
const std::vector<row_t>& event_rows() {
  static const std::vector<row_t> rows = {
      {"property_sheet", "doc::event_property_sheet"},
      {"query_current_tool", "event_ns::query_current_tool_t"},
  };
  return rows;
}

// Checks the rows against a registry lookup; a row not registered fails.
template <class Find>
void check(const char* registry, const std::vector<row_t>& rows, Find find) {
  // Absent names are collected and reported after the loop, so one gap does not keep the remaining
  // rows from being compared.
  std::vector<std::string> missing;
  for (const row_t& row : rows) {
    // The lookup returns a pointer to the registry's own base type, or null when the name is
    // absent; auto lets the same loop serve tools, commands and events.
    const auto* object = find(row.name);
    if (!object) {
      missing.push_back(row.name);
      continue;
    }
    // EXPECT, unlike ASSERT, lets the loop go on after a mismatch, so one run shows every wrong
    // row.
    EXPECT_EQ(class_of(*object), row.class_name) << registry << " " << row.name;
    // Calling an empty std::function throws std::bad_function_call, so rows without a check have
    // to be skipped.
    if (row.check) {
      EXPECT_TRUE(row.check(object)) << registry << " " << row.name << ": constructed with other values";
    }
  }
  for (const std::string& name : missing) ADD_FAILURE() << registry << " registry: " << name << " is not registered";
}

// Compares the table and the factory both ways: each row must have a prototype, and each type the
// factory lists must have a row.
TEST(registry_tables, every_tool_prototype_is_registered_with_its_class_filter_and_flag) {
  std::set<std::string> expected;
  for (const row_t& row : tool_rows()) expected.insert(row.name);
  check("tool", tool_rows(), [](const char* name) { return doc::tool_factory::prototype(name); });
  for (const row_t& row : tool_rows()) {
    doc::tool_t* tool = doc::tool_factory::prototype(row.name);
    // A missing prototype was already reported by check above, so it is passed over here and not
    // dereferenced. Rows that name no filter say nothing about the tool's filter.
    if (!tool || !row.filter) continue;
    doc::graphic_filter_abc* filter = tool->on_filter_get();
    // A null filter ends the whole test, because the next line dereferences it; the rows after it
    // and the counts are then not checked.
    ASSERT_TRUE(filter) << row.name;
    EXPECT_EQ(class_of(*filter), row.filter) << row.name;
  }
  // Nothing beyond the table.
  for (const std::string& type : doc::tool_factory::types()) EXPECT_TRUE(expected.count(type)) << type;
  // The set drops repeated names, so 24 here shows that no tool is entered twice in the table. The
  // next line holds the factory to the same number.
  EXPECT_EQ(expected.size(), 24u);
  EXPECT_EQ(doc::tool_factory::types().size(), 24u);
}

TEST(registry_tables, every_document_command_is_registered_with_its_class_and_arguments) {
  std::set<std::string> expected;
  for (const row_t& row : document_rows()) expected.insert(row.name);
  // This counts distinct names: two rows with the same name would leave 81 and fail even if both
  // matched the registry.
  EXPECT_EQ(expected.size(), 82u);
  auto& map = doc::get_command_map();
  // Turns the map's iterator into the pointer or null that check expects. A key whose stored
  // object is null is therefore reported as not registered as well.
  check("document", document_rows(), [&](const char* name) {
    const auto at = map.find(name);
    return at == map.end() ? nullptr : at->second.get();
  });
  // The reverse direction: a command registered without a row is reported by name, which the count
  // below could not do.
  for (const auto& [name, command] : map) EXPECT_TRUE(expected.count(name)) << name << " is not in the table";
  EXPECT_EQ(map.size(), 82u);
}

TEST(registry_tables, application_commands_and_events_of_the_editor) {
  auto& map = app::get_command_registry();
  // The same lookup as for the document commands, on the application's own registry.
  check("application", application_rows(), [&](const char* name) {
    const auto at = map.find(name);
    return at == map.end() ? nullptr : at->second.get();
  });
  check("event", event_rows(), [](const char* name) { return event_ns::get_registry().find(name); });
}

// One name, two registries that never meet.
TEST(registry_tables, a_name_in_two_registries_reaches_each_object) {
  // The factory and the command map both use the key "charged_cursor", yet each must return an
  // object of its own class.
  doc::tool_t* tool = doc::tool_factory::prototype("charged_cursor");
  ASSERT_TRUE(tool);
  EXPECT_EQ(class_of(*tool), "doc::tool_charged_cursor_t");
  // at throws when the key is absent, which the test framework reports as a failure, so no null
  // check is needed first.
  EXPECT_EQ(class_of(*doc::get_command_map().at("charged_cursor")), "doc::command_charged_cursor_t");
  auto& map = doc::get_command_map();
  event_ns::item_abc* event = event_ns::get_registry().find("property_sheet");
  // count asks without inserting, whereas operator[] would add an empty entry to the shared map.
  // Both lookups are settled here because the lines below dereference the results.
  ASSERT_TRUE(map.count("property_sheet") && event);
  EXPECT_EQ(class_of(*event), "doc::event_property_sheet");
  EXPECT_EQ(class_of(*map.at("property_sheet")), "doc::command_property_sheet_t");
}

TEST(registry_tables, shared_names_before_any_window) {
  // Read without choosing a tool first, so this is the name the program starts with.
  EXPECT_EQ(doc::current_tool_name(), "edit");
  EXPECT_EQ(doc::member_ctl_str_next, "ctl_str_next");
  EXPECT_EQ(doc::flag_gesture, "gesture");
  EXPECT_EQ(doc::member_color_rgb, "color_rgb");
  // One comparison covers three constants joined in this order; a change to any of them shows up
  // in the joined text.
  EXPECT_EQ(doc::env_dlg_proc + doc::env_dlg_lparam + doc::env_dlg_tmpl, "dlg_procdlg_lparamdlg_tmpl");
  EXPECT_EQ(doc::direction_compass, "compass");
}

// A cursor name holds no handle until its first use, which loads it; later uses keep that handle.
TEST(registry_tables, a_cursor_name_loads_its_cursor_once) {
  // Declared before the loop so that it lives through every cursor load; a message it passes to
  // the callback becomes a test failure.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  // The list holds pointers, so get works on the shared cursor objects themselves and the handle
  // it stores can be read back from them.
  for (doc::cursor_name_t* cursor : {&doc::cursor_edit, &doc::cursor_edit_move, &doc::cursor_edit_duplicate,
                                     &doc::cursor_polygon, &doc::cursor_polygon_add, &doc::cursor_polygon_del}) {
    // Holds only if nothing earlier in this process has called get on the cursor, because the
    // handle stays in the shared object after the first use.
    EXPECT_EQ(cursor->handle, nullptr) << cursor->name;
    const HCURSOR first = cursor->get();
    EXPECT_NE(first, nullptr) << cursor->name;
    // The first call must store the same handle it returns; the line below then shows that a
    // second call returns it again.
    EXPECT_EQ(cursor->handle, first);
    EXPECT_EQ(cursor->get(), first);
  }
  // Different names must give different handles, which would fail if both fell back to one common
  // cursor.
  EXPECT_NE(doc::cursor_edit.get(), doc::cursor_edit_move.get());
}

}  // namespace
