// Every tool, command, host event and plug-in function the program registers has a way in from
// the shipped configuration (a menu, the tool bar, the toolbox, the popup menu, a key, a status
// cell, a function list of the personality, the class schema) or stands on the one list of
// internal hooks below, with the reason it has none. The registries are the program's own (this
// test program links what Varnu links) and each plug-in's, printed by a program linked as the
// plug-in is; the ways in are read from the configuration beside this program, as Varnu reads it.
#include "app/commands.h"
#include "cmd/command.h"
#include "doc/tool.h"
#include "event_ns/registry.h"
#include "fun/manager.h"

#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "ox/pref/manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string program = ox::module_folder();

// What is registered, and what is reached, as "kind name": "tool edit", "command undo",
// "event document_can_close", "project.dll reached_name".
using names_t = std::set<std::string>;

struct hook_t {
  const char* name;
  const char* reason;
};

// Registered, with no way in from the configuration, on purpose.
const hook_t internal_hooks[] = {
    // Commands the host runs for plug-ins and for itself.
    {"command file_open_raw", "the project plug-in opens a project's document through it"},
    {"command file_save_raw", "the project plug-in saves a project's document through it"},
    {"command file_save", "the project plug-in's Save runs it for a design opened outside any project"},
    {"command file_save_as", "the project plug-in's Save As runs it for a design opened outside any project"},
    {"command app_insert_page", "the project plug-in gives a new project its first page through it"},
    {"command launch_instance", "the project plug-in starts further instances through it"},
    {"command window", "the entries that the Window menu's list of running instances adds run it"},
    {"command show_page", "the entries of the Page menu's list of hidden pages run it"},
    {"command unlock_page", "the entries of the Page menu's list of locked pages run it"},
    {"command toggle_layer_by_index", "the entries of the Layers menu's list of layers run it"},
    {"command show_layer_by_index", "for scripts and plug-ins that show a layer by its number"},
    {"command hide_layer_by_index", "for scripts and plug-ins that hide a layer by its number"},
    {"command toggle_layer_by_name", "for scripts and plug-ins that switch a layer by its name"},
    {"command show_layer_by_name", "for scripts and plug-ins that show a layer by its name"},
    {"command hide_layer_by_name", "for scripts and plug-ins that hide a layer by its name"},
    {"command layers_multiple", "for scripts and plug-ins that show a listed set of layers"},
    {"command set_caret", "for scripts and plug-ins that place the caret at coordinates"},
    {"command track_popup", "pops up a menu file at the mouse for a plug-in's own button"},
    {"command descend", "a placeholder: it does nothing and answers false"},
    {"command add_clones", "a placeholder: it does nothing"},
    {"command property_sheet", "shows the property pages that plug-ins supply; no shipped plug-in supplies one"},
    {"command script_with_progress", "runs a plug-in function with a progress window; no shipped function needs one"},
    {"command app_script_with_progress", "runs a plug-in function with a progress window; no shipped function needs one"},
    {"command delete", "the editing tools' Delete key; the menus use \"delete_alt\", which answers the same"},
    {"command consolidate_user_device",
     "the device plug-in (outside this system) saves a selection as a user device through it, choosing the "
     "identifier and keeping the user-device list"},
    {"command drop_user_device", "the device plug-in (outside this system) drops a user device through it"},
    {"event file_open_page", "the export-pages plug-in reads pages through it"},
    {"event file_save_page", "the export-pages plug-in writes each exported page through it"},
    {"event property_sheet", "shows the property pages that plug-ins supply; no shipped plug-in supplies one"},
    {"event query_current_tool", "tells plug-ins the current tool"},
    // Plug-in functions that other functions, threads or timers of the plug-ins run.
    {"project.dll project_archive_save_as_get_name", "Save As asks the name through it"},
    {"project.dll launch_recent_file", "the entries that the File menu's recent projects list adds run it"},
    {"project.dll precompile", "the deployment plug-in (outside this system) stores the project's properties "
                               "through it before a compile"},
    {"oxcman_if.dll on_timer", "the link's own timer while it is connected"},
    {"oxcman_if.dll on_status_timer", "the status display's own timer once connected"},
    {"oxcman_if.dll is_connected", "asked by other plug-ins and by the diagnostics cycle"},
    {"oxcman_if.dll diagnostics_check", "the diagnostics cycle's own timer"},
    {"oxcman_if.dll on_fake_paint", "controls drawn without the link's paint tell it they were drawn"},
    {"tollan.dll find", "the deployment plug-in (outside this system) selects a group's exported pages through it"},
    {"tollan.dll get_groups", "the deployment plug-in (outside this system) lists the export groups through it"},
    {"brevik.dll on_control_instance_changed", "the editor's change monitor, added to the control class at start-up"},
    {"brevik.dll on_control_instance_destroyed", "the editor's removal monitor, added to the control class"},
    {"brevik.dll on_file_updated", "the command the editor's watching thread posts when a file was saved"},
    {"cadmel.dll on_project_change", "the command the kiosk's pipe thread posts for a load request"},
    {"cadmel.dll on_ping", "the command the kiosk's pipe thread posts for a ping"},
    {"cadmel.dll clone_selected_items", "a placeholder: it does nothing"},
    {"varnu.dll device", "draws nothing: for a device class whose \"device_label\" child is its symbol; the "
                         "shipped devices draw their own box"},
};

