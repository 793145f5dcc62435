// The configuration as shipped, loaded through the real loaders by the real start-up in this
// process: nothing may write a console line, every file, folder, icon, bitmap and plug-in that
// the files name must exist, and every function reference must resolve. The shipped files sit
// beside this program, as they sit beside Varnu.
#include "e2e_support.h"

#include "cmd/button_item.h"
#include "cmd/command.h"
#include "cmd/manager.h"
#include "cmd/menu.h"
#include "doc/connection_domain.h"
#include "doc/tool.h"
#include "event_ns/registry.h"
#include "fun/manager.h"
#include "gdi/hdc.h"
#include "win/factory.h"
#include "win/status_bar.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "plat/menu.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using e2e::element_visit;

const std::string program = ox::module_folder();

bool exists(const std::string& relative) { return fs::exists(program + relative); }

// Every function reference of the shipped files must resolve: application commands by name,
// "@KIV:" to an application or document command, "@DLL:" to a plug-in event or draw function.
void expect_resolves(const std::string& reference, const std::string& where) {
  SCOPED_TRACE(where + ": " + reference);
  std::string file, name;
  switch (fun::manager_t::parse_reference(reference, file, name)) {
    case fun::kind_plugin: {
      EXPECT_TRUE(exists("plugins/" + fs::path(file).replace_extension(".so").string()));
      fun::module_t* module = fun::manager_t::get().module_get(file);
      ASSERT_NE(module, nullptr);
      EXPECT_TRUE(module->event_func_get(name, false) || module->draw_func_get(name, false));
      break;
    }
    case fun::kind_host_command:
      EXPECT_TRUE(app::get_command_registry().count(name) || doc::get_command_map().count(name));
      break;
    case fun::kind_host_event:
      EXPECT_NE(event_ns::get_registry().find(name), nullptr);
      break;
    default:
      ADD_FAILURE() << "not a reference";
  }
}

// A command item's function: a command name, "app_script" with its references, or a reference.
void expect_command(ox::lxml::element_t& e, const std::string& where) {
  const std::string function = e.attribute_value("function", "");
  if (function.empty()) return;
  if (function[0] == '@') return expect_resolves(function, where);
  // Document commands reach the page viewer in the focus chain.
  EXPECT_TRUE(app::get_command_registry().count(function) || doc::get_command_map().count(function))
      << where << ": command " << function;
  // A tool, a window and a splitter that an entry names exist.
  if (function == "tool") {
    EXPECT_TRUE(doc::toolbox().count(e.attribute_value("tool", ""))) << where;
  } else if (function == "window_show") {
    EXPECT_NE(win::find_window_by_name(e.attribute_value("window", "")), nullptr) << where;
  } else if (function == "split_toggle") {
    EXPECT_NE(win::find_window_by_name(e.attribute_value("splitter", "")), nullptr) << where;
  }
  if (function == "app_script" || function == "app_script_with_progress" || function == "script" ||
      function == "menu_region_script") {
    EXPECT_FALSE(e.attribute_value("execute", "").empty()) << where;
    for (const char* key : {"execute", "init"})
      if (const std::string r = e.attribute_value(key, ""); !r.empty()) expect_resolves(r, where);
  }
}

// A file name of the configuration is relative to the program folder and never uses "\".
void expect_file(const std::string& relative, const std::string& where) {
  EXPECT_EQ(relative.find('\\'), std::string::npos) << where << ": " << relative;
  EXPECT_FALSE(fs::path(relative).is_absolute()) << where << ": " << relative;
  EXPECT_TRUE(exists(relative)) << where << ": " << relative << " is missing";
}

