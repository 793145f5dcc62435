// Reading the project template and running its file operations; events "init" and "process".
#include "project/template.h"

#include "project/folders.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"

#include "plugin/handler.h"
#include "plugin/registry.h"

namespace project {
namespace {

// Reads the project template from an element file into a tree of directories, and its file
// operations into one collection keyed by operation name. "init" fills the shared the_template()
// and "process" runs the entries stored under the event's argument, so the template has to be
// loaded before there is anything to run. The mask below turns a clean from deleting matching
// files into removing a whole directory tree, and it is tested both on reading and on running.
const std::string wipe_mask = "$wipe$";

// Searches depth first, the element itself before its children, and returns the first match or
// null.
ox::lxml::element_t* find_named(ox::lxml::element_t* element, const std::string& name) {
  if (element->name() == name) return element;
  for (ox::lxml::node_t* child : element->children())
    if (auto* e = dynamic_cast<ox::lxml::element_t*>(child))
      if (auto* found = find_named(e, name)) return found;
  return nullptr;
}

// Visits direct children only; deeper levels are reached by read_directory calling itself.
template <class F>
void for_each_child(ox::lxml::element_t* element, const std::string& name, F&& f) {
  for (ox::lxml::node_t* child : element->children())
    if (auto* e = dynamic_cast<ox::lxml::element_t*>(child))
      if (e->name() == name) f(e);
}

// The prefix is empty or ends in '/'. Below an unnamed root, "src" gets the path "src", its child
// "gen" gets the prefix "src/" and the path "src/gen", and an operation there is stored with the
// directory "src/gen/".
void read_directory(project_template_t& into, project_directory_t& directory, ox::lxml::element_t* element,
                    const std::string& prefix) {
  directory.name = element->attribute_value("name", "");
  // The name becomes part of the folders that clean and copy work on, so a leading separator or
  // ".." is refused. The search finds ".." anywhere, which also rules out "a..b". The empty test
  // must come first because front() needs a character.
  if (!directory.name.empty() &&
      (directory.name.front() == '/' || directory.name.front() == '\\' || directory.name.find("..") != std::string::npos))
    throw ox::exception_t("template directory name refused: " + directory.name);
  const std::string path = prefix + directory.name;
  for_each_child(element, "property", [&](ox::lxml::element_t* e) {
    auto property = std::make_unique<environment_property_descriptor_t>();
    property->section = e->attribute_value("section", "");
    property->name = e->attribute_value("name", "");
    property->add = e->attribute_value("add", "") == "true";
    property->replace = e->attribute_value("replace", "") == "true";
    directory.properties.push_back(std::move(property));
  });
  for_each_child(element, "operation", [&](ox::lxml::element_t* e) {
    auto entry = std::make_unique<operation_entry_t>();
    entry->mask = e->attribute_value("mask", "");
    // Wiping the project folder itself would take the design document with it.
    if (path.empty() && entry->mask == wipe_mask && e->attribute_value("name", "") == "clean")
      throw ox::exception_t("template refuses $wipe$ on the project folder");
    // The slash is needed because file names are later appended directly to this directory.
    entry->directory = path + "/";
    into.operations.emplace(e->attribute_value("name", ""), std::move(entry));
  });
  for_each_child(element, "directory", [&](ox::lxml::element_t* e) {
    // The child is stored before it is read; the recursion grows the child's own list, so the
    // reference passed down stays valid.
    directory.directories.push_back(std::make_unique<project_directory_t>());
    read_directory(into, *directory.directories.back(), e, path.empty() ? std::string() : path + "/");
  });
}

kiv::ref_t<kiv::application_if> application_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw ox::exception_t("no application");
  return application;
}

void init(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    auto application = application_of(event);
    load_project_template(the_template(),
                          application->program_folder + application->get_personality()->get("project_template", ""));
  });
}

void process(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    auto application = application_of(event);
    run_operations(the_template(), event->argument, application->program_folder);
    // Reached only when the operations did not throw, so a failed clean does not run these
    // functions.
    if (event->argument == "clean") run_make_dirty_functions(application.get(), {"compile", "project"});
  });
}

PLUGIN_EVENT("init", init);
PLUGIN_EVENT("process", process);

}  // namespace

// Uses the first "directory" child of the first "project_template" element. A null root, a missing
// holder and a missing directory all end in the same exception. What is read is added to the
// template's lists without clearing them.
void load_project_template(project_template_t& into, const std::string& path) {
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_file(path);
  ox::lxml::element_t* holder = root ? find_named(root, "project_template") : nullptr;
  ox::lxml::element_t* directory = nullptr;
  if (holder)
    for_each_child(holder, "directory", [&](ox::lxml::element_t* e) {
      if (!directory) directory = e;
    });
  if (!directory) throw ox::exception_t("node cannot be converted to element");
  read_directory(into, into.root, directory, "");
}

void clean_t::perform(const std::string& directory, const std::string& mask) {
  const std::string folder = base_ + directory;
  ox::console << "cleaning " << folder << mask << std::endl;
  if (mask == wipe_mask) {
    // A folder that does not exist is passed over, so wiping it again is no error.
    if (ox::path_exists(folder)) ox::remove_directory_tree(folder, false);
    return;
  }
  for (const auto& file : ox::file_list_t(mask, folder, true)) ox::delete_file(file);
}

// The same relative directory is used below both bases, so the copy keeps the folder layout.
void copy_t::perform(const std::string& directory, const std::string& mask) {
  const std::string source = source_base_ + directory;
  const std::string target = target_base_ + directory;
  for (const auto& name : ox::file_list_t(mask, source, false)) {
    ox::console << "copying " << source + name << " to " << target + name << std::endl;
    // The target folder may not exist yet, so it is made before the copy.
    ox::create_directory_for_file(target + name);
    ox::copy_file(source + name, target + name, true);
  }
}

void run_operations(project_template_t& from, const std::string& name, const std::string& program_folder) {
  const auto [first, last] = from.operations.equal_range(name);
  // A name without entries returns before the folder test, so it is no error even when no project
  // folder is set. With entries, an empty folder must throw: a directory such as "src/" would
  // otherwise be taken relative to the current directory.
  if (first == last) return;
  if (from.project_folder.empty()) throw ox::exception_t("no project folder to run \"" + name + "\" on");
  for (auto it = first; it != last; ++it) {
    // Entries under names other than "clean" and "copy" are read from the template but do nothing
    // here.
    if (name == "clean") {
      clean_t clean(from.project_folder);
      clean.perform(it->second->directory, it->second->mask);
    } else if (name == "copy") {
      copy_t copy(from.project_folder, program_folder);
      copy.perform(it->second->directory, it->second->mask);
    }
  }
}

}  // namespace project
