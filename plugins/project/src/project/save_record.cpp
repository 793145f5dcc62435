// The record of a save beside its project folder, and the folders it keeps for the user.
#include "project/save_record.h"

#include "project/folders.h"

#include "ox/exception.h"
#include "plat/save_file.h"
#include "plat/unique_fd.h"
#include "ox/wapi.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>

namespace project {
namespace {

constexpr const char* record_suffix = ".save";

std::string record_path(const std::string& folder) { return beside_folder(folder, record_suffix); }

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
      << "\nwork " << (record.work ? 1 : 0) << "\n";
  if (const auto& w = record.whole)
    out << "whole " << w->device << " " << w->inode << " " << w->size << " " << w->seconds << " " << w->nanoseconds
        << "\n";
  return out.str();
}

template <class T>
bool number(std::istringstream& in, T& value) {
  std::string word;
  if (!(in >> word)) return false;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

std::optional<save_record_t> record_of(const std::string& text) {
  save_record_t record;
  bool has_archive = false, has_work = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    std::istringstream in(value);
    if (key == "archive") {
      record.archive = unescaped(value);
      has_archive = true;
    } else if (key == "from") {
      record.from = unescaped(value);
    } else if (key == "began") {
      if (!number(in, record.began)) return std::nullopt;
    } else if (key == "work") {
      int work = 0;
      if (!number(in, work)) return std::nullopt;
      record.work = work != 0;
      has_work = true;
    } else if (key == "whole") {
      ox::file_stamp_t w;
      if (!number(in, w.device) || !number(in, w.inode) || !number(in, w.size) || !number(in, w.seconds) ||
          !number(in, w.nanoseconds))
        return std::nullopt;
      record.whole = w;
    }
  }
  if (!has_archive || !has_work) return std::nullopt;
  return record;
}

// The bytes of the folder's record: none where there is no record of this user's.
std::optional<std::string> record_bytes(const std::string& folder) {
  const std::string path = record_path(folder);
  const plat::unique_fd_t fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string();  // there, but not to be read: taken for a record with work
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > (64u << 10)) break;
  }
  return bytes;
}

void write_record(const std::string& folder, const std::string& bytes) {
  const std::string path = record_path(folder);
  // This user's alone, as the marker: it names the user's archives.
  plat::file_save_t save;
  const bool saved = save.open(path) && (save.set_mode(0600), save.write(bytes)) && save.commit();
  if (!saved) throw ox::exception_t("cannot record the save of " + folder + " : " + ox::wapi::last_error_text());
  // In place for good before the save goes on: a power cut must not take it back.
  const std::size_t slash = path.find_last_of('/');
  const plat::unique_fd_t base(::open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base || (::fsync(base.get()) != 0 && errno != EINVAL))
    throw ox::exception_t("cannot record the save of " + folder + " : " + std::strerror(errno));
}

bool same_file(const ox::file_stamp_t& a, const ox::file_stamp_t& b) {
  return std::tie(a.device, a.inode, a.size, a.seconds, a.nanoseconds) ==
         std::tie(b.device, b.inode, b.size, b.seconds, b.nanoseconds);
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the save whose record it is belongs to the archive.
bool belongs_to(const save_record_t& record, const std::string& archive) {
  if (record.archive.empty() || record.archive == archive || record.from == archive) return true;
  if (file_name_of(record.archive) == file_name_of(archive)) return true;
  struct stat st {};
  return ::stat(record.archive.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

void begin_save(const std::string& folder, const save_record_t& record) { write_record(folder, text_of(record)); }

void note_whole_archive(const std::string& folder, const ox::file_stamp_t& whole) {
  std::optional<save_record_t> record = read_save_record(folder);
  if (!record) throw ox::exception_t("the record of the save of " + folder + " is gone");
  record->whole = whole;
  write_record(folder, text_of(*record));
}

void end_save(const std::string& folder) {
  const std::string path = record_path(folder);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw ox::exception_t("cannot remove " + path + " : " + std::strerror(errno));
}

std::optional<save_record_t> read_save_record(const std::string& folder) {
  const std::optional<std::string> bytes = record_bytes(folder);
  if (!bytes) return std::nullopt;
  if (std::optional<save_record_t> record = record_of(*bytes)) return record;
  save_record_t unknown;
  unknown.work = true;
  return unknown;
}

void copy_save_record(const std::string& folder, const std::string& to) {
  if (const std::optional<std::string> bytes = record_bytes(folder))
    write_record(to, *bytes);
  else
    end_save(to);
}

bool holds_unsaved_work(const std::string& folder) {
  const std::optional<save_record_t> record = read_save_record(folder);
  if (!record || !record->work) return false;
  if (record->whole && !record->archive.empty()) {
    const std::optional<ox::file_stamp_t> now = ox::file_stamp(record->archive);
    if (now && same_file(*now, *record->whole)) return false;
  }
  struct stat st {};
  return ::lstat((ox::strip_trailing_backslash(folder) + "/data.qdm").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<kept_design_t> kept_designs_for(const std::string& base, const std::string& archive) {
  namespace fs = std::filesystem;
  std::vector<kept_design_t> kept;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const std::string folder = entry.path().string() + "/";
    folder_use_t use;
    try {
      if (!use.take(folder)) continue;  // an instance uses it: its project, not a kept one
    } catch (const std::exception&) {
      continue;
    }
    if (!holds_unsaved_work(folder)) continue;
    std::optional<save_record_t> record = read_save_record(folder);
    if (record && belongs_to(*record, archive)) kept.push_back({folder, std::move(*record)});
  }
  std::sort(kept.begin(), kept.end(), [](const kept_design_t& a, const kept_design_t& b) {
    return std::tie(a.record.began, a.folder) < std::tie(b.record.began, b.folder);
  });
  return kept;
}

}  // namespace project