// Commands that choose a toolbox tool, besides "tool" with its argument.
const std::map<std::string, std::string> tool_commands = {{"charged_cursor", "charged_cursor"},
                                                          {"charged_cursor_again", "charged_cursor"}};

class reachability_test : public ::testing::Test {
protected:
  void SetUp() override {
    personality.load(program + "personality/default.xml");
    registered = registries();
    read_ways_in();
    // Start-up registers the tools of the idle and composite files as types.
    for (const auto& [name, types] : parts) registered.insert("tool " + name);
  }

  // ---- the registries

  names_t registries() {
    names_t out;
    for (const std::string& type : doc::tool_factory::types()) out.insert("tool " + type);
    for (const auto& [name, command] : doc::get_command_map()) out.insert("command " + name);
    for (const auto& [name, command] : app::get_command_registry()) out.insert("command " + name);
    for (const std::string& name : event_ns::get_registry().names()) out.insert("event " + name);
    for (const char* plugin : {"project", "oxcman_if", "tollan", "brevik", "cadmel", "varnu"}) {
      const std::string lister = std::string(OX_PLUGIN_NAMES) + "/plugin_names_" + plugin;
      std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(lister.c_str(), "r"), pclose);
      EXPECT_TRUE(pipe) << lister;
      if (!pipe) continue;
      char line[256];
      int count = 0;
      while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos) continue;
        out.insert(std::string(plugin) + ".dll " + text.substr(blank + 1));
        ++count;
      }
      EXPECT_GT(count, 0) << plugin << " lists nothing";
    }
    return out;
  }

  // ---- the ways in

  void reference(const std::string& text) {
    std::string file, name;
    switch (fun::manager_t::parse_reference(text, file, name)) {
      case fun::kind_plugin:
        reached.insert(file + " " + name);
        break;
      case fun::kind_host_command:
        command(name);
        break;
      case fun::kind_host_event:
        reached.insert("event " + name);
        break;
      default:
        break;
    }
  }
  void command(const std::string& name) {
    reached.insert("command " + name);
    if (const auto t = tool_commands.find(name); t != tool_commands.end()) chosen_tools.insert(t->second);
  }

  // Every element of the file: its command, the references and the tool it names.
  void items_of(const std::string& relative) {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(program + relative);
    ASSERT_NE(root, nullptr) << relative;
    std::function<void(ox::lxml::element_t&)> walk = [&](ox::lxml::element_t& e) {
      for (const ox::lxml::attribute_t* a : e.attributes()) {
        const std::string& value = a->value();
        if (value.rfind('@', 0) == 0) reference(value);
        else if (a->name() == "function" || a->name() == "on_mouse_down") command(value);
      }
      if (e.attribute_value("function", "") == "tool") chosen_tools.insert(e.attribute_value("tool", ""));
      for (ox::lxml::node_t* child : e.children())
        if (auto* element = dynamic_cast<ox::lxml::element_t*>(child)) walk(*element);
    };
    walk(*root);
  }

  // The types a tool of the composite files is built of, by registered name.
  void composites_of(const std::string& relative, std::map<std::string, names_t>& parts) {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(program + relative);
    ASSERT_NE(root, nullptr) << relative;
    std::function<void(ox::lxml::element_t&, names_t&)> nested = [&](ox::lxml::element_t& e, names_t& into) {
      for (ox::lxml::node_t* child : e.children())
        if (auto* t = dynamic_cast<ox::lxml::element_t*>(child); t && t->name() == "tool") {
          into.insert(t->attribute_value("type", ""));
          nested(*t, into);
        }
    };
    for (ox::lxml::node_t* child : root->children())
      if (auto* t = dynamic_cast<ox::lxml::element_t*>(child); t && t->name() == "tool") {
        names_t& made = parts[t->attribute_value("name", "")];
        if (!t->attribute_value("type", "").empty()) made.insert(t->attribute_value("type", ""));
        nested(*t, made);
      }
  }

  void read_ways_in() {
    const auto& items = personality.items();
    for (const auto& entry : fs::directory_iterator(program + "menus")) items_of("menus/" + entry.path().filename().string());
    for (const char* key : {"window_xml", "toolbox_xml"}) items_of(items.get(key, ""));
    items_of("toolbar.xml");
    items_of("status_cells.xml");
    for (const std::string& schema : personality.list("class_xml")) items_of(schema);
    for (const auto& [name, list] : personality.lists())
      for (const std::string& entry : list) reference(entry);

    // Tools: the start tool and those chosen by commands, through the toolbox to their types
    // and on through the composite and idle tools they are built of.
    chosen_tools.insert("edit");
    std::map<std::string, std::string> toolbox;
    {
      ox::lxml::document_t document;
      ox::lxml::element_t* root = document.load_file(program + items.get("toolbox_xml", ""));
      ASSERT_NE(root, nullptr);
      for (ox::lxml::node_t* child : root->children())
        if (auto* t = dynamic_cast<ox::lxml::element_t*>(child); t && t->name() == "tool")
          toolbox[t->attribute_value("name", "")] = t->attribute_value("type", "");
    }
    for (const std::string& file : personality.list("composite_tool_xml")) composites_of(file, parts);
    composites_of(items.get("idle_tools", ""), parts);
    names_t types;
    for (const std::string& name : chosen_tools) {
      EXPECT_TRUE(toolbox.count(name)) << "a command chooses the tool " << name << ", which the toolbox lacks";
      if (toolbox.count(name)) types.insert(toolbox[name]);
    }
    for (names_t open = types; !open.empty();) {
      const std::string type = *open.begin();
      open.erase(open.begin());
      for (const std::string& part : parts[type])
        if (types.insert(part).second) open.insert(part);
    }
    for (const std::string& type : types) reached.insert("tool " + type);
  }

  ox::pref::manager_t personality;
  names_t registered, reached, chosen_tools;
  std::map<std::string, names_t> parts;  // the idle and composite tools, with the types they hold
};

