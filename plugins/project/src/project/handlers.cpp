// The user's project commands: Load, Save, Save As, New, the close check, the exit clean-up, the
// recent-projects menu and the change mark.
#include "project/current.h"
#include "project/folders.h"
#include "project/handlers.h"
#include "project/save_record.h"
#include "project/template.h"

#include "ox/archive.h"
#include "ox/console.h"
#include "ox/dlg/file_dialog.h"
#include "ox/dlg/save_over.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/join_path.h"
#include "plat/dialog.h"

#include "plugin/handler.h"
#include "plugin/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace project {
namespace {

kiv::ref_t<kiv::application_if> application_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw ox::exception_t("no application");
  return application;
}

HWND main_window_of(kiv::application_if* application) {
  kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame");
  return frame ? frame->hwnd : nullptr;
}

std::string value_of(kiv::event_if* event, const std::string& key) {
  const auto it = event->environment.find(key);
  return it == event->environment.end() ? std::string() : it->second;
}

bool is_read_only_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

void run_references(kiv::event_if* event, const std::string& list_name, bool stop_on_false) {
  plugin::run_list(event, list_name, stop_on_false);
}

// The record a save of the folder keeps until the archive holds it: what it writes, and whether
// the project has work that no archive holds (its document modified, or the dirty flag).
save_record_t save_record_of(kiv::event_if* event, const std::string& archive, const std::string& from) {
  save_record_t record;
  record.archive = archive;
  record.from = from;
  record.began = static_cast<std::int64_t>(std::time(nullptr));
  record.work = project_changed(event);
  return record;
}

// title: of the box that tells why nothing was saved.
void save_steps(kiv::event_if* event, const char* title = "Project Save");
void save_as_steps(kiv::event_if* event);

// Whether the archive is no longer as this instance last read or wrote it.
bool archive_changed_on_disk(const std::string& archive) {
  const std::optional<ox::file_stamp_t>& seen = state().archive_stamp;
  return seen && ox::file_stamp(archive) != seen;
}

// Something to save: the current project, or a design outside any project that holds a page. The
// empty frame a failed start leaves has neither until the user makes a page.
bool has_document(kiv::event_if* event) {
  if (!application_of(event)->get_environment()->get("path_project", "").empty()) return true;
  kiv::ref_t<kiv::context_if> context = event->get_context();
  return context && !context->find_equal_to_instance("page_base", "parent", context->get_root()).empty();
}

// "*.vpa" gives "vpa", so a name typed without extension gets it; a pattern that is no single
// extension gives none.
std::string extension_of_pattern(const std::string& pattern) {
  if (pattern.rfind("*.", 0) != 0) return {};
  const std::string extension = pattern.substr(2);
  return extension.find_first_of("*?;. ") == std::string::npos ? extension : std::string();
}

void save_as_get_name_steps(kiv::event_if* event) {
  event->result = false;
  auto application = application_of(event);
  const HWND main_window = main_window_of(application.get());
  std::string name = value_of(event, "save_as_name");
  const std::string first = name;
  for (;;) {
    ox::file_dialog_t dialog(true, false);
    dialog.filters_.push_back({archive_filter().label, archive_filter().pattern});
    dialog.file_name_ = name;
    dialog.default_extension_ = extension_of_pattern(archive_filter().pattern);
    if (!dialog.show(main_window)) return;
    name = dialog.file_name_;
    if (name != first && project_lock_exists(project_folder_for_archive(event, name).folder)) {
      MessageBoxA(main_window, "You cannot save over a file which is open.\nPlease choose another file or close.",
                  "Save As Error", MB_OK | MB_ICONERROR);
      continue;
    }
    event->environment["save_as_name"] = name;
    event->result = true;
    return;
  }
}

