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
#include <utility>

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

// Reads the template file into the template, appending to what it holds. Directory names that
// are absolute or hold ".." are refused.
void load_project_template(project_template_t& into, const std::string& path);

class operation_t {
public:
  virtual void perform(const std::string& directory, const std::string& mask) = 0;

protected:
  ~operation_t() = default;
};

// Deletes the files matching the mask in base + directory; "$wipe$" empties it (the folder stays).
class clean_t : public operation_t {
public:
  explicit clean_t(std::string base) : base_(std::move(base)) {}
  void perform(const std::string& directory, const std::string& mask) override;

private:
  std::string base_;
};

// Copies the files matching the mask from source base + directory to target base + directory.
class copy_t : public operation_t {
public:
  copy_t(std::string target_base, std::string source_base)
      : target_base_(std::move(target_base)), source_base_(std::move(source_base)) {}
  void perform(const std::string& directory, const std::string& mask) override;

private:
  std::string target_base_, source_base_;
};

// Runs every operation of the name on the applied project folder, in the order read; "copy"
// takes its sources below the program folder. Throws when no project folder was applied.
void run_operations(project_template_t& from, const std::string& name, const std::string& program_folder);

void apply_project_template(const std::string& folder, kiv::pref_manager_if* environment, bool create);
void reapply_project_template(const std::string& document_path, kiv::event_if* event);
// Opens the design and runs "on_load_functions" (the version check) on it. False when the host
// could not read it (its box said why; the host names it in the environment's "unread_document"):
// nothing was read, so nothing of it is checked.
bool open_project_document(const std::string& document_path, kiv::event_if* event, bool keep_folder);
// Saves the document as the project folder's "data.qdm"; throws when it was not saved.
void save_project_document(kiv::event_if* event);
// "@KIV:" commands answer nothing: a document still modified after its save was not saved (the
// host has told the user why). Throws then.
void expect_document_saved(kiv::event_if* event);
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
