// Inspection commands: dumps of the three settings stores and of the object database into private
// files of the runtime folder, opened in the viewer programs beside the executable ("Quillview"
// for XML, "Stavetool" for graphs and analyses); the device plug-in's documentation run; a clone
// of the selection through copy and paste. None changes a setting, and none runs by function
// reference: they are for menus. Every one returns false after doing its work, shows the wait
// cursor meanwhile, and logs a program that does not start.
#pragma once

#include <string>
#include <vector>

#include "doc/tool.h"
#include "odb3/instance.h"

namespace ox::pref {
class manager_t;
}

namespace doc {

// The programs, started from ox::module_folder().
inline const std::string xml_viewer_program{"Quillview"};
inline const std::string graph_tool_program{"Stavetool"};

// Starts the program of the program folder with the arguments, each quoted (so blanks and empty
// arguments arrive as they are); false, and a console line, when it does not start.
bool start_debug_program(const std::string& program, const std::vector<std::string>& arguments, bool wait);

// Makes <runtime folder>/<stem>-XXXXXX<suffix> for every suffix, one random part for all, each
// file new and 0600, and returns the path before the suffixes. Throws ox::exception_t when they
// cannot be made.
std::string make_dump_files(const std::string& stem, const std::vector<std::string>& suffixes);

// Writes the flat dump of the set, extended by its dependents, with the root unwritten, to
// base + "_flat.xml"; has the graph tool analyse it (waiting) and the XML viewer show the dump,
// tree and analysis files. The three files are made first by make_dump_files(stem).
void debug_show_odb3(odb3::context_t* context, odb3::instance_set_t set, odb3::instance_t* root,
                     const std::string& stem);

class debug_command_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool by_reference() const override { return false; }
};

class DEBUG_show_prefsmgr : public debug_command_t {
public:
  // Saves the store to a new varnu_<name>-XXXXXX.xml of the runtime folder and shows it in the
  // XML viewer.
  void show(ox::pref::manager_t& store, const std::string& name);
};

class DEBUG_show_environment : public DEBUG_show_prefsmgr {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class DEBUG_show_preferences : public DEBUG_show_prefsmgr {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class DEBUG_show_personality : public DEBUG_show_prefsmgr {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// The whole database: the context's root and its dependents.
class command_DEBUG_odb3_show_all : public debug_command_t {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// The selected top-level items of the page and their dependents; nothing without one.
class command_DEBUG_odb3_show_selected : public debug_command_t {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// The graph tool on the environment's project: "show_dgml", project name, archive, project folder.
class DEBUG_show_dgml : public debug_command_t {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class DEBUG_auto_doc : public debug_command_t {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// Copies the selection to a private file, pastes it twice when the copy wrote something, then
// runs "add_clones"; the file goes afterwards.
class DEBUG_clone_selected_items : public debug_command_t {
public:
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