// The windows of the layout, the menu bar, the status cells and the tool icon in its cell.
void check_windows() {
    for (const char* name : {"main_frame", "tool_bar_split", "tool_bar", "status_split", "main_container",
                             "status_bar", "page_editor_floater", "page_editor", "property_editor", "panel_viewer",
                             "colors", "layer_editor", "toolbox"})
      EXPECT_NE(win::find_window_by_name(name), nullptr) << name;
    // The menu bar; the Debug menu only when the preference asks for it.
    const HMENU bar = GetMenu(app::main_frame_window);
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> titles;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      char text[64] = {};
      GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      titles.push_back(text);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Tools", "&Page", "&Arrange", "&Layers",
                                                "&Control", "&Window", "&Help"}));
    // Within each pop-up, as it shows, no two entries share a mnemonic: the key would reach one.
    std::function<void(HMENU, const std::string&)> expect_own_keys = [&](HMENU menu, const std::string& where) {
      if (menu != bar) SendMessageA(app::main_frame_window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
      std::map<char, std::string> keys;
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        const std::string label = text;
        if (HMENU sub = GetSubMenu(menu, i)) expect_own_keys(sub, where + "/" + label);
        const std::size_t amp = label.find('&');
        if (amp == std::string::npos || amp + 1 >= label.size()) continue;
        const auto [first, fresh] = keys.emplace(static_cast<char>(std::tolower(label[amp + 1])), label);
        EXPECT_TRUE(fresh) << where << ": \"" << first->second << "\" and \"" << label << "\" share a key";
      }
    };
    expect_own_keys(bar, "menu bar");
    // Every tool of the toolbox window shows its icon.
    int buttons = 0;
    for (HWND b = GetWindow(win::find_window_by_name("toolbox"), GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT), ++buttons) {
      auto* button = dynamic_cast<cmd::button_item_t*>(win::find_window_by_handle(b));
      ASSERT_NE(button, nullptr);
      EXPECT_NE(button->icon(), nullptr) << button->get_arg("tool", "");
    }
    EXPECT_GT(buttons, 10);
    auto* status = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(win::find_window_by_name("status_bar")));
    ASSERT_NE(status, nullptr);
    std::set<std::string> cells;
    for (const auto& cell : status->cells()) cells.insert(cell->name);
    EXPECT_TRUE(cells.count("tool"));
    EXPECT_TRUE(cells.count("x") && cells.count("y"));
    // Choosing a tool shows its icon in the tool cell.
    doc::set_current_tool("caret");
    bool shown = false;
    for (const auto& cell : status->cells())
      if (cell->name == "tool") shown = cell->text == "caret" && cell->icon != nullptr;
    EXPECT_TRUE(shown);
}

void check_schema() {
    odb3::context_t* c = odb3::get_context();
    const struct {
      const char* cls;
      const char* base;  // a document base the class derives from, or empty
      std::vector<const char*> members;
    } rows[] = {
        {"settings", "", {"parent"}},
        {"device_argument", "", {"parent", "ruid", "type", "data_type", "value", "override", "mode", "label"}},
        {"project_version", "", {"parent", "version_string"}},
        {"export_page_cookie", "", {"parent", "group"}},
        {"page", "page_base", {"title", "index", "show_tab", "on_paint"}},
        {"device_page_base", "page_base", {"show_tab"}},
        {"device_contents", "device_page_base", {}},
        {"device_contents_controls", "device_contents", {}},
        {"device", "object_base",
         {"text", "dtid", "device_id", "color_rgb", "on_paint", "show_tab", "child_window_open", "hover", "on_hover"}},
        {"audio_wire", "segment_base", {"first", "second", "width", "first_style", "second_style"}},
        {"control_wire", "segment_base", {"width", "first_style", "second_style"}},
        {"audio_point", "symbolpoint_base", {"name", "domain", "type"}},
        {"control_point", "symbolpoint_base", {"name", "domain", "type"}},
        {"ctl_oxcman_control", "object_base",
         {"device_id", "ruid", "station", "ctl_pos", "ctl_pos_next", "ctl_str", "ctl_str_next", "plugin_data",
          "linking_active", "linked_to_page", "linking_force_visible", "redraw"}},
        {"ctl_button_custom", "ctl_oxcman_control", {"off_image", "on_image"}},
        {"ctl_oxcman_control_spec", "object_base", {"ruid", "plugin_data", "ctl_pos"}},
    };
    c->begin_operation("schema");
    for (const auto& row : rows) {
      SCOPED_TRACE(row.cls);
      ASSERT_NE(c->get_class(row.cls, false), nullptr);
      odb3::instance_t* instance = c->create_instance(row.cls);
      if (*row.base) {
        EXPECT_TRUE(instance->is_kind_of(row.base));
      }
      for (const char* member : row.members) EXPECT_TRUE(instance->has_member(member)) << member;
      instance->insert();
    }
    c->abort_operation();
    // What the views read with a default: a device's paint reference, a control wire's arrow.
    c->begin_operation("defaults");
    odb3::instance_t* device = c->create_instance("device");
    device->insert();  // the aborted operation frees what it inserted
    EXPECT_EQ(device->get_string("on_paint"), "@DLL:device.dll:box");
    odb3::instance_t* wire = c->create_instance("control_wire");
    wire->insert();
    EXPECT_EQ(wire->get_string("second_style"), "arrow");
    c->abort_operation();

    // What the control link writes into a control (the server's value and text, the redraw mark)
    // takes no undo step, so values arriving never mark the document modified.
    c->begin_operation("control");
    odb3::instance_t* control = c->create_instance("ctl_fader");
    control->insert();
    c->commit_operation();
    const std::int32_t steps = c->get_undo_count();
    c->begin_operation("timer");
    control->set("ctl_pos", odb3::value_t(0.25));
    control->set("ctl_str", odb3::value_t("-6 dB"));
    control->set("redraw", odb3::value_t(1));
    c->commit_operation();
    EXPECT_EQ(c->get_undo_count(), steps);
    // What the user asks for is a step of its own.
    c->begin_operation("gesture");
    control->set("ctl_pos_next", odb3::value_t(0.5));
    c->commit_operation();
    EXPECT_EQ(c->get_undo_count(), steps + 1);
    c->undo();
    c->undo();
}

