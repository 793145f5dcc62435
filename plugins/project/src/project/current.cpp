// Opening a project archive and making a project current.
#include "project/current.h"

#include "project/folders.h"
#include "project/save_record.h"
#include "project/template.h"

#include "ox/archive.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/stopwatch.h"
#include "plat/dialog.h"
#include "plat/kernel.h"
#include "plat/window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <vector>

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

// A positive decimal setting of the personality; the default when absent or not one.
std::uint64_t limit_setting(kiv::application_if* application, const char* key, std::uint64_t default_value) {
  const std::string text = application->get_personality()->get(key, "");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0) return default_value;
  return value;
}

// "archive_unpack_max_bytes" (by default a multiple of the archive's size) and
// "archive_unpack_max_entries".
ox::unpack_limits_t unpack_limits(kiv::application_if* application) {
  ox::unpack_limits_t limits;
  limits.max_bytes = limit_setting(application, "archive_unpack_max_bytes", 0);
  limits.max_entries = limit_setting(application, "archive_unpack_max_entries", limits.max_entries);
  return limits;
}

// The frame of the instance (another, or this one) whose project is the archive's, by its title;
// null when it is not found (an instance on another display holds the project).
HWND holder_of(HWND main_window, const project_place_t& place) {
  return FindWindowA(nullptr, window_title_with_project(main_window, place.name).c_str());
}

// "2026-12-17 at 10:32:05", local time.
std::string when(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local {};
  char text[64] = {};
  if (!::localtime_r(&time, &local) || std::strftime(text, sizeof text, "%Y-%m-%d at %H:%M:%S", &local) == 0)
    return "at an unknown time";
  return std::string("on ") + text;
}

// What lay at a moved folder's record name, said as it was then.
std::string as_it_was(const std::string& odd) {
  static const std::pair<const char*, const char*> past[] = {
      {"is a folder", "was a folder"},
      {"is a link", "was a link"},
      {"is not a file", "was not a file"},
      {"belongs to another user", "belonged to another user"},
      {"is not a record of a save", "was not a record of a save"},
      {"is cut short", "was cut short"},
      {"is empty", "was empty"},
      {"cannot be read", "could not be read"},
      {"changed while it was read", "changed while it was read"},
  };
  for (const auto& [now, then] : past)
    if (odd == now) return then;
  return "could not be trusted (" + odd + ")";
}

// The project a record's save came from: its archive, or, for an untitled project's Save As, the
// archive it wrote.
std::string project_of(const save_record_t& record) { return record.from.empty() ? record.archive : record.from; }

// What the box says of a kept design: what is known of the save that left it, and whose work it
// may hold. Opened: the archive whose open shows it. An orphan's box never speaks of the project
// opened, which is not the design's.
std::string kept_design_text(const kept_design_t& kept, const std::string& opened) {
  const judgement_t& judged = kept.judgement;
  const record_read_t& read = judged.read;
  std::string told;
  if (read.shape == record_shape_t::untrusted) {
    const std::string what =
        !read.moved ? "its record, " + read.where + ", " + read.odd
        : read.where.empty() ? "before the folder was moved, what lay at its record's name " + as_it_was(read.odd)
                             : "before the folder was moved, its record, " + read.where + ", " + as_it_was(read.odd);
    told = "A design is kept in " + kept.folder + ", but the record of the save that left it cannot be trusted: " + what +
           ". Whose work the design holds, and whether that save finished, is not known.";
  } else {
    const save_record_t& record = read.record;
    const std::string project = project_of(record);
    // Its new archive was whole: it may have taken the archive's place, and moved since with it.
    const bool unsure = judged.orphan && record.whole;
    told = "A save of " + record.archive + " began " + when(record.began) +
           (unsure ? "; whether it finished is not known. " : " and did not finish. ") +
           "The design it was writing is kept in " + kept.folder;
    if (const std::optional<ox::file_stamp_t> now = design_file_of(kept.folder);
        now && is_design_changed(record, kept.folder))
      told += ", where it was saved again " + when(now->seconds) + ",";
    if (!judged.orphan) {
      const std::optional<ox::file_stamp_t> archive = file_identity(opened);
      if (archive && archive->seconds > record.began)
        told += " and " + opened + " was saved " + when(archive->seconds) +
                ", after that save began: the design may hold work that was not copied into it since.";
      else
        told += " and may hold work that " + opened + " lacks.";
      if (opened != project && opened != record.archive)
        told += " That save was of the project when it was at " + project + ".";
    } else {
      told += ". It is the work of the project that was at " + project +
              (record.from_real.empty() || record.from_real == project ? "" : " (" + record.from_real + ")") +
              ", which is not found: " + project +
              (judged.lost == lost_t::another ? " is another file now."
                                              : " is not there now (moved, renamed or deleted, or on a disk or in a "
                                                "folder that is away).") +
              " The design may hold work that no project here holds.";
    }
  }
  if (judged.orphan)
    return told +
           "\n\nYes opens that design in a window of its own, from which its pages can be copied into any project. "
           "No asks before discarding it. Cancel keeps it until the next open.";
  return told +
         "\n\nYes opens that design in a window of its own, where you can copy its pages into this project. No "
         "discards it and the work it holds, for good. Cancel keeps it until the next open.";
}

