// What opens and clean-ups make of the project folders that saves left: settled, offered to their
// project, or left for it.
#include "project/folders.h"
#include "project/save_record.h"

#include "ox/archive.h"
#include "ox/console.h"
#include "ox/files.h"

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <tuple>

namespace project {
namespace {

std::string name_of(const std::string& folder) {
  const std::string bare = ox::strip_trailing_backslash(folder);
  const std::size_t slash = bare.find_last_of('/');
  return slash == std::string::npos ? bare : bare.substr(slash + 1);
}

// The folder's name as an open made it: without the ".old<N>" of a folder set aside.
std::string made_name(const std::string& folder) {
  static const std::regex aside(R"((.+)\.old\d+)");
  const std::string name = name_of(folder);
  std::smatch match;
  return std::regex_match(name, match, aside) ? match[1].str() : name;
}

bool is_gone(const std::string& path) {
  struct stat st {};
  return path.empty() || (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR));
}

// The same archive: the same path, or the same file by another path.
bool same_archive(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string real_path_of(const std::string& path) {
  char* real = path.empty() ? nullptr : ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// Whether the file is the project's: the one the save began from, or one a later save put in its
// place.
bool is_project_file(const save_record_t& r, const std::optional<ox::file_stamp_t>& now, bool same_place) {
  return (r.from_file && is_same_file(*r.from_file, now, same_place)) ||
         (r.from_next && is_same_file(*r.from_next, now, same_place));
}

// Whether the opened archive is where the project was: its path as named, or as its links led.
bool at_projects_place(const save_record_t& r, const std::string& opened) {
  if (opened == r.from || opened == r.archive) return true;
  const std::string real = real_path_of(opened);
  return !real.empty() && real == r.from_real;
}

// Whether the opened archive is the folder's project (judgement_t::own).
bool is_own(const save_record_t& r, const std::string& opened) {
  if (opened.empty()) return false;
  const std::optional<ox::file_stamp_t> now = file_identity(opened);
  const bool place = at_projects_place(r, opened);
  if (is_project_file(r, now, place) || (r.whole && is_same_file(*r.whole, now, place))) return true;
  // An earlier version's record knows its project by its path; a Save As knows its target so too.
  if (!r.from_file && same_archive(r.from, opened)) return true;
  return (r.archive != r.from || !r.from_file) && same_archive(r.archive, opened);
}

// Whether the project is found where it was (its path as named or as its links led then), as the
// save began or as its new archive, in place, made it.
bool is_found(const save_record_t& r) {
  for (const std::string* path : {&r.from, &r.from_real})
    if (!path->empty() && is_project_file(r, file_identity(*path), true)) return true;
  return r.whole && !r.archive.empty() && is_same_file(*r.whole, file_identity(r.archive), true);
}

}  // namespace

judgement_t judge_kept_folder(const std::string& folder, const std::string& opened) {
  judgement_t judged;
  judged.read = read_save_record(folder);
  const auto verdict = [&](verdict_t v, lost_t lost = lost_t::none) {
    judged.verdict = v;
    judged.orphan = v == verdict_t::offer && lost != lost_t::none;
    judged.lost = lost;
    return judged;
  };
  if (judged.read.shape == record_shape_t::none || !design_file_of(folder)) return judged;
  // Whose work it is is not known: an orphan, which a start's clean-up keeps.
  if (judged.read.shape == record_shape_t::untrusted)
    return verdict(opened.empty() ? verdict_t::leave : verdict_t::offer, lost_t::unknown);
  const save_record_t& r = judged.read.record;
  judged.own = is_own(r, opened);
  if (!r.work || !is_design_whole(r, folder)) return judged;
  if (is_landed(r, opened) && !is_design_changed(r, folder)) return judged;
  if (judged.own) return verdict(verdict_t::offer);
  if (!r.from_file) {
    // An earlier version's record, or an untitled project's Save As: by the paths alone.
    if (!is_gone(r.archive) || !is_gone(r.from)) return verdict(verdict_t::leave);
    return verdict(opened.empty() ? verdict_t::leave : verdict_t::offer, lost_t::gone);
  }
  // Found where it was, or a Save As's target there, whose open offers it.
  if (is_found(r) || (r.archive != r.from && !is_gone(r.archive))) return verdict(verdict_t::leave);
  const lost_t lost = is_gone(r.from) ? lost_t::gone : lost_t::another;
  // Another file at the project's path is another project: its open does not name this one.
  if (opened.empty() || at_projects_place(r, opened)) return verdict(verdict_t::leave, lost);
  return verdict(verdict_t::offer, lost);
}

bool holds_unsaved_work(const std::string& folder) {
  return judge_kept_folder(folder, "").verdict != verdict_t::settle;
}

std::vector<kept_design_t> kept_designs_for(const std::string& base, const std::string& archive) {
  namespace fs = std::filesystem;
  std::vector<kept_design_t> kept;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const std::string folder = entry.path().string() + "/";
    if (!is_marked_project_folder(folder)) continue;
    folder_use_t use;
    try {
      if (!use.take(folder)) continue;  // an instance uses it: its project, or a kept design open there
    } catch (const std::exception&) {
      continue;
    }
    judgement_t judged = judge_kept_folder(folder, archive);
    if (judged.verdict == verdict_t::offer) kept.push_back({folder, std::move(judged)});
  }
  // Oldest save first; where no date is known, last.
  const auto began = [](const kept_design_t& k) {
    return k.judgement.read.shape == record_shape_t::record ? k.judgement.read.record.began
                                                            : std::numeric_limits<std::int64_t>::max();
  };
  std::sort(kept.begin(), kept.end(), [&](const kept_design_t& a, const kept_design_t& b) {
    return std::make_tuple(began(a), a.folder) < std::make_tuple(began(b), b.folder);
  });
  return kept;
}

void clear_save_leftovers(const std::string& base, const std::string& archive) {
  const ox::save_leftovers_t left = ox::save_leftovers(archive);
  if (left.files.empty()) return;
  bool stood_for = left.whole.empty();
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto entry = fs::directory_iterator(base, ec); !stood_for && entry != fs::directory_iterator(); ++entry) {
    struct stat st {};
    const std::string folder = entry->path().string() + "/";
    if (::lstat(entry->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        !is_marked_project_folder(folder))
      continue;
    const judgement_t judged = judge_kept_folder(folder, archive);
    stood_for = judged.own && judged.read.shape == record_shape_t::record;
  }
  ox::remove_save_leftovers(archive, !stood_for);
  if (!stood_for)
    for (const std::string& kept : left.whole)
      ox::console << "kept " << kept << " : it holds a whole archive that a save of " << archive
                  << " did not put in place, and no kept design here stands for its work" << std::endl;
}

void discard_kept_folder(const std::string& folder, const record_read_t& read) {
  remove_project_folder(folder);
  // A save to an archive never made (a Save As killed while it wrote) left its folder there.
  if (read.shape == record_shape_t::record && !read.record.archive.empty()) {
    try {
      ox::remove_save_leftovers(read.record.archive);
    } catch (const std::exception& e) {
      ox::console << e.what() << std::endl;
    }
  }
}

int settle_folders_of(const std::string& base, const std::string& archive) {
  namespace fs = std::filesystem;
  const std::string own_folder = project_folder_in(base, archive).folder, own = name_of(own_folder);
  int settled = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const std::string folder = entry.path().string() + "/";
    // The archive's own lock is the caller's: its folder is stale unless an instance holds it.
    if (!is_marked_project_folder(folder) || (folder != own_folder && project_lock_exists(folder))) continue;
    folder_use_t use;
    try {
      if (!use.take(folder)) continue;
    } catch (const std::exception&) {
      continue;
    }
    const judgement_t judged = judge_kept_folder(folder, archive);
    if (judged.verdict != verdict_t::settle || (made_name(folder) != own && !judged.own)) continue;
    discard_kept_folder(folder, judged.read);
    ++settled;
  }
  remove_stale_record_files(base, own);
  remove_stray_folder_files(base, own);
  return settled;
}

}  // namespace project