TEST_F(reachability_test, everything_registered_has_a_way_in_or_is_an_internal_hook) {
  std::map<std::string, std::string> hooks;
  for (const hook_t& hook : internal_hooks) {
    EXPECT_TRUE(hooks.emplace(hook.name, hook.reason).second) << "listed twice: " << hook.name;
    EXPECT_TRUE(registered.count(hook.name)) << "an internal hook that is not registered: " << hook.name;
    EXPECT_FALSE(reached.count(hook.name)) << "an internal hook the configuration reaches: " << hook.name;
  }
  std::vector<std::string> stranded;
  for (const std::string& name : registered)
    if (!reached.count(name) && !hooks.count(name)) stranded.push_back(name);
  EXPECT_TRUE(stranded.empty()) << [&] {
    std::string text = "no way in and not an internal hook:";
    for (const std::string& name : stranded) text += "\n  " + name;
    return text;
  }();
  // Every kind of registry was read.
  for (const char* kind : {"tool ", "command ", "event ", "project.dll ", "oxcman_if.dll ", "tollan.dll ",
                           "brevik.dll ", "cadmel.dll ", "varnu.dll "}) {
    bool any = false;
    for (const std::string& name : registered) any = any || name.rfind(kind, 0) == 0;
    EXPECT_TRUE(any) << "nothing registered as " << kind;
  }
}

// What the configuration reaches is registered: a way in to nothing is a fault of its own.
TEST_F(reachability_test, every_way_in_leads_to_something_registered) {
  for (const std::string& name : reached) {
    if (name.rfind("command ", 0) == 0 || name.rfind("tool ", 0) == 0 || name.rfind("event ", 0) == 0 ||
        name.rfind("project.dll ", 0) == 0 || name.rfind("oxcman_if.dll ", 0) == 0 ||
        name.rfind("tollan.dll ", 0) == 0 || name.rfind("brevik.dll ", 0) == 0 ||
        name.rfind("cadmel.dll ", 0) == 0 || name.rfind("varnu.dll ", 0) == 0) {
      EXPECT_TRUE(registered.count(name)) << name;
    }
  }
}

}  // namespace
