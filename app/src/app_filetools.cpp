// Opening and saving the design document.
#include "app/document.h"

#include "app/settings.h"

#include "odb3/context.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/files.h"
#include "plat/window.h"

#include <filesystem>
#include <optional>

namespace app {

const char* current_version_name = "Varnu 1.6.6a";

namespace {

std::string current_file;
std::int32_t saved_undo_count = 0;
// The current file as this program last read or wrote it; none before either.
std::optional<ox::file_stamp_t> current_stamp;

std::string full_path(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  return error ? name : path.lexically_normal().string();
}

odb3::instance_t* settings_instance(odb3::context_t* context) {
  for (odb3::instance_t* settings : context->find_equal_to_instance("settings", "parent", context->root))
    return settings;
  return nullptr;
}

odb3::instance_t* version_record(odb3::context_t* context, odb3::instance_t* settings) {
  for (odb3::instance_t* argument : context->find_equal_to_instance("device_argument", "parent", settings))
    if (argument->get_string("ruid") == "varnu_version") return argument;
  return nullptr;
}

bool has_table(odb3::context_t* context, const char* name) { return context->get_table(name, false) != nullptr; }

void warn(HWND owner, const std::string& text, const char* caption) {
  MessageBoxA(owner, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

// Restores the file, inserts what it read in the operation "open" and returns how many stored
// members had no place in the schema.
std::int32_t load(odb3::context_t* context, const std::string& path) {
  // Taken before reading: a save by anyone meanwhile gives the file another stamp.
  const std::optional<ox::file_stamp_t> stamp = ox::file_stamp(path);
  odb3::restore_bin_t reader(context, path);
  reader.set_root(context->root);
  reader.load();
  odb3::instance_set_t restored;
  reader.get_instances(restored);
  if (restored.empty()) return reader.ignored;
  context->begin_operation("open");
  context->set_flags(odb3::context_flag_loading);
  try {
    for (odb3::instance_t* instance : restored) instance->insert();
    const std::int32_t count = context->get_undo_count();
    context->commit_operation();
    context->clear_flags(odb3::context_flag_loading);
    current_file = path;
    current_stamp = stamp;
    saved_undo_count = count;
  } catch (...) {
    context->clear_flags(odb3::context_flag_loading);
    context->abort_operation();
    throw;
  }
  return reader.ignored;
}

}  // namespace

const std::string& get_current_file() { return current_file; }
void set_current_file(const std::string& file_name) {
  current_file = file_name;
  current_stamp.reset();
}

bool current_file_changed_on_disk() {
  return !current_file.empty() && current_stamp && ox::file_stamp(current_file) != current_stamp;
}

bool is_document_modified() { return odb3::get_context()->get_undo_count() != saved_undo_count; }
void mark_document_saved() { saved_undo_count = odb3::get_context()->get_undo_count(); }
bool has_no_undo_steps() { return odb3::get_context()->get_undo_count() == 0; }

void open_document(HWND owner, const std::string& file_name) {
  odb3::context_t* context = odb3::get_context();
  std::string failure;
  try {
    const std::int32_t skipped = load(context, full_path(file_name));
    if (skipped > 0) {
      MessageBoxA(owner,
                  ("This file was created with a different version of the software. I threw away " +
                   std::to_string(skipped) +
                   " unrecognized pieces of data when I loaded it. If you overwrite this file when you save it, "
                   "you might have trouble using it in the other version. Just thought I would let you know.")
                      .c_str(),
                  "File Version Mismatch", MB_OK);
    }
    reset_mobile_display_links();
    ox::console << "Project file was written by " << get_document_version() << std::endl;
    return;
  } catch (const ox::exception_t& e) {
    failure = std::string("File open failed because ") + e.what() + ".";
  } catch (...) {
    failure = "File open failed due to unknown exception.";
  }
  context->clear_flags(odb3::context_flag_loading);
  warn(owner, failure, "File open failed");
}

bool save_document(HWND owner, const std::string& file_name, bool keep_backup) {
  odb3::context_t* context = odb3::get_context();
  std::string failure;
  try {
    set_document_version();
    context->begin_operation("save");
    try {
      odb3::instance_set_t set{context->root};
      context->add_dependents(set);
      const std::string temporary = file_name + ".tmp";
      const std::string backup = file_name + ".bak";
      delete_file(temporary);
      // From here the temporary file is this save's own, and so is the document's move to the
      // backup: a failure takes both back.
      bool backed_up = false;
      try {
        odb3::store_file(temporary, set, context, context->root, odb3::format_binary);
        const std::optional<ox::file_stamp_t> written = ox::file_stamp(temporary);
        delete_file(backup);
        if (keep_backup && GetFileAttributesA(file_name.c_str()) != INVALID_FILE_ATTRIBUTES) {
          rename_file(file_name, backup);
          backed_up = true;
        }
        rename_file(temporary, file_name);
        current_stamp = written;
      } catch (...) {
        DeleteFileA(temporary.c_str());
        if (backed_up) MoveFileExA(backup.c_str(), file_name.c_str(), 0);
        throw;
      }
      current_file = file_name;
      saved_undo_count = context->get_undo_count();
      context->commit_operation();
      return true;
    } catch (...) {
      context->abort_operation();
      throw;
    }
  } catch (const ox::exception_t& e) {
    failure = std::string("File save failed because ") + e.what() + ".";
  } catch (...) {
    failure = "File save failed due to unknown exception.";
  }
  warn(owner, failure, "File save failed");
  return false;
}

void delete_file(const std::string& name) {
  if (DeleteFileA(name.c_str())) return;
  if (GetLastError() != ERROR_ACCESS_DENIED) return;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!DeleteFileA(name.c_str())) throw ox::exception_t("cannot delete " + name);
}

void rename_file(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  throw ox::exception_t("cannot rename " + from + " to " + to);
}

std::string get_document_version() {
  odb3::context_t* context = odb3::get_context();
  if (!has_table(context, "settings") || !has_table(context, "device_argument")) return prior_version_text;
  odb3::instance_t* settings = settings_instance(context);
  odb3::instance_t* record = settings ? version_record(context, settings) : nullptr;
  return record ? record->get_string("value") : prior_version_text;
}

void set_document_version() {
  odb3::context_t* context = odb3::get_context();
  if (!has_table(context, "settings") || !has_table(context, "device_argument")) return;
  odb3::instance_t* settings = settings_instance(context);
  if (!settings) return;
  odb3::instance_t* record = version_record(context, settings);
  if (!record) {
    record = context->create_instance("device_argument");
    record->set("parent", odb3::value_t(settings));
    record->set("ruid", odb3::value_t("varnu_version"));
    record->insert();
  }
  record->set("value", odb3::value_t(current_version_name));
}

void reset_mobile_display_links() {
  odb3::context_t* context = odb3::get_context();
  if (!has_table(context, "ctl_oxcman_control")) return;
  for (odb3::instance_t* control : context->find_all("ctl_oxcman_control")) {
    if (!control->has_member("station") || control->get_string("station") != "led") continue;
    if (!control->has_member("ruid") || control->get_string("ruid") != "link") continue;
    odb3::instance_t* parent = control->has_member("parent") ? control->get_instance("parent") : nullptr;
    odb3::instance_t* device = parent && parent->has_member("parent") ? parent->get_instance("parent") : nullptr;
    if (!device || !device->has_member("dtid") || device->get_string("dtid") != "oxcman mobile_display") continue;
    ox::console << "Resetting mobile display 'link' for device " << control->get_int("device_id") << std::endl;
    control->set("ctl_str", odb3::value_t("false"));
    control->set("ctl_pos", odb3::value_t(0.0));
  }
}

}  // namespace app
