// The record of a save beside its project folder: its text, how it is written, read and moved.
#include "project/save_record.h"

#include "project/folders.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "plat/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <utility>

namespace project {
namespace {

// Keeps a small text record beside a project folder that tells how far a save got, so that what an
// interrupted save left can be judged later. recorded_save_t writes it on construction, in
// design_whole and in archive_whole, and placed removes it. text_of and record_of are the two ends
// of the format and must change together. write_record replaces the file by a rename, and
// read_record_file reports whatever it cannot accept as untrusted instead of throwing. Files are
// recognised by their stamps, not by their content.
constexpr const char* record_suffix = ".save";
// Checked against the size before the open and again during the read, since the file may grow in
// between.
constexpr std::size_t record_max_bytes = 64u << 10;

// One value a line: a '\' and a line end escaped, so any path fits.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Works through the text from left to right, so two backslashes and an "n" give one backslash and
// an "n", not a line end. A lone backslash at the end is kept.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// Writes the five numbers in the order in which identity reads them. An unset identity gets no
// line and so stays unset when read back.
void put_identity(std::ostringstream& out, const char* key, const std::optional<ox::file_stamp_t>& id) {
  if (id) out << key << " " << id->device << " " << id->inode << " " << id->size << " " << id->seconds << " "
              << id->nanoseconds << "\n";
}

// record_of demands the archive, began and work lines and a began above 0: a record written with
// began 0 reads back as untrusted.
std::string text_of(const save_record_t& record) {
  std::ostringstream out;
  out << "archive " << escaped(record.archive) << "\nfrom " << escaped(record.from) << "\nbegan " << record.began
      << "\nwork " << (record.work ? 1 : 0) << "\ndesign " << (record.design ? 1 : 0) << "\n";
  if (!record.from_real.empty()) out << "from_real " << escaped(record.from_real) << "\n";
  put_identity(out, "from_file", record.from_file);
  put_identity(out, "from_next", record.from_next);
  if (const auto& d = record.design_before) out << "design_before " << d->device << " " << d->inode << "\n";
  put_identity(out, "written", record.written);
  put_identity(out, "whole", record.whole);
  return out.str();
}

// What a moved folder's record says where the one it had was not to be trusted: what lay there,
// and where.
std::string unknown_text(const record_read_t& read) {
  return "unknown " + escaped(read.odd) + "\n" + (read.where.empty() ? "" : "where " + escaped(read.where) + "\n");
}

// A number that is the whole word, nothing before or after it.
template <class T>
bool number(std::istringstream& in, T& value) {
  std::string word;
  if (!(in >> word)) return false;
  // A number too large for the type sets the error, so it is refused and not wrapped.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

// One number, and nothing after it.
template <class T>
bool single(std::istringstream& in, T& value) {
  std::string more;
  return number(in, value) && !(in >> more);
}

// Device, inode, size and modification time, and nothing after them.
bool identity(std::istringstream& in, std::optional<ox::file_stamp_t>& out) {
  // Filled apart from the result, which stays untouched when a later number is bad.
  ox::file_stamp_t id;
  std::string more;
  if (!number(in, id.device) || !number(in, id.inode) || !number(in, id.size) || !number(in, id.seconds) ||
      !number(in, id.nanoseconds) || (in >> more))
    return false;
  out = id;
  return true;
}

const char* const not_a_record = "is not a record of a save";

// The record the text holds: every line a known key given once, ending with a line end, with the
// archive, a time after the epoch and the work flag, each flag 0 or 1. A record of an earlier
// version has no design step (its design counts as whole) and no identities (its project is
// known by its path). A moved folder's record that says its record was not to be trusted is
// "unknown" first, with where that record lay after it.
record_read_t record_of(const std::string& text) {
  record_read_t read;
  // Untrusted until the end is reached: each early return refuses the text. The record may then be
  // half filled, so callers must look at the shape before they use it.
  read.shape = record_shape_t::untrusted;
  if (text.empty() || text.back() != '\n') {
    read.odd = text.empty() ? "is empty" : "is cut short";
    return read;
  }
  read.odd = not_a_record;
  save_record_t& record = read.record;
  record.design = true;
  std::set<std::string> keys;
  std::istringstream lines(text);
  bool unknown = false;
  std::string unknown_odd, unknown_where;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (!keys.insert(key).second) return read;
    std::istringstream in(value);
    int flag = 0;
    if (unknown) {
      if (key != "where") return read;
      unknown_where = unescaped(value);
    } else if (key == "unknown" && keys.size() == 1) {
      unknown = true;
      unknown_odd = unescaped(value);
    } else if (key == "archive") {
      record.archive = unescaped(value);
    } else if (key == "from") {
      record.from = unescaped(value);
    } else if (key == "from_real") {
      record.from_real = unescaped(value);
    } else if (key == "began") {
      if (!single(in, record.began) || record.began <= 0) return read;
    } else if (key == "work" || key == "design") {
      if (!single(in, flag) || (flag != 0 && flag != 1)) return read;
      (key == "work" ? record.work : record.design) = flag == 1;
    } else if (key == "from_file" || key == "from_next" || key == "written" || key == "whole") {
      if (!identity(in, key == "from_file"   ? record.from_file
                        : key == "from_next" ? record.from_next
                        : key == "written"   ? record.written
                                             : record.whole))
        return read;
    } else if (key == "design_before") {
      ox::file_stamp_t d;
      std::string more;
      if (!number(in, d.device) || !number(in, d.inode) || (in >> more)) return read;
      record.design_before = d;
    } else {
      return read;
    }
  }
  if (unknown) {
    read.record = {};
    read.odd = unknown_odd.empty() ? not_a_record : unknown_odd;
    read.where = unknown_where;
    // Tells read_save_record to keep the place named in the text, which is where the refused
    // record first lay, instead of putting in this file's own path.
    read.moved = true;
    return read;
  }
  if (!keys.count("archive") || !keys.count("began") || !keys.count("work")) return read;
  read.shape = record_shape_t::record;
  read.odd.clear();
  return read;
}

record_read_t untrusted(std::string odd) {
  record_read_t read;
  read.shape = record_shape_t::untrusted;
  read.odd = std::move(odd);
  return read;
}

// Blocked means that the save can go on without a record; other failures of write_record throw.
enum class written_t { written, blocked };

// Puts the text at the record's name: a file made in the folder, synced, renamed into place, and the
// base synced, so that a kill or a power cut leaves the old record or the new one and no file of its
// own beside them. Blocked where the name holds what a rename cannot replace (a folder, another
// user's file in a folder with the sticky bit), or where the folder is gone.
written_t write_record(const std::string& folder, const std::string& to, const std::string& text) {
  const std::string inside = ox::strip_trailing_backslash(folder) + "/.save.~XXXXXX";
  std::string temp = inside;
  plat::unique_fd_t fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return written_t::blocked;
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(errno));
  }
  // Takes the error as an argument because the unlink may change errno before the message is made.
  const auto fail = [&](int error) {
    ::unlink(temp.c_str());
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(error));
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is turned into EIO, or the loop would not end.
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // The content is on disk before the rename gives it the record's name; the other order could
  // leave an empty record after a power cut.
  if (::fsync(fd.get()) != 0) fail(errno);
  fd.reset();
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    struct stat st {};
    // Looks at the name itself, not at what a link there leads to. What the unlink did to errno no
    // longer matters, as the rename's error was saved first.
    const bool odd = ::lstat(to.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || st.st_uid != ::geteuid());
    if (odd) {
      ox::console << "the save of " << folder << " is not recorded: " << to << " is in the way" << std::endl;
      return written_t::blocked;
    }
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(error));
  }
  // In place for good before the save goes on: a power cut must not take it back.
  const std::size_t slash = to.find_last_of('/');
  const plat::unique_fd_t base(::open(slash == std::string::npos ? "." : to.substr(0, slash + 1).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // EINVAL is let pass: it is the answer where a folder cannot be synced at all. With other errors
  // this throws although the new record already has its name.
  if (!base || (::fsync(base.get()) != 0 && errno != EINVAL))
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(errno));
  return written_t::written;
}

