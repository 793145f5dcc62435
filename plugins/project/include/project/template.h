// The project template: the tree of sub-folders a project folder holds and the environment
// settings pointed at them; and the shared steps that open, save and create a project's design
// document.
#pragma once

#include "kiv/kiv.h"

#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace project {

struct environment_property_descriptor_t {
  std::string section;
  std::string name;
  bool add = false;
  bool replace = false;
};

struct project_directory_t {
  std::list<std::unique_ptr<environment_property_descriptor_t>> properties;
  std::list<std::unique_ptr<project_directory_t>> directories;
  std::string name;
};

struct operation_entry_t {
  std::string mask;
  std::string directory;  // relative to the project folder, ends with '/'
};

struct project_template_t {
  std::multimap<std::string, std::unique_ptr<operation_entry_t>> operations;
  project_directory_t root;
  std::string project_folder;  // ends with '/'; empty until a project was applied
};

// The plug-in's one template.
project_template_t& the_template();

void apply_project_template(const std::string& folder, kiv::pref_manager_if* environment, bool create);
void reapply_project_template(const std::string& document_path, kiv::event_if* event);
void open_project_document(const std::string& document_path, kiv::event_if* event, bool keep_folder);
void save_project_document(kiv::event_if* event);
void create_project_document(const std::string& folder, kiv::event_if* event);
void run_make_dirty_functions(kiv::application_if* application, std::initializer_list<const char*> names);
// The document's folder, ending with one '/'. The case is kept: it names a real folder.
std::string project_folder_of(const std::string& document_path);

// Shows the wait cursor while it lives.
class wait_cursor_t {
public:
  wait_cursor_t();
  ~wait_cursor_t();
  wait_cursor_t(const wait_cursor_t&) = delete;
  wait_cursor_t& operator=(const wait_cursor_t&) = delete;

private:
  void* previous_;
};

}  // namespace project
