// Applying the project template and the design document's open, save and create steps.
#include "project/template.h"

#include "project/folders.h"

#include "ox/exception.h"
#include "ox/files.h"
#include "plat/cursor.h"

#include "plugin/handler.h"

namespace project {
namespace {

// Shared by saving and creating, so both write the same file within a project folder.
const std::string document_name = "data.qdm";

// Walks the tree from parent to child, so a folder exists before those inside it. The base must
// end in a separator: "C:/work/" with "src" gives "C:/work/src/", which is the base for its
// children. A directory without a name stands for the base itself.
void apply_directory(const project_directory_t& directory, const std::string& base,
                     kiv::pref_manager_if* environment, bool create) {
  const std::string full = directory.name.empty() ? base : base + directory.name + "/";
  if (create) {
    try {
      ox::create_directories(full);
    } catch (...) {
      // Applying never fails on folders: an unusable one shows when it is used.
    }
  }
  for (const auto& property : directory.properties) {
    // If both flags are set, add wins. A list or section the environment lacks is skipped.
    if (property->add) {
      if (kiv::string_list_t* list = environment->get_list(property->name)) list->push_front(full);
    } else if (property->replace) {
      if (property->section.empty())
        environment->set(property->name, full);
      else if (auto map = environment->get_map(property->section))
        map->set(property->name, full);
    }
  }
  // Children come after the parent's own properties, so in a shared list their folders end up
  // ahead of the parent's.
  for (const auto& child : directory.directories) apply_directory(*child, full, environment, create);
}

kiv::ref_t<kiv::application_if> application_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw ox::exception_t("no application");
  return application;
}

}  // namespace

// One instance for the whole process, built on first use; apply_project_template() records the
// current folder in it.
project_template_t& the_template() {
  static project_template_t instance;
  return instance;
}

wait_cursor_t::wait_cursor_t() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
// Being a destructor, this restores the cursor on an exception too.
wait_cursor_t::~wait_cursor_t() { SetCursor(static_cast<HCURSOR>(previous_)); }

std::string project_folder_of(const std::string& document_path) {
  // Accepts both separators: "C:/work/data.qdm" gives "C:/work", and a bare "data.qdm" gives the
  // current folder.
  const std::size_t slash = document_path.find_last_of("/\\");
  return path_add_backslash(slash == std::string::npos ? std::string(".") : document_path.substr(0, slash));
}

// The folder must end in a separator, as names are appended to it directly.
void apply_project_template(const std::string& folder, kiv::pref_manager_if* environment, bool create) {
  project_template_t& t = the_template();
  t.project_folder = folder;
  apply_directory(t.root, folder, environment, create);
}

void reapply_project_template(const std::string& document_path, kiv::event_if* event) {
  auto application = application_of(event);
  // Passes false, so the environment is updated but no folders are made.
  apply_project_template(project_folder_of(document_path), application->get_environment().get(), false);
}

// The template goes first, so the environment already points at this project when the document and
// its load functions run. Returns false, without running those functions, if the environment names
// this path as unread.
bool open_project_document(const std::string& document_path, kiv::event_if* event, bool keep_folder) {
  wait_cursor_t wait;
  auto application = application_of(event);
  if (!keep_folder)
    apply_project_template(project_folder_of(document_path), application->get_environment().get(), true);
  if (auto context = event->get_context()) context->remove_all();
  event->environment["file_name"] = document_path;
  event->execute("@KIV:file_open_raw");
  if (application->get_environment()->get("unread_document", "") == document_path) return false;
  plugin::run_list(event, "on_load_functions", false);
  return true;
}

void save_project_document(kiv::event_if* event) {
  wait_cursor_t wait;
  auto application = application_of(event);
  // The path comes from the environment, not from the file last opened, and path_project must end
  // in a separator.
  event->environment["file_name"] = application->get_environment()->get("path_project", "") + document_name;
  event->execute("@KIV:file_save_raw");
  // Throws if the document still counts as modified after the save.
  expect_document_saved(event);
}

void expect_document_saved(kiv::event_if* event) {
  kiv::ref_t<kiv::context_if> context = event->get_context();
  if (context && context->is_modified()) throw ox::exception_t("the design document was not saved");
}

void create_project_document(const std::string& folder, kiv::event_if* event) {
  wait_cursor_t wait;
  auto application = application_of(event);
  event->environment["page_class"] = "device_page_base";
  event->execute("@KIV:app_insert_page");
  // Makes the folders before the save below writes into them.
  apply_project_template(folder, application->get_environment().get(), true);
  event->environment["file_name"] = folder + document_name;
  event->execute("@KIV:file_save_raw");
}

void run_make_dirty_functions(kiv::application_if* application, std::initializer_list<const char*> names) {
  kiv::string_map_t map;
  for (const char* name : names) map[name] = "dirty";
  kiv::string_list_t* list = application->get_personality()->get_list("make_dirty_functions");
  if (!list) return;
  // Works on a copy, so a function that alters the preference list cannot upset the loop.
  const kiv::string_list_t references = *list;
  for (const auto& reference : references) {
    // Fresh arguments for each call, so changes by one function do not reach the next.
    kiv::string_map_t args = map;
    application->execute(reference, args);
  }
}

}  // namespace project