ox::file_stamp_t identity_of(const struct stat& st) {
  ox::file_stamp_t id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return id;
}

// The regular file at the path itself, never followed.
std::optional<ox::file_stamp_t> regular_file_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

// What lies at the record's name, read without following it.
record_read_t read_record_file(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0)
    return errno == ENOENT || errno == ENOTDIR ? record_read_t{} : untrusted("cannot be read");
  if (S_ISLNK(named.st_mode)) return untrusted("is a link");
  if (S_ISDIR(named.st_mode)) return untrusted("is a folder");
  if (!S_ISREG(named.st_mode)) return untrusted("is not a file");
  if (named.st_uid != ::geteuid()) return untrusted("belongs to another user");
  if (named.st_size > static_cast<off_t>(record_max_bytes)) return untrusted(not_a_record);
  // O_NONBLOCK keeps the open from hanging if a pipe has taken the file's place since the lstat;
  // the comparison of device and inode below then notices the exchange.
  const plat::unique_fd_t fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0) return untrusted("cannot be read");
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return untrusted("changed while it was read");
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return untrusted("cannot be read");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > record_max_bytes) return untrusted(not_a_record);
  }
  return record_of(bytes);
}

std::string real_path_of(const std::string& path) {
  if (path.empty()) return {};
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

}  // namespace

