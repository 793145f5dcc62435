// What opens and clean-ups make of the project folders that saves left: settled, offered to their
// project, or left for it.
#include "project/folders.h"
#include "project/save_record.h"

#include "ox/archive.h"
#include "ox/console.h"
#include "ox/files.h"

#include <cerrno>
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

std::string parent_of(const std::string& folder) {
  const std::string bare = ox::strip_trailing_backslash(folder);
  const std::size_t slash = bare.find_last_of('/');
  return slash == std::string::npos ? std::string() : bare.substr(0, slash + 1);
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

}  // namespace

judgement_t judge_kept_folder(const std::string& folder, const std::string& opened) {
  judgement_t judged;
  judged.read = read_save_record(folder);
  const auto offer = [&](bool orphan) {
    judged.verdict = verdict_t::offer;
    judged.orphan = orphan;
    return judged;
  };
  if (judged.read.shape == record_shape_t::none || !design_file_of(folder)) return judged;
  if (judged.read.shape == record_shape_t::untrusted) {
    static const std::regex untitled(R"(untitled\d+)");
    const std::string made = made_name(folder);
    if (std::regex_match(made, untitled)) return offer(true);
    if (!opened.empty() && made == name_of(project_folder_in(parent_of(folder), opened).folder)) return offer(false);
    judged.verdict = verdict_t::leave;
    return judged;
  }
  const save_record_t& record = judged.read.record;
  if (!record.work || !is_design_whole(record, folder) || is_in_place(record)) return judged;
  if (same_archive(record.archive, opened) || same_archive(record.from, opened)) return offer(false);
  if (is_gone(record.archive) && is_gone(record.from)) return offer(true);
  judged.verdict = verdict_t::leave;
  return judged;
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
    if (judged.verdict != verdict_t::settle) continue;
    const save_record_t& record = judged.read.record;
    const bool ours = made_name(folder) == own || same_archive(record.archive, archive) ||
                      same_archive(record.from, archive);
    if (!ours) continue;
    discard_kept_folder(folder, judged.read);
    ++settled;
  }
  remove_stale_record_files(base, own);
  return settled;
}

}  // namespace project
