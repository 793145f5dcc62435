// The record a save keeps beside the project folder it saves (".<folder name>.save"), from before
// it writes the design until its new archive is in place. It alone tells, after the program was
// killed at any moment, whether the folder holds work that no archive holds; nothing is judged by
// comparing the folder's files with an archive's.
//
// A record is one save of one archive, kept as data: the archive it writes and the project it came
// from, and the steps done (began; the design whole in the folder; the new archive whole, with its
// identity on disk). A project is a file, not a name: the record notes which file the project's
// archive was when the save began (file_identity), and the file with that identity, wherever it is
// now, is the project; another file at the path it had is another project. Whether the new archive
// is in place is read off the disk likewise. One function (judge_kept_folder) decides from the
// record and what lies on disk now what an open or a clean-up makes of the folder.
//
// The record goes with its folder (move_aside, Save As's move, the removal); a folder made anew
// drops one a killed move left under its name. A record is this user's regular file, written
// whole by a rename from inside its folder (a kill leaves no file of its own beside it). Anything
// else at the name (a folder, a link, a pipe, another user's file, bytes that are no record) is
// never followed or written through, and counts as a save whose end and project are not known.
#pragma once

#include "ox/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace project {

// Which file a path holds, as a kept design knows its project: device, inode, size and
// modification time (ox::file_stamp_t without its change time, which a second name, a move or a
// mode change moves). The size and modification time tell a file put where another was, which may
// get the inode that one had, and a file written over, from the same file. Links are followed.
std::optional<ox::file_stamp_t> file_identity(const std::string& path);
// Whether the file now (none: nothing there) is the one noted. A file system mounted again may give
// its files another device number: at the place where the file was noted (`same_place`), the noted
// inode, size and modification time are enough.
bool is_same_file(const ox::file_stamp_t& noted, const std::optional<ox::file_stamp_t>& now, bool same_place);

struct save_record_t {
  std::string archive;     // the archive the save writes, as the project names it
  std::string from;        // the project's archive when the save began; empty for an untitled one
  std::string from_real;   // `from` with its links resolved then (a folder behind a link, say)
  // The file `from` was when the save began, and the one a later save of the project put (or was
  // about to put) in its place: a kept design follows its project through the project's saves.
  std::optional<ox::file_stamp_t> from_file, from_next;
  std::int64_t began = 0;  // seconds since the epoch
  bool work = false;       // the project had changes that no archive holds when the save began
  bool design = false;     // the design that save wrote is whole in the folder
  // The folder's design file (its device and inode) when the save began: the save writes its
  // design whole and renames it over that one, so another file there is the save's, whole, even
  // before `design` is noted.
  std::optional<ox::file_stamp_t> design_before;
  // The design the save wrote (file_identity), once whole: another one there since was saved into
  // the folder afterwards (a kept design edited in a window of its own).
  std::optional<ox::file_stamp_t> written;
  // The new archive once it is whole, noted before it takes the archive's place: the file with this
  // identity is the save's.
  std::optional<ox::file_stamp_t> whole;

  bool operator==(const save_record_t&) const = default;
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
  // For an untrusted one, where that lies: the record's name, or, for a folder moved since (which
  // took a record saying so along), the name its record had before the move; empty where an
  // earlier version's move did not say.
  std::string where;
  bool moved = false;
};
record_read_t read_save_record(const std::string& folder);
// The record a text holds, as read_save_record reads a file's bytes: a record of this version or
// an earlier one whole, or untrusted with what is wrong with it. Any bytes may come: the file is at
// a name that anyone may have written to.
record_read_t parse_save_record(const std::string& text);
// The text of a record, which parse_save_record reads back as that record.
std::string save_record_text(const save_record_t& record);
// Where the folder's record lies: ".<folder name>.save" beside it.
std::string save_record_path(const std::string& folder);
// The folder's design file (data.qdm, a regular file, not followed): its file_identity; none
// without one.
std::optional<ox::file_stamp_t> design_file_of(const std::string& folder);
// Whether the record's new archive took the archive's place: the file with its noted identity is at
// the archive's path, or is `opened` (empty: none), which it is where it moved since.
bool is_landed(const save_record_t& record, const std::string& opened = {});
// Whether the design that the record's save wrote is whole in the folder: noted, or the folder's
// design file is no longer the one there when the save began.
bool is_design_whole(const save_record_t& record, const std::string& folder);
// Whether the folder's design is another than the one the save noted it wrote: saved there since.
bool is_design_changed(const save_record_t& record, const std::string& folder);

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
  // The new archive is whole, with that stamp, just before it takes the archive's place. A save of
  // the project's archive over itself takes the kept designs of the project along (follow_project):
  // once the rename is done, the file they belong to is the new one.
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

// The kept designs of the base (folders with a record of a save with work, but `folder`'s own) whose
// project is the file `was` are given that project's archive, its links resolved, as it is now,
// and `next`, the file a save is about to put in its place. One whose record cannot be written is
// said on the console and stays with `was`.
void follow_project(const std::string& base, const std::string& folder, const std::string& archive,
                    const ox::file_stamp_t& was, const ox::file_stamp_t& next) noexcept;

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
  offer,   // it may hold work that an archive lacks: the open names it
  leave,   // it may hold work of a project found elsewhere, or is not this open's to name
};
// Why an orphan's project was not found.
enum class lost_t {
  none,
  gone,     // nothing at the path the project had (moved, renamed, deleted, or away)
  another,  // another file at that path
  unknown,  // the record cannot be trusted: whose work it is is not known
};
struct judgement_t {
  verdict_t verdict = verdict_t::settle;
  record_read_t read;
  // The archive opened is the project the folder's save came from (or the archive a Save As
  // wrote): its file, wherever it is now, or for an earlier version's record, its path.
  bool own = false;
  // Offered though the archive opened is not its project's: no file of the project's identity is
  // found (or the record cannot be trusted), and the open is not of another file at its path.
  bool orphan = false;
  lost_t lost = lost_t::none;
};
// What the open of `opened` (an archive path; empty for a start without a project) makes of the
// folder. Settled: no record; a save without work; one killed before its design was whole; one
// whose new archive took the archive's place (whatever came to the archive after it), unless the
// folder's design was saved again since; a folder without a design. Otherwise the folder may hold
// work: offered at the open of its project's file, wherever it is now (or of the archive a Save As
// wrote, by its path); left while that file is found where the project was; where it is found
// nowhere, an orphan, offered at any open but that of another file at the project's path. An
// untrusted record is an orphan. A start's clean-up (no open) settles only.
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
// the archive's (its folder's name, set aside or not, or a record whose project it is) and are
// settled, marked, this user's and used by no instance. The caller holds the archive's lock
// (project_lock_t). Returns how many went.
int settle_folders_of(const std::string& base, const std::string& archive);

// At the open of the archive, before settle_folders_of: removes what killed saves left beside it
// (ox::remove_save_leftovers) where that holds no whole new archive, or where a folder of the base
// stands for those saves (a record whose project the archive is: a kept design, or a save settled
// now). A whole new archive that no folder here stands for may be a save's only copy of its work
// (its kept design discarded while the archive was away, or made on another machine): it stays,
// said on the console.
void clear_save_leftovers(const std::string& base, const std::string& archive);

// Removes a settled or discarded folder (remove_project_folder) and what its save left beside the
// archive it wrote (ox::remove_save_leftovers), which no open of a never-made archive would.
void discard_kept_folder(const std::string& folder, const record_read_t& read);

}  // namespace project