// Follows links, unlike regular_file_at, so an archive reached through a link is known by the file
// behind it.
std::optional<ox::file_stamp_t> file_identity(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

// With same_place the device is left out, as its number can differ once a file system is mounted
// again. Change times are not compared, because the record does not hold them. No file now means
// not the same.
bool is_same_file(const ox::file_stamp_t& noted, const std::optional<ox::file_stamp_t>& now, bool same_place) {
  return now && now->inode == noted.inode && now->size == noted.size && now->seconds == noted.seconds &&
         now->nanoseconds == noted.nanoseconds && (same_place || now->device == noted.device);
}

std::string save_record_path(const std::string& folder) { return beside_folder(folder, record_suffix); }

// Without a whole stamp the new archive was not finished, so nothing can have landed. At the
// recorded path the device is ignored; an archive opened by another path must match in the device
// too.
bool is_landed(const save_record_t& record, const std::string& opened) {
  if (!record.whole) return false;
  if (!record.archive.empty() && is_same_file(*record.whole, file_identity(record.archive), true)) return true;
  return !opened.empty() && is_same_file(*record.whole, file_identity(opened), opened == record.archive);
}

std::optional<ox::file_stamp_t> design_file_of(const std::string& folder) {
  return regular_file_at(ox::strip_trailing_backslash(folder) + "/data.qdm");
}

// With the design flag at 0, the data file itself decides: another device or inode than the one
// noted before the save means a new file has taken its place. The same inode, or no file, means
// that the design did not get there.
bool is_design_whole(const save_record_t& record, const std::string& folder) {
  if (record.design) return true;
  const std::optional<ox::file_stamp_t> now = design_file_of(folder);
  if (!now) return false;
  return !record.design_before || now->device != record.design_before->device ||
         now->inode != record.design_before->inode;
}

// A record without a written stamp tells nothing and counts as unchanged; a data file that has
// since gone counts as changed.
bool is_design_changed(const save_record_t& record, const std::string& folder) {
  return record.written && !is_same_file(*record.written, design_file_of(folder), false);
}

record_read_t parse_save_record(const std::string& text) { return record_of(text); }

std::string save_record_text(const save_record_t& record) { return text_of(record); }

record_read_t read_save_record(const std::string& folder) {
  const std::string path = save_record_path(folder);
  record_read_t read = read_record_file(path);
  if (read.shape == record_shape_t::untrusted && !read.moved) read.where = path;
  return read;
}

recorded_save_t::recorded_save_t(std::string folder, save_record_t record)
    : folder_(std::move(folder)), record_(std::move(record)) {
  record_.design_before = design_file_of(folder_);
  record_.from_file = file_identity(record_.from);
  record_.from_real = real_path_of(record_.from);
  // Must be read before write() puts the new record in its place.
  const record_read_t earlier = read_save_record(folder_);
  if (earlier.shape == record_shape_t::untrusted ||
      (earlier.record.work && is_design_whole(earlier.record, folder_) && !is_landed(earlier.record))) {
    // The folder may already hold a design that no archive took in. Both flags are set from the
    // start, so that an end to this save before its own design is written does not lose sight of
    // that earlier work.
    record_.work = true;
    record_.design = true;
  }
  write();
}

void recorded_save_t::design_whole() {
  const std::optional<ox::file_stamp_t> written = design_file_of(folder_);
  // A repeated call with the same data file costs no further write and sync.
  if (record_.design && record_.written == written) return;
  record_.design = true;
  record_.written = written;
  write();
}

void recorded_save_t::archive_whole(const ox::file_stamp_t& whole) {
  record_.whole = whole;
  // The text holds no change times and is_same_file ignores them, so they are cleared.
  record_.whole->change_seconds = record_.whole->change_nanoseconds = 0;
  write();
  // Holds for a save over the project's own file. A Save As leaves the project where it was, so
  // the other folders' records need no change.
  if (record_.from_file && !record_.from.empty() && record_.archive == record_.from) {
    // "/b/p/" gives the base "/b/". A bare name has no slash, npos + 1 wraps to 0 and the base is
    // empty, which follow_project reads as the current folder.
    const std::string base = ox::strip_trailing_backslash(folder_);
    follow_project(base.substr(0, base.find_last_of('/') + 1), folder_, record_.archive, *record_.from_file,
                   *record_.whole);
  }
}

void recorded_save_t::placed() noexcept { drop_save_record(folder_); }

void recorded_save_t::write() {
  // Once blocked, later calls do nothing and the save runs on unrecorded. An exception from
  // write_record is passed on.
  if (recorded_ && write_record(folder_, save_record_path(folder_), text_of(record_)) == written_t::blocked)
    recorded_ = false;
}

// Points the records of the other kept folders of the same project at its new archive, since after
// the save the old stamp would no longer match the file. A folder whose record cannot be written
// is reported and the rest still get their turn.
void follow_project(const std::string& base, const std::string& folder, const std::string& archive,
                    const ox::file_stamp_t& was, const ox::file_stamp_t& next) noexcept {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string own = ox::strip_trailing_backslash(folder);
  for (const auto& entry : fs::directory_iterator(base.empty() ? "." : base, ec)) {
    const std::string kept = entry.path().string();
    struct stat st {};
    // The own folder is told apart by its text, so base must be the start of folder as the caller
    // spelled it.
    if (kept == own || ::lstat(kept.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        !is_marked_project_folder(kept + "/"))
      continue;
    record_read_t read = read_save_record(kept + "/");
    save_record_t& r = read.record;
    if (read.shape != record_shape_t::record || !r.work ||
        !((r.from_file && is_same_file(*r.from_file, was, true)) || (r.from_next && is_same_file(*r.from_next, was, true))))
      continue;
    r.from = archive;
    r.from_real = real_path_of(archive);
    // Both stamps are kept because the new archive may not be in place yet. After a save from A to
    // B a record knows A and B; if B landed, the next save from B to C matches by from_next and
    // leaves B and C.
    r.from_file = was;
    r.from_next = next;
    r.from_next->change_seconds = r.from_next->change_nanoseconds = 0;
    try {
      write_record(kept + "/", save_record_path(kept + "/"), text_of(r));
    } catch (const std::exception& e) {
      ox::console << "the kept design in " << kept << " stays with the archive as it was: " << e.what() << std::endl;
    }
  }
}
void drop_save_record(const std::string& folder) noexcept {
  const std::string path = save_record_path(folder);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (st.st_uid != ::geteuid()) {
    ox::console << "cannot remove " << path << " : another user's" << std::endl;
    return;
  }
  // A link is removed itself, not its target, and rmdir takes away just an empty folder. A name
  // that has gone in the meantime counts as removed.
  if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 || errno == ENOENT) return;
  ox::console << "cannot remove " << path << " : " << std::strerror(errno) << std::endl;
}

void copy_save_record(const std::string& folder, const std::string& to) {
  const record_read_t read = read_save_record(folder);
  // The old target goes first, as a link cannot be made over an existing name. If the source has
  // no record, the target therefore ends up without one too.
  drop_save_record(to);
  const std::string target = save_record_path(to);
  switch (read.shape) {
    case record_shape_t::none:
      return;
    // Sharing one file does no harm later: write_record puts a new file at one name and leaves the
    // other as it was. Where the link fails, the text is written out anew.
    case record_shape_t::record:
      // The same file under the second name: nothing to write, and no kill leaves half of it.
      if (::link(save_record_path(folder).c_str(), target.c_str()) == 0) return;
      write_record(folder, target, text_of(read.record));
      return;
    case record_shape_t::untrusted:
      // The refused content is not copied; the new record says what was wrong and where it lay,
      // and reads back as untrusted.
      write_record(folder, target, unknown_text(read));
      return;
  }
}

}  // namespace project