// Both domains make their points and wires from schema classes of the right bases.
void check_domains() {
    odb3::context_t* c = odb3::get_context();
    for (const char* name : {"audio", "control"}) {
      SCOPED_TRACE(name);
      const doc::connection_domain_t* domain = doc::find_connection_domain(name);
      ASSERT_NE(domain, nullptr);
      const struct {
        const std::string& cls;
        const char* base;
      } made[] = {{domain->segment_class_name, "segment_base"},
                  {domain->sympoint_class_name, "symbolpoint_base"},
                  {domain->waypoint_class_name, "waypoint_base"}};
      for (const auto& m : made) {
        ASSERT_NE(c->get_class(m.cls, false), nullptr) << m.cls;
        c->begin_operation("domain");
        odb3::instance_t* made_instance = c->create_instance(m.cls);
        made_instance->insert();
        EXPECT_TRUE(made_instance->is_kind_of(m.base)) << m.cls;
        c->abort_operation();
      }
    }
}

// Everything the shipped files name: files and folders under the program folder, plug-ins with
// the functions asked of them, commands, tool types with their icons, tool-bar bitmaps.
void check_references() {
    const auto& items = app::personality.items();
    for (const char* key : {"prefs_xml", "window_xml", "toolbox_xml", "container_menu_xml", "container_tab_menu_xml",
                            "container_non_tab_menu_xml", "popup_menu_xml", "project_settings_template",
                            "version_mismatch_rtf_file"})
      expect_file(items.get(key, ""), key);
    expect_file(items.get("vorn_images", "") + "about.png", "vorn_images");
    for (const char* list : {"dll_path", "image_path", "class_search_paths", "class_xml", "connection_xml"}) {
      EXPECT_FALSE(app::personality.list(list).empty()) << list;
      for (const std::string& entry : app::personality.list(list)) expect_file(entry, list);
    }
    for (const char* list : {"init_functions", "startup_functions", "shutdown_functions", "can_close_functions"})
      for (const std::string& reference : app::personality.list(list)) expect_resolves(reference, list);

    // The layout and what it names.
    element_visit(program + items.get("window_xml", ""), [](ox::lxml::element_t& e) {
      for (const char* key : {"menu_xml", "config", "xml_file"})
        if (const std::string file = e.attribute_value(key, ""); !file.empty()) expect_file(file, key);
    });
    for (const char* menu : {"menus/main.xml", "menus/container.xml", "menus/container_tab.xml",
                             "menus/container_non_tab.xml", "menus/popup.xml"})
      element_visit(program + menu, [&](ox::lxml::element_t& e) { expect_command(e, menu); });
    element_visit(program + items.get("window_xml", ""), [](ox::lxml::element_t& e) { expect_command(e, "buttons"); });
    element_visit(program + "toolbar.xml", [](ox::lxml::element_t& e) {
      expect_command(e, "toolbar.xml");
      const std::string bitmap = e.attribute_value("bitmap", "");
      if (bitmap.empty() || bitmap.rfind("STD_", 0) == 0) return;
      bool found = false;
      for (const std::string& folder : app::personality.list("image_path")) found = found || exists(folder + bitmap);
      EXPECT_TRUE(found) << bitmap << " is in no image folder";
      EXPECT_NE(gdi::get_bitmap(bitmap, LR_LOADFROMFILE).handle(), nullptr) << bitmap << " is not loaded";
    });
    element_visit(program + "status_cells.xml", [](ox::lxml::element_t& e) {
      if (const std::string icon = e.attribute_value("icon", ""); !icon.empty()) expect_file(icon, "cell icon");
      for (const char* key : {"on_right_click", "on_double_click"})
        if (const std::string r = e.attribute_value(key, ""); !r.empty()) expect_resolves(r, key);
    });
    // Schema defaults that are references: draw and hover functions.
    for (const std::string& schema : app::personality.list("class_xml"))
      element_visit(program + schema, [&](ox::lxml::element_t& e) {
        const std::string value = e.attribute_value("value", "");
        if (value.rfind("@", 0) == 0) expect_resolves(value, schema);
      });
    // Each tool type is registered, and each tool name has the icon the status bar shows.
    EXPECT_FALSE(doc::toolbox().empty());
    for (const auto& [name, type] : doc::toolbox()) {
      EXPECT_TRUE(doc::tool_factory::has(type)) << type;
      const std::string icon = "icons/" + name + ".ico";
      expect_file(icon, "tool icon");
      HANDLE loaded = LoadImageA(nullptr, (program + icon).c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
      EXPECT_NE(loaded, nullptr) << icon;
      if (loaded) DestroyIcon(static_cast<HICON>(loaded));
    }
}

class shipped_config_test : public e2e::startup_fixture_t {
protected:
  // This test run again in a process of its own, which has loaded nothing yet: its output, and
  // its exit status (the shell's) in `status`.
  static std::string run_alone(int& status) {
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = fs::read_symlink("/proc/self/exe").string(), quoted;
    for (char c : self) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = std::string(alone_variable) + "=1 '" + quoted + "' --gtest_brief=1 --gtest_filter=" +
                                test.test_suite_name() + "." + test.name() + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "cannot start " + self;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    status = ::pclose(pipe);
    return output;
  }
  static constexpr const char* alone_variable = "OX_E2E_RUN_ALONE";
};

// The schema loads into a process's database once. After a start-up of an earlier test of this
// process, the same start-up runs in a process of its own.
TEST_F(shipped_config_test, loads_without_a_console_line_and_names_only_what_exists) {
  if (personality("default") != "default") {
    ASSERT_EQ(std::getenv(alone_variable), nullptr) << "a process of its own found the schema loaded";
    int status = -1;
    const std::string output = run_alone(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                output.find("[  PASSED  ] 1 test.") != std::string::npos)
        << "status " << status << " from the run of its own:\n" << output;
    return;
  }
  std::string console;
  const int code = run_console("/personality=default", console, [] {
    {
      SCOPED_TRACE("windows");
      check_windows();
    }
    {
      SCOPED_TRACE("schema");
      check_schema();
    }
    {
      SCOPED_TRACE("domains");
      check_domains();
    }
    {
      SCOPED_TRACE("references");
      check_references();
    }
  });
  EXPECT_EQ(code, 0);
  // The project plug-in says where it cleans up stale projects when it is the only instance.
  std::string rest;
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Deleting files in ", 0) != 0) rest += line + "\n";
  EXPECT_EQ(rest, "");
}

}  // namespace

namespace {

// The menu bar's titles as the loader builds them with the preferences as they stand.
std::vector<std::string> bar_titles() {
  std::vector<std::string> titles;
  HMENU bar = cmd::menu_loader_t(cmd::get_manager(), nullptr).load(ox::module_folder() + "menus/main.xml");
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    char text[64] = {};
    GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    titles.push_back(text);
  }
  DestroyMenu(bar);
  return titles;
}

// The Debug menu is there when the preference asks for it, and only then; a preferences file
// older than the preference builds the bar without it.
TEST(shipped_menus, the_debug_menu_follows_its_preference) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  const auto has_debug = [] {
    const std::vector<std::string> titles = bar_titles();
    return std::find(titles.begin(), titles.end(), "&Debug") != titles.end();
  };
  app::preferences.clear();
  ASSERT_EQ(bar_titles().size(), 9u);
  EXPECT_FALSE(has_debug());
  app::preferences.items()["show_debug_menu"] = "false";
  EXPECT_FALSE(has_debug());
  app::preferences.items()["show_debug_menu"] = "true";
  EXPECT_TRUE(has_debug());
  app::preferences.clear();
}

}  // namespace
