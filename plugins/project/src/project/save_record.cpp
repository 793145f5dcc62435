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

#include <set>
#include <sstream>
#include <utility>

namespace project {
namespace {

constexpr const char* record_suffix = ".save";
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

std::string text_of(const save_record_t& record) {
  std::ostringstream out;
  out << "archive " << escaped(record.archive) << "\nfrom " << escaped(record.from) << "\nbegan " << record.began
      << "\nwork " << (record.work ? 1 : 0) << "\ndesign " << (record.design ? 1 : 0) << "\n";
  if (const auto& d = record.design_before) out << "design_before " << d->device << " " << d->inode << "\n";
  if (const auto& w = record.whole)
    out << "whole " << w->device << " " << w->inode << " " << w->size << " " << w->seconds << " " << w->nanoseconds
        << "\n";
  return out.str();
}

// What a moved folder's record says where the one it had was not to be trusted.
std::string unknown_text(const std::string& odd) { return "unknown " + escaped(odd) + "\n"; }

template <class T>
bool number(std::istringstream& in, T& value) {
  std::string word;
  if (!(in >> word)) return false;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

const char* const not_a_record = "is not a record of a save";

// The record the text holds: every line a known key given once, ending with a line end, with the
// archive, the time and the work flag. A record of an earlier version has no design step: its
// design counts as whole.
record_read_t record_of(const std::string& text) {
  record_read_t read;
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
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (!keys.insert(key).second) return read;
    std::istringstream in(value);
    int flag = 0;
    if (key == "archive") {
      record.archive = unescaped(value);
    } else if (key == "from") {
      record.from = unescaped(value);
    } else if (key == "began") {
      if (!number(in, record.began) || record.began <= 0) return read;
    } else if (key == "work" || key == "design") {
      if (!number(in, flag) || (flag != 0 && flag != 1)) return read;
      (key == "work" ? record.work : record.design) = flag == 1;
    } else if (key == "whole") {
      ox::file_stamp_t w;
      if (!number(in, w.device) || !number(in, w.inode) || !number(in, w.size) || !number(in, w.seconds) ||
          !number(in, w.nanoseconds))
        return read;
      record.whole = w;
    } else if (key == "design_before") {
      ox::file_stamp_t d;
      if (!number(in, d.device) || !number(in, d.inode)) return read;
      record.design_before = d;
    } else if (key == "unknown" && keys.size() == 1) {
      read.odd = unescaped(value);
      return read;
    } else {
      return read;
    }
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
  const auto fail = [&](int error) {
    ::unlink(temp.c_str());
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(error));
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail(errno);
  fd.reset();
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    struct stat st {};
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
  if (!base || (::fsync(base.get()) != 0 && errno != EINVAL))
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(errno));
  return written_t::written;
}

}  // namespace

std::string save_record_path(const std::string& folder) { return beside_folder(folder, record_suffix); }

bool is_in_place(const save_record_t& record) {
  if (!record.whole || record.archive.empty()) return false;
  const std::optional<ox::file_stamp_t> now = ox::file_stamp(record.archive);
  const ox::file_stamp_t& w = *record.whole;
  return now && now->device == w.device && now->inode == w.inode && now->size == w.size &&
         now->seconds == w.seconds && now->nanoseconds == w.nanoseconds;
}

std::optional<ox::file_stamp_t> design_file_of(const std::string& folder) {
  struct stat st {};
  if (::lstat((ox::strip_trailing_backslash(folder) + "/data.qdm").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  ox::file_stamp_t id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

bool is_design_whole(const save_record_t& record, const std::string& folder) {
  if (record.design) return true;
  const std::optional<ox::file_stamp_t> now = design_file_of(folder);
  if (!now) return false;
  return !record.design_before || now->device != record.design_before->device ||
         now->inode != record.design_before->inode;
}

record_read_t read_save_record(const std::string& folder) {
  const std::string path = save_record_path(folder);
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0)
    return errno == ENOENT || errno == ENOTDIR ? record_read_t{} : untrusted("cannot be read");
  if (S_ISLNK(named.st_mode)) return untrusted("is a link");
  if (S_ISDIR(named.st_mode)) return untrusted("is a folder");
  if (!S_ISREG(named.st_mode)) return untrusted("is not a file");
  if (named.st_uid != ::geteuid()) return untrusted("belongs to another user");
  if (named.st_size > static_cast<off_t>(record_max_bytes)) return untrusted(not_a_record);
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

recorded_save_t::recorded_save_t(std::string folder, save_record_t record)
    : folder_(std::move(folder)), record_(std::move(record)) {
  record_.design_before = design_file_of(folder_);
  const record_read_t earlier = read_save_record(folder_);
  if (earlier.shape == record_shape_t::untrusted ||
      (earlier.record.work && is_design_whole(earlier.record, folder_) && !is_in_place(earlier.record))) {
    record_.work = true;
    record_.design = true;
  }
  write();
}

void recorded_save_t::design_whole() {
  if (record_.design) return;
  record_.design = true;
  write();
}

void recorded_save_t::archive_whole(const ox::file_stamp_t& whole) {
  record_.whole = whole;
  write();
}

void recorded_save_t::placed() noexcept { drop_save_record(folder_); }

void recorded_save_t::write() {
  if (recorded_ && write_record(folder_, save_record_path(folder_), text_of(record_)) == written_t::blocked)
    recorded_ = false;
}

void drop_save_record(const std::string& folder) noexcept {
  const std::string path = save_record_path(folder);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (st.st_uid != ::geteuid()) {
    ox::console << "cannot remove " << path << " : another user's" << std::endl;
    return;
  }
  if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 || errno == ENOENT) return;
  ox::console << "cannot remove " << path << " : " << std::strerror(errno) << std::endl;
}

void copy_save_record(const std::string& folder, const std::string& to) {
  const record_read_t read = read_save_record(folder);
  drop_save_record(to);
  const std::string target = save_record_path(to);
  switch (read.shape) {
    case record_shape_t::none:
      return;
    case record_shape_t::record:
      // The same file under the second name: nothing to write, and no kill leaves half of it.
      if (::link(save_record_path(folder).c_str(), target.c_str()) == 0) return;
      write_record(folder, target, text_of(read.record));
      return;
    case record_shape_t::untrusted:
      write_record(folder, target, unknown_text(read.odd));
      return;
  }
}

}  // namespace project
