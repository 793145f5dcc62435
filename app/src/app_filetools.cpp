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
#include "plat/unique_fd.h"
#include "plat/window.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>

namespace app {

const char* current_version_name = "Varnu 1.6.6a";

namespace {

std::string current_file;
std::int32_t saved_undo_count = 0;
// The current file as this program last read or wrote it; none before either.
std::optional<ox::file_stamp_t> current_stamp;

std::function<void(const std::string&)>& save_step_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

void save_step(const char* name) {
  if (save_step_hook()) save_step_hook()(name);
}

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

bool holds_nothing_but_its_root(odb3::context_t* context) {
  const odb3::instance_set_t& inserted = context->instance_manager->inserted;
  return inserted.empty() || (inserted.size() == 1 && *inserted.begin() == context->root);
}

bool has_table(odb3::context_t* context, const char* name) { return context->get_table(name, false) != nullptr; }

std::string describe(odb3::instance_t* instance) {
  return "instance #" + std::to_string(instance->serial) + " of class " + instance->get_class_name();
}

// A save writes the instances whose references lead to the root; one of the document's that does
// not would be dropped without a word. A design read holds none (the open refuses it), so only a
// change made since can: the save refuses, naming the instance, and writes nothing. Instances of
// classes the schema lacks are left out, as the open said it threw them away.
void refuse_what_the_save_leaves_out(odb3::context_t* context, const odb3::instance_set_t& saved) {
  for (odb3::instance_t* instance : context->instance_manager->inserted) {
    if (instance == context->root || saved.count(instance) || instance->get_class_name() == "__null_class__") continue;
    std::string why = "refers to nothing";
    for (const std::string& member : instance->instance_class->reference_members) {
      odb3::instance_t* target = instance->get_instance(member);
      if (target == context->root || (target && saved.count(target))) continue;
      why = "refers by " + member + " to " +
            (!target ? "no instance" : target == instance ? "itself" : describe(target) + ", which it leaves out too");
      break;
    }
    throw ox::exception_t("the design holds " + describe(instance) + ", which " + why +
                          ": the save would leave it out, and wrote nothing");
  }
}

void warn(HWND owner, const std::string& text, const char* caption) {
  MessageBoxA(owner, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

// Restores the file, inserts what it read in the operation "open" and returns how many stored
// members had no place in the schema. A design holding a record that its next save would leave
// out is refused: the writer never writes one, and the save would drop it without a word.
std::int32_t load(odb3::context_t* context, const std::string& path) {
  // Taken before reading: a save by anyone meanwhile gives the file another stamp.
  const std::optional<ox::file_stamp_t> stamp = ox::file_stamp(path);
  odb3::restore_bin_t reader(context, path);
  reader.set_root(context->root);
  reader.load(odb3::restore_abc::accept_t::dependents_of_root);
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
    environment.items().set("unread_document", "");
    reset_mobile_display_links();
    ox::console << "Project file was written by " << get_document_version() << std::endl;
    return;
  } catch (const ox::exception_t& e) {
    failure = std::string("File open failed because ") + e.what() + ".";
  } catch (...) {
    failure = "File open failed due to unknown exception.";
  }
  context->clear_flags(odb3::context_flag_loading);
  environment.items().set("unread_document", file_name);
  // A caller that emptied the document for the open leaves nothing to save, as a start whose file
  // did not open does: leaving asks nothing.
  if (holds_nothing_but_its_root(context)) mark_document_saved();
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
      refuse_what_the_save_leaves_out(context, set);
      // The new file and the previous one's second name are this save's own, made exclusively
      // beside the file (the one a link of the user's names): what another user left as
      // "<name>.tmp" or "<name>.bak" is neither in the way nor followed. The new file is this
      // user's alone until it takes the old one's mode. A failure takes both away again.
      const std::string target = ox::save_target(file_name);
      const std::string temporary = ox::create_own_file(target, ".tmp");
      std::string own_backup;
      try {
        save_step("write");
        odb3::store_file(temporary, set, context, context->root, odb3::format_binary);
        const plat::unique_fd_t written(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!written) throw ox::exception_t("cannot open " + temporary);
        save_step("keep_mode");
        ox::keep_mode_of(target, temporary);
        if (keep_backup && GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
          save_step("keep_bak");
          own_backup = ox::keep_own_backup(target);
        }
        save_step("rename");
        // A read-only document is not replaced; another's link in its place is, never followed.
        if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
          throw ox::exception_t("cannot rename " + temporary + " to " + target);
        // Stamped in place: the rename moves the change time.
        current_stamp = ox::open_file_stamp(written.get());
      } catch (...) {
        ::unlink(temporary.c_str());
        if (!own_backup.empty()) ::unlink(own_backup.c_str());
        throw;
      }
      if (!own_backup.empty()) {
        const std::string note = ox::put_backup_in_place(own_backup, target + ".bak");
        if (!note.empty()) ox::console << "Saved " << file_name << "; " << note << std::endl;
      } else if (!keep_backup) {
        ::unlink((target + ".bak").c_str());  // no earlier backup stays beside it; another's stays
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

void set_save_step_hook(std::function<void(const std::string& step)> hook) { save_step_hook() = std::move(hook); }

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
