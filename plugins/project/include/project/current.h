// The current project: opening an archive into this instance (or handing it to another), making
// a project current, and the plug-in's project state.
#pragma once

#include "kiv/kiv.h"
#include "ox/archive.h"
#include "plat/types.h"

#include <optional>
#include <string>
#include <vector>

namespace project {

// The plug-in's project state besides the environment values and the lock.
struct project_state_t {
  bool dirty = false;                  // changes outside the document's undo history
  std::string temporary_archive;       // deleted at exit
  // The archive as this instance last read or wrote it; none for a project without one (or one
  // made current since). A save over an archive that no longer has this stamp asks first.
  std::optional<ox::file_stamp_t> archive_stamp;
  // The archive whose design did not open: the frame holds none of it, so Save never writes
  // over it (Save As to another file still saves). Empty once another project is made current.
  std::string unread_archive;
};
project_state_t& state();

// Whether the current project has changes to lose: its document is modified (since it was opened,
// made or saved) or the dirty flag is set. The one answer for opening another project here, New
// and the close check, however the project came (an archive on the command line, Open, untitled).
bool project_changed(kiv::event_if* event);

// Opens the archive here while the current project has no changes, else in a new instance. Sets
// the result flag false when it opened here. A failure shows the "Project Error" box and
// propagates.
void load_project_archive(kiv::event_if* event, const std::string& archive_path);

// Opens the archive in this instance. When another instance holds the project, that instance is
// brought to the front; at start-up this process then ends with 0, otherwise false is returned
// with this instance's project untouched (the user is told when no frame of the holder was
// found). A failure leaves the current project and its lock as they were.
bool open_project_archive(kiv::event_if* event, const std::string& archive_path, const std::string& name,
                          bool at_startup);

// Forgets the stamp of the previous archive (the caller gives the new one's) and whether its
// design was read.
void set_current_project(const std::string& name, const std::string& archive_path,
                         kiv::application_if* application);
std::string window_title_with_project(HWND main_window, const std::string& name);
// A frame of another instance that shows the project, for a start-up without a frame of its own
// (whose title the others' would begin with): a top-level window of another process titled
// "<title> [<name>]", a visible one first; null when there is none.
HWND project_frame_elsewhere(const std::string& name);
// The answer when the instance holding the project has no frame on this desktop (it is on another
// display): a box, owned by `owner` (null for none).
void tell_open_elsewhere(HWND owner, const std::string& name);

// One step of the recent-file update: stores the value as "recent_file_<n>" unless it is empty or
// already written.
struct recent_files_t {
  int count = 0;
  std::vector<std::string> written;
};
void add_recent_file(kiv::pref_manager_if* preferences, recent_files_t& recent, const std::string& value);

}  // namespace project
