// "find_project_holder" and "parse_cmd_line": the project options of the start-up command line.
#include "project/current.h"
#include "project/folders.h"
#include "project/handlers.h"
#include "project/save_record.h"
#include "project/template.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/join_path.h"
#include "ox/sha0.h"
#include "plat/shell.h"
#include "plat/window.h"

#include "plugin/handler.h"
#include "plugin/registry.h"

#include <cstdlib>
#include <filesystem>

namespace project {
namespace {

std::string option(kiv::event_if* event, const std::string& key) {
  const auto it = event->environment.find(key);
  return it == event->environment.end() ? std::string() : it->second;
}

// Deletes the stale temporary projects; the base and the app-data folders themselves stay, and
// so does everything this program did not make as a temporary project.
void clean_up(const std::string& base) {
  std::string folder = base;
  try {
    clean_stale_project_folders(base);
    for (const std::string& app_data : {ox::local_app_data_folder(), ox::shell_folder(CSIDL_APPDATA)}) {
      folder = path_add_backslash(app_data) + "Corvale/";
      if (!ox::path_exists(folder)) continue;
      ox::console << "Deleting files in " << folder << std::endl;
      clean_stale_project_folders(folder);
    }
  } catch (...) {
    ox::console << "Failed to clean directory " << folder << std::endl;
  }
}

// An archive named on the command line: a relative path is the product data folder's file when
// there is one, else the current folder's, as a shell user means it. Neither there: the error
// names both.
std::string archive_path_of(const std::string& data_folder, const std::string& path) {
  const std::string in_data = absolute_path(data_folder, path);
  if (path.find_first_of("/\\") == 0 || ox::file_exists(in_data)) return in_data;
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).string();
  if (error) return in_data;
  const std::string in_current = absolute_path(here, path);
  if (ox::file_exists(in_current)) return in_current;
  throw ox::exception_t("No such file : " + path + " (looked for " + in_data + " and " + in_current + ")");
}

// A start whose project did not open, told in its box, leaves an empty frame. While another
// instance shows its frame (the one whose Open started this one, typically) that frame is the
// user's: this one closes instead of standing empty in front of it.
void close_if_nothing_to_show(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application || !application->get_environment()->get("path_project", "").empty()) return;
  kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame");
  if (frame && another_instance_shows(frame->hwnd)) PostMessageA(frame->hwnd, WM_CLOSE, 0, 0);
}

// A design that an open offered from a kept folder (its Yes): this instance holds the folder while
// it shows the design, so that no open offers or discards it under the window, and its title says
// what it shows: "kept design of <the project's archive>", or, where its record cannot be trusted,
// "kept design in <folder>".
void hold_kept_design(kiv::application_if* application, const std::string& design) {
  const std::string base = path_add_backslash(temp_project_base(application));
  const std::string document = "/data.qdm";
  if (design.size() <= base.size() + document.size() || design.compare(0, base.size(), base) != 0 ||
      design.compare(design.size() - document.size(), document.size(), document) != 0)
    return;
  const std::string name = design.substr(base.size(), design.size() - base.size() - document.size());
  const std::string folder = base + name + "/";
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." ||
      !is_marked_project_folder(folder) || !current_folder_use().take(folder, true))
    return;
  // Named by the project whose work it is, by its whole path: two projects of one name differ.
  const record_read_t read = read_save_record(folder);
  std::string shown = "kept design in " + ox::strip_trailing_backslash(folder);
  if (read.shape == record_shape_t::record) {
    const std::string& project = read.record.from.empty() ? read.record.archive : read.record.from;
    if (!project.empty()) shown = "kept design of " + project;
  }
  kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame");
  if (frame && frame->hwnd) SetWindowTextA(frame->hwnd, window_title_with_project(frame->hwnd, shown).c_str());
}

enum class mode_t { open, deploy, connect };

// The archive the command line names, as written, and what to do with it: "/deploy", "/connect",
// "/open" or the first bare word, the first given. A design document is the host's own "/open": it
// is edited as its file, outside any project.
struct named_archive_t {
  std::string archive;
  mode_t mode = mode_t::open;
  bool design = false;
};

named_archive_t named_archive(kiv::event_if* event) {
  named_archive_t named;
  if (!(named.archive = option(event, "/deploy")).empty())
    named.mode = mode_t::deploy;
  else if (!(named.archive = option(event, "/connect")).empty())
    named.mode = mode_t::connect;
  else if ((named.archive = option(event, "/open")).empty())
    named.archive = option(event, "anon_0");
  named.design = path_extension(named.archive) == ".qdm";
  return named;
}