// Asked before an orphan goes: its project may be found again, and no other copy of its work may
// exist.
bool discard_confirmed(HWND owner, const kept_design_t& kept) {
  const record_read_t& read = kept.judgement.read;
  const std::string whose = read.shape == record_shape_t::record
                                ? "It holds the work of the project that was at " + project_of(read.record) +
                                      ", which may be found again"
                                : "Whose work it holds is not known";
  const std::string text = "Discard the design kept in " + kept.folder + "?\n\n" + whose +
                           ", and it may be the only copy of that work: discarded, the design and its work are gone "
                           "for good.";
  return MessageBoxA(owner, text.c_str(), "Discard Kept Design", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// The designs that saves with work left where they were writing them (the program killed, or ended
// after a failed save), for this archive: each in a box of its own, to be opened in a window of its
// own (a further instance on the design, where its pages can be copied into the project), discarded,
// or kept until the next open. Each is held while its box shows: another open at the same moment
// names it not, nor takes it from under the answer.
void offer_kept_designs(kiv::event_if* event, HWND owner, const std::string& base, const std::string& archive_path) {
  for (const kept_design_t& kept : kept_designs_for(base, archive_path)) {
    folder_use_t use;
    try {
      if (!use.take(kept.folder)) continue;  // another open names it, or its window shows it, or it went
    } catch (const std::exception&) {
      continue;
    }
    const std::string text = kept_design_text(kept, archive_path);
    switch (MessageBoxA(owner, text.c_str(), "Project Open", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3)) {
      case IDYES:
        use.release();  // the instance started for it holds it
        launch_new_instance(event, kept.folder + "data.qdm");
        break;
      case IDNO:
        if (kept.judgement.orphan && !discard_confirmed(owner, kept)) break;
        discard_kept_folder(kept.folder, read_save_record(kept.folder));
        break;
      default:
        break;
    }
  }
}

}  // namespace

project_state_t& state() {
  static project_state_t instance;
  return instance;
}

bool project_changed(kiv::event_if* event) {
  kiv::ref_t<kiv::context_if> context = event->get_context();
  return (context && context->is_modified()) || state().dirty;
}

std::string window_title_with_project(HWND main_window, const std::string& name) {
  char buffer[256] = {};
  GetWindowTextA(main_window, buffer, 255);
  std::string title = buffer;
  const std::size_t bracket = title.find('[');
  if (bracket != std::string::npos && bracket > 0) title.erase(bracket - 1);
  return title + " [" + name + "]";
}

void tell_open_elsewhere(HWND owner, const std::string& name) {
  MessageBoxA(owner, ("Project '" + name + "' is open in another window.").c_str(), "Project Open",
              MB_OK | MB_ICONINFORMATION);
}

HWND project_frame_elsewhere(const std::string& name) {
  struct search_t {
    const std::string& name;
    HWND found = nullptr;
  } search{name};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<search_t*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char title[256] = {};
        GetWindowTextA(window, title, sizeof title);
        if (process == static_cast<DWORD>(::getpid()) || window_title_with_project(window, s.name) != title)
          return TRUE;
        if (!s.found) s.found = window;
        if (!IsWindowVisible(window)) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void add_recent_file(kiv::pref_manager_if* preferences, recent_files_t& recent, const std::string& value) {
  if (value.empty() || std::find(recent.written.begin(), recent.written.end(), value) != recent.written.end())
    return;
  preferences->set("recent_file_" + std::to_string(recent.count), value);
  ++recent.count;
  recent.written.push_back(value);
}

void set_current_project(const std::string& name, const std::string& archive_path,
                         kiv::application_if* application) {
  state().archive_stamp.reset();
  state().unread_archive.clear();
  auto environment = application->get_environment();
  environment->set("project_name", name);
  const HWND main_window = main_window_of(application);
  if (main_window) SetWindowTextA(main_window, window_title_with_project(main_window, name).c_str());
  Sleep(250);
  environment->set("archive_path", archive_path);
  if (archive_path.empty()) return;
  auto preferences = application->get_preferences();
  const std::string r0 = preferences->get("recent_file_0", "");
  const std::string r1 = preferences->get("recent_file_1", "");
  const std::string r2 = preferences->get("recent_file_2", "");
  recent_files_t recent;
  for (const std::string* value : {&archive_path, &r0, &r1, &r2}) add_recent_file(preferences.get(), recent, *value);
  preferences->save();
}

bool open_project_archive(kiv::event_if* event, const std::string& archive_path, const std::string& name,
                          bool at_startup) {
  auto application = application_of(event);
  const HWND main_window = main_window_of(application.get());
  std::string base;
  try {
    base = temp_project_base(application.get());
  } catch (...) {
  }
  if (base.empty()) {
    MessageBoxA(main_window, "Temporary Project directory Undefined!", "Dir Error", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  wait_cursor_t wait;
  project_place_t place = project_folder_in(base, archive_path);
  if (!name.empty()) place.name = name;

  // The new project's lock is taken apart from the current one, which stays until it opened.
  project_lock_t& current = current_lock();
  const bool reopening = current.held() && current.name() == project_lock_name(place.folder);
  project_lock_t lock;
  folder_use_t use;
  if (!reopening && lock.acquire(place.folder)) {
    lock.release();
    const HWND holder = holder_of(main_window, place);
    if (holder) SetForegroundWindow(holder);
    if (at_startup) std::_Exit(0);
    // The holder's frame in front is the answer; a box here would come over it again.
    if (!holder) tell_open_elsewhere(main_window, place.name);
    return false;
  }

  // What killed saves left beside the archive holds nothing the kept designs do not, where a kept
  // design stands for it: the project's lock is this instance's now, and a save still running
  // elsewhere holds its own. Gone before the archive's stamp is taken: a second name of the
  // archive's going moves its change time.
  clear_save_leftovers(base, archive_path);
  // The archive's folders that hold nothing it lacks go, so no copy of it piles up; one in the way
  // that may hold work is set aside and offered below.
  try {
    settle_folders_of(base, archive_path);
  } catch (const std::exception& e) {
    ox::console << "cannot settle the folders of " << archive_path << " : " << e.what() << std::endl;
  }
  // Reopened, the project stays in the folder it has; another open unpacks into its place, or
  // beside it where an instance uses the folder there.
  std::string folder = application->get_environment()->get("path_project", "");
  bool made_folder = false;
  try {
    if (!reopening || folder.empty()) {
      folder = make_open_folder(place.folder, use);
      made_folder = true;
    }
    ox::stopwatch_t watch;
    ox::console << "dearchiving archive " << archive_path << " to path " << folder << " ..." << std::endl;
    // Taken before reading: a save by anyone meanwhile gives the archive another stamp.
    const std::optional<ox::file_stamp_t> stamp = ox::file_stamp(archive_path);
    ox::unpack_archive(archive_path, folder, unpack_limits(application.get()));
    set_current_project(place.name, archive_path, application.get());
    state().archive_stamp = stamp;
    application->get_environment()->set("path_project", folder);
    if (!open_project_document(folder + "data.qdm", event, false)) state().unread_archive = archive_path;
    ox::console << "dearchiving took " << watch.elapsed_ms() << "ms" << std::endl;
  } catch (...) {
    if (made_folder) {
      try {
        remove_project_folder(folder);
      } catch (...) {
      }
    }
    throw;
  }
  if (!reopening) {
    current.swap(lock);
    current_folder_use().swap(use);
  }
  offer_kept_designs(event, main_window, base, archive_path);
  return true;
}

void load_project_archive(kiv::event_if* event, const std::string& archive_path) {
  try {
    kiv::ref_t<kiv::context_if> context = event->get_context();
    auto application = application_of(event);
    project_state_t& s = state();
    const auto named = event->environment.find("override_project_name");
    const std::string name = named == event->environment.end() ? std::string() : named->second;
    if (!project_changed(event)) {
      const std::string previous = application->get_environment()->get("path_project", "");
      if (!open_project_archive(event, archive_path, name, false)) {
        event->result = true;
        return;
      }
      if (!name.empty()) s.temporary_archive = archive_path;
      if (context) context->flush_undo();
      const std::string opened = application->get_environment()->get("path_project", "");
      if (!previous.empty() && previous != opened) remove_project_folder(previous);
      event->result = false;
    } else {
      // A project open in an instance: that one comes forward, for the input that chose it here,
      // without an instance started only to find it (shown, given the keyboard and gone again);
      // a box here tells of one without a frame on this desktop.
      std::string base;
      try {
        base = temp_project_base(application.get());
      } catch (...) {
      }
      project_place_t place = project_folder_in(base, archive_path);
      if (!name.empty()) place.name = name;
      const HWND main_window = main_window_of(application.get());
      if (base.empty() || !project_lock_exists(place.folder)) launch_new_instance(event, archive_path);
      else if (const HWND holder = holder_of(main_window, place)) SetForegroundWindow(holder);
      else tell_open_elsewhere(main_window, place.name);
      event->result = true;
    }
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, ("Error opening project '" + archive_path + "' : " + e.what()).c_str(), "Project Error", MB_OK);
    throw;
  } catch (...) {
    MessageBoxA(nullptr, ("Error opening project '" + archive_path + "' : UNKNOWN").c_str(), "Project Error", MB_OK);
    throw;
  }
}

}  // namespace project
