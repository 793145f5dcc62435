// The record a save keeps beside the project folder it saves (".<folder name>.save"), from before
// it writes the design until the archive holds the folder. It alone tells, after the program was
// killed at any moment, whether the folder holds work that no archive holds: a folder is kept for
// the user only where a save with work began and its new archive never took the archive's place.
// Nothing is judged by comparing the folder's files with an archive's.
//
// The record goes with its folder (move_aside, Save As's move, the removal); a folder made anew
// drops one a killed move left under its name. Records are this user's regular files; anything
// else at the name is not one.
#pragma once

#include "ox/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace project {

struct save_record_t {
  std::string archive;     // the archive the save writes, as the project names it
  std::string from;        // the project's archive when the save began; empty for an untitled one
  std::int64_t began = 0;  // seconds since the epoch
  bool work = false;       // the project had changes that no archive holds when the save began
  // The new archive once it is whole, noted before it takes the archive's place: the archive with
  // this stamp (its change time aside, which the rename moves) is the save's.
  std::optional<ox::file_stamp_t> whole;
};

// Writes the folder's record, replacing any, and syncs the base: before the save writes anything
// into the folder. Throws ox::exception_t when it cannot.
void begin_save(const std::string& folder, const save_record_t& record);
// Notes the new archive's stamp in the record (write_archive's before_placing).
void note_whole_archive(const std::string& folder, const ox::file_stamp_t& whole);
// Takes the folder's record away: the archive holds the folder, or the folder is made anew.
void end_save(const std::string& folder);
// The folder's record; none without one. One that cannot be read is taken for a save with work
// whose archive is not known.
std::optional<save_record_t> read_save_record(const std::string& folder);
// Copies the folder's record to the name of the folder `to`, or takes away one there when the
// folder has none: before the folder moves there.
void copy_save_record(const std::string& folder, const std::string& to);

// Whether the folder holds the design of a save that had work and did not finish: its record says
// work, the archive it names does not hold the save's new archive, and the folder holds a design.
bool holds_unsaved_work(const std::string& folder);

// The folders of the base that hold unsaved work (holds_unsaved_work), this user's and used by no
// instance, whose save belongs to the archive: it wrote or came from that path, wrote an archive
// of the same file name (the project moved or copied since), or wrote one that is no longer there
// (no open would name it otherwise). Oldest save first.
struct kept_design_t {
  std::string folder;  // ends with '/'
  save_record_t record;
};
std::vector<kept_design_t> kept_designs_for(const std::string& base, const std::string& archive);

}  // namespace project