// Run before the windows are made: a start for a project that another instance holds (the
// single-open guard) asks that instance's frame forward (or, with none on this display, says so
// in a box) and ends with 0, having shown no frame, where "parse_cmd_line" would find it with this
// instance's frame already shown and given the keyboard. Anything else, a failure included, is
// left to "parse_cmd_line".
void find_project_holder(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    kiv::ref_t<kiv::application_if> application = event->get_application();
    if (!application) return;
    const named_archive_t named = named_archive(event);
    if (named.design) return;
    const std::string given = named.archive.empty() ? option(event, "/open_temp") : named.archive;
    if (given.empty()) return;
    project_place_t place = project_folder_in(temp_project_base(application.get()),
                                              archive_path_of(application->data_folder, given));
    const std::string name = option(event, "/project_name");
    if (!name.empty()) place.name = name;
    if (!project_lock_exists(place.folder)) return;
    ox::console << "project " << place.name << " is open in another instance" << std::endl;
    // An instance on another display holds it when its frame is not on this one: said here, as
    // nothing would come forward.
    if (const HWND holder = project_frame_elsewhere(place.name)) SetForegroundWindow(holder);
    else tell_open_elsewhere(nullptr, place.name);
    std::_Exit(0);
  });
}

void parse_cmd_line(kiv::event_if* event) {
  plugin::handle(event, "Parse Cmd Line", [event] {
    kiv::ref_t<kiv::application_if> application = event->get_application();
    if (!application) throw ox::exception_t("no application");
    auto personality = application->get_personality();
    archive_filter().pattern = personality->get("archive_extension", "*.???");
    archive_filter().label = personality->get("archive_label", "???");

    const std::string name = option(event, "/project_name");
    const named_archive_t named = named_archive(event);
    if (named.design) {
      try {
        hold_kept_design(application.get(), named.archive);
      } catch (const std::exception& e) {
        ox::console << "cannot hold the folder of " << named.archive << " : " << e.what() << std::endl;
      }
      return;
    }
    std::string archive = named.archive;
    const mode_t mode = named.mode;

    if (!archive.empty()) {
      archive = archive_path_of(application->data_folder, archive);
      ox::console << "opening project : " << archive << std::endl;
      open_project_archive(event, archive, name, true);
      if (mode == mode_t::deploy) {
        event->execute("@DLL:deployment.dll:run");
      } else if (mode == mode_t::connect) {
        const std::string user = option(event, "/user");
        const std::string password = option(event, "/pass");
        const std::string hash_file = option(event, "/hash_file");
        std::string hash;
        if (!password.empty())
          hash = ox::password_hash(user, password);
        else if (!hash_file.empty())
          hash = take_hash_file(hash_file);
        else
          hash = option(event, "/hash");
        event->environment["username"] = user;
        event->environment["hashword"] = hash;
        event->execute("@DLL:deployment.dll:connect");
      }
      return;
    }

    const std::string base = temp_project_base(application.get());
    if (count_running_instances() == 1) clean_up(base);
    std::string temporary = option(event, "/open_temp");
    if (!temporary.empty()) {
      temporary = archive_path_of(application->data_folder, temporary);
      ox::console << "opening temporary project : " << temporary << std::endl;
      state().temporary_archive = temporary;
      open_project_archive(event, temporary, name, true);
      return;
    }
    const project_place_t place = untitled_project_folder_in(base, current_folder_use());
    set_current_project(place.name, "", application.get());
    application->get_environment()->set("path_project", place.folder);
    create_project_document(place.folder, event);
    const std::string templates = personality->get("project_template_path", "");
    const std::string chosen = option(event, "/template");
    if (!chosen.empty() && !templates.empty()) {
      if (chosen.find("..") != std::string::npos || chosen.find_first_of("/\\") != std::string::npos)
        throw ox::exception_t("template name refused: " + chosen);
      open_project_document(ox::join_path(application->program_folder + templates, chosen + ".qdm"), event, true);
    }
  });
  if (!event->result) close_if_nothing_to_show(event);
}

PLUGIN_EVENT("find_project_holder", find_project_holder);
PLUGIN_EVENT("parse_cmd_line", parse_cmd_line);

}  // namespace
}  // namespace project