void save_steps(kiv::event_if* event, const char* title) {
  event->result = true;
  auto application = application_of(event);
  auto environment = application->get_environment();
  const std::string archive = environment->get("archive_path", "");
  const std::string folder = environment->get("path_project", "");
  if (folder.empty()) {
    // A design opened outside any project: the host saves it to its own file.
    event->execute("@KIV:file_save");
    expect_document_saved(event);
    event->result = true;
    return;
  }
  if (!archive.empty() && archive == state().unread_archive) {
    // A save would put an empty design over the project. Said in a box: the status bar cuts it
    // short, and a Yes to "Save changes" would otherwise show nothing at all.
    const std::string text = "Nothing was saved: the design in " + archive +
                             " did not open, and Save does not write over that file. Save As saves the project "
                             "under another name.";
    MessageBoxA(main_window_of(application.get()), text.c_str(), title, MB_OK | MB_ICONWARNING);
    event->result = false;
    return;
  }
  if (archive.empty() || is_read_only_file(archive)) {
    save_as_steps(event);
    return;
  }
  if (archive_changed_on_disk(archive)) {
    switch (ox::dlg::ask_save_over_changed(main_window_of(application.get()), archive, "project", "Project Save")) {
      case ox::dlg::save_over_t::overwrite: break;
      case ox::dlg::save_over_t::elsewhere: save_as_steps(event); return;
      case ox::dlg::save_over_t::cancel: event->result = false; return;
    }
  }
  run_references(event, "on_save_functions", false);
  {
    wait_cursor_t wait;
    // From the design's write until the archive holds it, the folder may hold the only whole copy
    // of the work: the record says so, and goes once the new archive is in place.
    recorded_save_t record(folder, save_record_of(event, archive, archive));
    save_project_document(event);
    record.design_whole();
    ox::rewrite_changes_t changes;
    try {
      const ox::written_archive_t written = ox::write_archive(
          archive, folder, &changes, [&record](const ox::file_stamp_t& whole) { record.archive_whole(whole); },
          [&record] { record.placed(); });
      state().archive_stamp = written.stamp;
      if (!written.note.empty()) plugin::tell(event, "Saved " + archive + "; " + written.note);
    } catch (...) {
      // The archive does not hold the work: closing must still ask.
      state().dirty = true;
      // A rewrite that failed after giving the archive a second name for its backup moved the
      // archive's change time: it is still the archive this instance knows only when it was so
      // just before and nothing but that rewrite changed it since.
      const std::optional<ox::file_stamp_t>& seen = state().archive_stamp;
      if (seen && changes.before == seen && changes.after && ox::file_stamp(archive) == changes.after)
        state().archive_stamp = changes.after;
      throw;
    }
  }
  event->result = true;
  state().dirty = false;
}

void save_as_steps(kiv::event_if* event) {
  event->result = true;
  auto application = application_of(event);
  auto environment = application->get_environment();
  if (environment->get("path_project", "").empty()) {
    event->execute("@KIV:file_save_as");
    expect_document_saved(event);
    event->result = true;
    return;
  }
  run_references(event, "can_on_save_as_functions", true);
  if (!event->result) return;
  const std::string current = environment->get("archive_path", "");
  event->environment["save_as_name"] = current;
  save_as_get_name_steps(event);
  if (!event->result) return;
  const std::string target = value_of(event, "save_as_name");
  if (target == current) {
    save_steps(event, "Project Save As");
    return;
  }
  const project_place_t place = project_folder_for_archive(event, target);
  project_lock_t lock;  // released by its destructor on every failure
  if (lock.acquire(place.folder)) throw ox::exception_t("the project " + target + " is open in another instance");
  wait_cursor_t wait;
  const std::string folder = environment->get("path_project", "");
  // As for a save: recorded until the target holds what is written into the folder.
  recorded_save_t record(folder, save_record_of(event, target, current));
  save_project_document(event);
  record.design_whole();
  run_references(event, "on_save_as_functions", false);
  const bool had_target = ox::file_exists(target);
  ox::written_archive_t written;
  try {
    written = ox::write_archive(
        target, folder, nullptr, [&record](const ox::file_stamp_t& whole) { record.archive_whole(whole); },
        [&record] { record.placed(); });
  } catch (...) {
    // No archive holds what the document save wrote: closing must still ask.
    state().dirty = true;
    throw;
  }
  if (!written.note.empty()) plugin::tell(event, "Saved " + target + "; " + written.note);
  // The project goes to the target's place, unless a window on a kept design holds the folder there:
  // then it stays where it is.
  std::string moved_to = folder;
  if (ox::strip_trailing_backslash(folder) != ox::strip_trailing_backslash(place.folder) &&
      !held_as_kept_design(place.folder)) {
    moved_to = place.folder;
    move_aside(place.folder);
    std::string error;
    while (!move_project_folder(folder, place.folder, error)) {
      const std::string text = "Moving " + folder + " to " + place.folder + "\r\n" + error;
      if (MessageBoxA(nullptr, text.c_str(), "Move File Error", MB_RETRYCANCEL) != IDRETRY) {
        // Put back what write_archive replaced, or remove what it made (a target replaced without
        // a backup keeps the new archive). The work is then in no archive: closing must ask.
        const bool taken_back = !had_target || written.backup_kept;
        if (had_target && written.backup_kept)
          ox::rename_file(written.path + ".bak", written.path, true);
        else if (!had_target)
          ox::delete_file(written.path);
        state().dirty = true;
        // The folder holds the only whole copy again: recorded as a save that did not finish.
        if (taken_back) {
          save_record_t unfinished = save_record_of(event, target, current);
          unfinished.design = true;
          try {
            recorded_save_t again(folder, unfinished);
          } catch (const std::exception& e) {
            ox::console << e.what() << std::endl;
          }
        }
        throw ox::exception_t("Project Save As Error : " + text);
      }
    }
  }
  environment->set("path_project", moved_to);
  set_current_project(place.name, target, application.get());
  state().archive_stamp = written.stamp;
  reapply_project_template(moved_to + "data.qdm", event);
  current_lock().swap(lock);
  lock.release();
  event->result = true;
  state().dirty = false;
}

