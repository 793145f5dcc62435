// The record a save keeps beside the project folder it saves (".<folder name>.save"), from before
// it writes the design until its new archive is in place. It alone tells, after the program was
// killed at any moment, whether the folder holds work that no archive holds; nothing is judged by
// comparing the folder's files with an archive's.
//
// A record is one save of one archive, kept as data: the archive it writes and where the project
// came from, and the steps done (began; the design whole in the folder; the new archive whole,
// with its identity on disk). Whether the new archive is in place is read off the disk: the
// archive there now has that identity. One function (judge_kept_folder) decides from the record
// and what lies on disk now what an open or a clean-up makes of the folder.
//
// The record goes with its folder (move_aside, Save As's move, the removal); a folder made anew
// drops one a killed move left under its name. A record is this user's regular file, written
// whole by a rename from inside its folder (a kill leaves no file of its own beside it). Anything
// else at the name (a folder, a link, a pipe, another user's file, bytes that are no record) is
// never followed or written through, and counts as a save whose end is not known.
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
  bool design = false;     // the design that save wrote is whole in the folder
  // The folder's design file (its device and inode) when the save began: the save writes its
  // design whole and renames it over that one, so another file there is the save's, whole, even
  // before `design` is noted.
  std::optional<ox::file_stamp_t> design_before;
  // The new archive once it is whole, noted before it takes the archive's place: the archive with
  // this stamp (its change time aside, which the rename moves) is the save's.
  std::optional<ox::file_stamp_t> whole;
};

// What lies at a folder's record name.
enum class record_shape_t {
  none,       // nothing: no save of the folder is under way or unfinished
  record,     // a record of this user's that reads whole
  untrusted,  // anything else: what the save did is not known
};
struct record_read_t {
  record_shape_t shape = record_shape_t::none;
  save_record_t record;  // for a record
  std::string odd;       // for an untrusted one, what lies there: "is a folder", "is a link", ...
};
record_read_t read_save_record(const std::string& folder);
// Where the folder's record lies: ".<folder name>.save" beside it.
std::string save_record_path(const std::string& folder);
// The folder's design file (data.qdm, a regular file): its device and inode; none without one.
std::optional<ox::file_stamp_t> design_file_of(const std::string& folder);
// Whether the record's new archive is in place: the archive it names has the stamp it noted.
bool is_in_place(const save_record_t& record);
// Whether the design that the record's save wrote is whole in the folder: noted, or the folder's
// design file is no longer the one there when the save began.
bool is_design_whole(const save_record_t& record, const std::string& folder);

// The record of one save of the folder, written as its steps are done. Where something that is
// not a record of this user's lies at the name and cannot be replaced (a folder, another user's
// file), the save goes on without one: that thing already counts as a save whose end is not known.
// A write that fails otherwise throws ox::exception_t, and the save must not go on.
class recorded_save_t {
public:
  // Began: written, and the base synced, before the save writes anything into the folder. A
  // record an earlier save of the folder left (it failed) keeps the design it wrote counted: the
  // folder holds that design until this save's is whole.
  recorded_save_t(std::string folder, save_record_t record);
  recorded_save_t(const recorded_save_t&) = delete;
  recorded_save_t& operator=(const recorded_save_t&) = delete;
  // The design this save wrote is whole in the folder.
  void design_whole();
  // The new archive is whole, with that stamp, just before it takes the archive's place.
  void archive_whole(const ox::file_stamp_t& whole);
  // The archive holds the folder: the save is settled and its record goes. A record that cannot be
  // removed is said on the console; it is settled anyway where the archive keeps the save's stamp.
  void placed() noexcept;

  const save_record_t& record() const { return record_; }

private:
  void write();

  std::string folder_;
  save_record_t record_;
  bool recorded_ = true;  // false where the name holds something this save cannot replace
};

// Takes the folder's record away, and what else of this user's lies at its name (never following
// a link). Something it cannot remove (a folder, another user's file) stays, said on the console.
void drop_save_record(const std::string& folder) noexcept;
// Gives the folder `to` the record of `folder` (a second name of the same file), or takes away one
// there when it has none: before the folder moves there. Where the record is not one of this
// user's, `to` gets a record that says so, so the moved folder still counts as holding work.
void copy_save_record(const std::string& folder, const std::string& to);

// ---- what an open or a clean-up makes of a project folder
enum class verdict_t {
  settle,  // it holds nothing that no archive holds: it goes silently, with its record
  offer,   // it may hold work that an archive lacks: the open of its project names it
  leave,   // it may hold work of another project, whose archive is there: left for that one's open
};
struct judgement_t {
  verdict_t verdict = verdict_t::settle;
  record_read_t read;
  // Offered though the archive opened is not the save's, because the save's archive (and the one
  // it came from) is no longer there, or, with an untrusted record, no archive is known.
  bool orphan = false;
};
// What the open of `opened` (an archive path; empty for a start without a project) makes of the
// folder. Settled: no record; a save without work; one killed before its design was whole; one
// whose new archive is in place (whatever came to the archive after it); a folder without a
// design. Otherwise the folder may hold work. It is offered at the open of the save's archive or
// of the one it came from (by path, or the same file by another path), and, where both are gone,
// at any open (an orphan). An untrusted record is offered at the open of the archive whose folder
// its name is (an untitled folder's at any open). Otherwise it is left for its own project's open.
judgement_t judge_kept_folder(const std::string& folder, const std::string& opened);

// Whether the folder may hold work that no archive holds (its judgement is no settle).
bool holds_unsaved_work(const std::string& folder);

// The folders of the base that the open of the archive offers (judge_kept_folder), this user's,
// marked, and used by no instance (a kept design open in a window of its own is used). Oldest save
// first; those whose date is not known last.
struct kept_design_t {
  std::string folder;  // ends with '/'
  judgement_t judgement;
};
std::vector<kept_design_t> kept_designs_for(const std::string& base, const std::string& archive);

// At the open of the archive, before its folder is made: removes the folders of the base that are
// the archive's (its folder's name, set aside or not, or a record that names it) and are settled,
// marked, this user's and used by no instance. The caller holds the archive's lock (project_lock_t).
// Returns how many went.
int settle_folders_of(const std::string& base, const std::string& archive);

// Removes a settled or discarded folder (remove_project_folder) and what its save left beside the
// archive it wrote (ox::remove_save_leftovers), which no open of a never-made archive would.
void discard_kept_folder(const std::string& folder, const record_read_t& read);

}  // namespace project
