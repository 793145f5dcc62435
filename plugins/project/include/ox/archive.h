// The project archive: a zip file holding every regular file of a project folder, its packing,
// unpacking and safe rewrite. Over libzip, which writes an archive only when it is closed.
//
// Entry names are written with '/' and read with '/' or '\', at most archive_name_max_bytes long
// and archive_name_max_parts components deep. Unpacking refuses, before writing anything, entries
// that could land outside the folder, links, duplicate names, longer or deeper names, entries that
// share bytes, archives past the unpack limits and archives larger than the free space. It writes
// regular files only (0600, in 0700 folders), first into a staging folder, each checked against
// its size and CRC, and moves them into place once all are whole; a failure removes what it wrote.
#pragma once

#include "ox/exception.h"
#include "ox/files.h"  // file_stamp_t

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace ox {

class archive_exception_t : public exception_t {
public:
  // "archive_t error : \n  file : <path>\n  error : <description> (<mode name>)"; no mode for 0.
  archive_exception_t(const std::string& path, const std::string& description, int mode);
};

// Bounds of one unpack.
struct unpack_limits_t {
  std::uint64_t max_bytes = 0;  // unpacked bytes in all; 0: default_unpack_budget of the archive
  std::uint64_t max_entries = 10000;  // files and folders, those an entry's path implies too
};

// Bounds of every entry name, for packing and unpacking alike: a folder is not packed into an
// archive that could not be unpacked.
constexpr std::size_t archive_name_max_bytes = 1024;
constexpr std::size_t archive_name_max_parts = 64;
// Why an entry name of that many bytes and path components is refused ("entry '<name>' is longer
// than 1024 bytes", "... is more than 64 levels deep"; a long name is shown cut short), or empty.
std::string archive_name_problem(const std::string& name, std::size_t parts);
// 100 times the archive's size, at least 64 MiB and at most 4 GiB.
std::uint64_t default_unpack_budget(std::uint64_t archive_size);

enum archive_open_mode_t : int { open_rw = 1, open_ro = 2, open_new = 3 };

// "open_rw", "open_ro", "open_new", else "???".
std::string archive_open_mode_name(int mode);

class archive_t {
public:
  archive_t() = default;
  ~archive_t();  // discards an archive still open: nothing half-written is committed
  archive_t(const archive_t&) = delete;
  archive_t& operator=(const archive_t&) = delete;

  // Opens or creates the archive. A failure that libzip describes as "Invalid argument" is tried
  // again after 1000 ms, at most three attempts in all, with two console lines per retry.
  void open(const std::string& path, int mode);
  // Adds the file under the entry name (separators stored as '/'), default compression. Data is
  // read when the archive is committed.
  void add_file(const std::string& source_path, const std::string& entry_name);
  // Adds the source's data likewise; the archive takes the source over, on failure too. shown
  // names the data in a failure.
  void add_source(zip_source_t* source, const std::string& entry_name, const std::string& shown);
  // Every entry into the folder, under its relative path (see the header comment).
  void extract_all(const std::string& folder, const unpack_limits_t& limits = {});
  // Writes the archive and closes it; a failure throws and leaves no archive open.
  void commit();
  // Called as commit writes the archive, with the part written so far (0 to 1), from the moment
  // the file it writes is made; it must not throw.
  void on_progress(std::function<void(double)> tell) { progress_ = std::move(tell); }
  // Closes without throwing: a failure writes "zip_file_t exception: <text>" to standard output.
  void close();

  bool is_open() const { return zip_ != nullptr; }
  // Entries in the open archive.
  long long entry_count() const;

private:
  zip_t* zip_ = nullptr;
  std::string path_;
  std::function<void(double)> progress_;
};

// Packs the folder's files into a new archive at the path and commits it; returns the entries.
// A folder without files gives the end record alone, saved like any other file (a temporary file
// renamed over the path, never written through a link there).
long long pack_folder(const std::string& folder, const std::string& archive_path);
// Adds the folder's regular files (name order), then recurses into its sub-folders (name order),
// names prefixed. Symbolic links and other non-regular files are skipped with a console line.
// The tree is walked and its files are read by descriptor from the folder, never through a link;
// a file whose entry name is past the name bounds, or a non-empty folder whose files would be,
// throws archive_exception_t.
long long pack_directory(archive_t& archive, const std::string& folder, const std::string& prefix);
void unpack_archive(const std::string& archive_path, const std::string& folder, const unpack_limits_t& limits = {});
// What a rewrite put in place: the file written (the path, or the file a link of the user's there
// names), its stamp there, and whether the previous archive is kept as "<file>.bak" (when not, the
// note says why: whose file is in the way).
struct written_archive_t {
  std::string path;
  file_stamp_t stamp;
  bool backup_kept = false;
  std::string note;
};
// What a failed rewrite did to the archive that was there: its only changes are the second name
// it gave it for the backup and that name's removal, which move the archive's change time.
// `before` is the archive's stamp just before the first, `after` its stamp just after the last,
// empty when anything else changed the archive in between; both are empty when the rewrite
// failed before it touched the archive.
struct rewrite_changes_t {
  std::optional<file_stamp_t> before, after;
};
// Called with the new archive's stamp once it is whole and checked, just before one rename puts it
// in the archive's place, where it keeps that stamp but for its change time; a throw fails the save.
using before_placing_t = std::function<void(const file_stamp_t& whole)>;
// Replaces the archive at the path by a fresh pack of the folder, keeping the previous one as
// "<path>.bak"; a path that is a link of the user's own is the file it names (save_target), whose
// folder holds the save's files. They are made in a folder of the save's own beside the path
// ("<path>.<mark>.tmp/", create_own_folder: made exclusively, 0700, by a name that tells it for a
// save's), held with an flock while the save runs: the new archive as the file of the archive's
// name in it, libzip's file as libzip writes that one (named by libzip, and so the save's by the
// folder alone), and the previous archive's second name. The new archive is committed, synced and
// checked before the old archive is touched, and one rename puts it in place, so the path always
// holds an archive. The previous archive gets its second name (a hard link, or a copy) and becomes
// "<path>.bak" only once the new one is in place; a ".bak" or ".tmp" that cannot be replaced
// (another user's, in a folder with the sticky bit) never stops the save, nor is it followed or
// written through. The new archive takes the old one's mode (keep_mode_of) just before it is put
// in place. A failure removes the save's folder again, so it leaves nothing of its own, and tells
// in `changes` what it did to the archive; a save that completes removes what earlier saves of
// the archive left (remove_save_leftovers).
// `once_placed` is called as soon as the new archive is in place, before the backup and the
// clean-up that follow; it must not throw.
written_archive_t write_archive(const std::string& archive_path, const std::string& folder,
                                rewrite_changes_t* changes = nullptr, const before_placing_t& before_placing = {},
                                const std::function<void()>& once_placed = {});

// What saves of the archive that never finished (killed, a power cut) left of this user's beside
// it: their folders "<path>.<mark>.tmp/" (listed with the '/'), and an earlier form's files
// "<path>.<mark>.tmp" (its new archive) and "<path>.<mark>.bak", each known by the save's own name
// (is_own_name), so that no file the user named is ever taken for one; those of them that hold a
// new archive that is whole; and the newest of those new archives, or empty. Another user's are
// not listed. A folder a live save holds is listed too.
struct save_leftovers_t {
  std::vector<std::string> files;
  std::vector<std::string> whole;  // of `files`
  std::string newest_archive;
};
save_leftovers_t save_leftovers(const std::string& archive_path);
// Removes what save_leftovers lists, but for the folder of a save that still runs, and, with
// `keep_whole`, but for what holds a whole new archive (which may be the only copy of a save's work).
void remove_save_leftovers(const std::string& archive_path, bool keep_whole = false);

// Test hooks. open_fault: a libzip error code that an open attempt fails with instead of
// opening (0 opens). rewrite_fault: called with the name of each step of write_archive before
// it runs ("pack", "verify", "keep_bak", "rename"), once the new archive is in place ("placed"),
// within a pack as the archive's file starts being written ("write"; a throw fails the pack once
// it is written), and within a pack of a folder without files before its end record is written
// ("empty_record"); it may throw.
namespace archive_hooks {
void set_open_fault(std::function<int(const std::string& path, int mode, int attempt)> fault);
void set_rewrite_fault(std::function<void(const std::string& step)> fault);
}  // namespace archive_hooks

}  // namespace ox