void project_archive_load(kiv::event_if* event) {
  plugin::handle(event, "Project Load", [event] {
    auto application = application_of(event);
    ox::file_dialog_t dialog(false, false);
    dialog.filters_.push_back({archive_filter().label, archive_filter().pattern});
    if (!dialog.show(main_window_of(application.get()))) return;
    const std::string file = dialog.file_name_;
    if (path_extension(file) == ".qdm") {
      launch_new_instance(event, file);
      return;
    }
    // A failure to open the archive has its box ("Project Error"): told once, not again in this
    // handler's.
    try {
      load_project_archive(event, file);
    } catch (const std::exception& e) {
      plugin::report_failure(event, nullptr, e.what());
    } catch (...) {
      plugin::report_failure(event, nullptr, "unknown exception");
    }
  });
}

// Without a document Save and Save As are disabled; their keys do nothing either.
void project_archive_save(kiv::event_if* event) {
  plugin::handle(event, "Project Save", [event] {
    if (has_document(event)) save_steps(event);
  });
}

void project_archive_save_as(kiv::event_if* event) {
  plugin::handle(event, "Project Save As", [event] {
    if (has_document(event)) save_as_steps(event);
  });
}

void project_archive_save_init(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] { event->enabled = has_document(event); });
}

void project_archive_save_as_get_name(kiv::event_if* event) {
  plugin::handle(event, "Project Save As", [event] { save_as_get_name_steps(event); });
}

void project_archive_new(kiv::event_if* event) {
  plugin::handle(event, "Project New", [event] {
    auto application = application_of(event);
    const std::string templates = application->get_personality()->get("project_template_path", "");
    if (templates.empty()) {
      launch_new_instance(event, "");
      return;
    }
    template_dialog_t dialog(application->program_folder + templates);
    if (!dialog.show(main_window_of(application.get()))) return;
    const std::string chosen = dialog.get_selection();
    // Only an untitled project without changes gives way to the new one here: a template opened
    // into an archived project would be saved over that archive.
    const bool archived = !application->get_environment()->get("archive_path", "").empty();
    if (project_changed(event) || archived) {
      event->environment["template_mode"] = chosen.empty() ? "false" : "true";
      launch_new_instance(event, chosen);
    } else if (!chosen.empty()) {
      open_project_document(ox::join_path(application->program_folder + templates, chosen + ".qdm"), event, true);
    }
  });
}

void project_archive_can_close(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    auto application = application_of(event);
    // A design outside any project is the host's to ask about.
    if (application->get_environment()->get("path_project", "").empty()) return;
    if (!project_changed(event)) return;
    const std::string text = "Save changes to " + application->get_environment()->get("project_name", "") + "?";
    switch (MessageBoxA(main_window_of(application.get()), text.c_str(), "Save changes", MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES:
        // A save that fails or is cancelled keeps the application open; a failure says why.
        plugin::handle(event, "Project Save", [event] { save_steps(event); });
        break;
      case IDNO:
        break;
      default:
        event->result = false;
    }
  });
}

void project_archive_on_exit(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    auto application = application_of(event);
    const std::string folder = application->get_environment()->get("path_project", "");
    if (!folder.empty()) remove_project_folder(folder);
    if (!state().temporary_archive.empty()) ox::delete_file(state().temporary_archive);
    current_lock().release();
    current_folder_use().release();
  });
}

// A recent path may hold ';', which would start another key of the menu's text: the label shows
// it with ',' and the entry opens by its number.
void recent_file_menu(kiv::event_if* event) {
  auto application = event->get_application();
  auto preferences = application->get_preferences();
  for (int n = 0;; ++n) {
    std::string value = preferences->get("recent_file_" + std::to_string(n), "");
    if (value.empty()) break;
    for (char& c : value)
      if (c == ';') c = ',';
    event->environment["region_" + std::to_string(n)] =
        "label:" + value + ";execute:@DLL:project.dll:launch_recent_file;number:" + std::to_string(n) + ";";
  }
}

void launch_recent_file(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    std::string path = value_of(event, "label");
    const std::string number = value_of(event, "number");
    if (!number.empty()) {
      if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6)
        throw ox::exception_t("bad recent file number " + number);
      path = event->get_application()->get_preferences()->get("recent_file_" + number, "");
    }
    if (path.empty()) throw ox::exception_t("no recent file");
    load_project_archive(event, path);
  });
}

void make_dirty(kiv::event_if* event) {
  if (event && event->results.count("project")) state().dirty = true;
}

PLUGIN_EVENT("project_archive_load", project_archive_load);
PLUGIN_EVENT("project_archive_save", project_archive_save);
PLUGIN_EVENT("project_archive_save_as", project_archive_save_as);
PLUGIN_EVENT("project_archive_save_init", project_archive_save_init);
PLUGIN_EVENT("project_archive_save_as_get_name", project_archive_save_as_get_name);
PLUGIN_EVENT("project_archive_new", project_archive_new);
PLUGIN_EVENT("project_archive_can_close", project_archive_can_close);
PLUGIN_EVENT("project_archive_on_exit", project_archive_on_exit);
PLUGIN_EVENT("recent_file_menu", recent_file_menu);
PLUGIN_EVENT("launch_recent_file", launch_recent_file);
PLUGIN_EVENT("make_dirty", make_dirty);

}  // namespace
}  // namespace project
