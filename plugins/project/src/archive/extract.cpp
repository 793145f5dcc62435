// Unpacking: every entry is checked before anything is written; then each file is written into a
// staging folder and verified against its size and CRC, and once all are whole they are renamed
// into place. A failure on the way removes the staging folder and the folders the unpack made.
#include "ox/archive.h"
#include "ox/zip_layout.h"
#include "plat/folder_names.h"
#include "plat/unique_fd.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace ox {

namespace {

// Unpacks an open archive into a folder in two stages. extract_all first has checked_entries turn
// the archive's directory into a list of these records, with names split, sizes summed and
// conflicts refused, while the disk is still untouched. unpacker_t then works through that list:
// write puts each file into a staging folder inside the root, and place renames it to its real
// path. The parts drive the walk from folder to folder, and the joined path serves the conflict
// checks and must not move while they run.
struct entry_t {
  zip_uint64_t index = 0;
  std::vector<std::string> parts;  // the relative path, component by component
  std::string path;                // the parts joined with '/'
  bool folder = false;
  zip_uint64_t size = 0;
  bool has_crc = false;
  zip_uint32_t crc = 0;
};

// Joins only the first count parts: "a", "b", "c" with a count of 2 give "a/b", the form in which
// parent folders are noted and reported.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
  return path;
}

// The entry's relative path; throws for a name that could leave the folder or is past the name
// bounds. The length is checked first, so that a hostile name costs no more than its bounds.
std::vector<std::string> split_name(const std::string& raw, const std::string& folder) {
  // The number of parts is not known yet, so 0 is passed and only the length is judged; the depth
  // is tested after the split.
  std::string problem = archive_name_problem(raw, 0);
  if (!problem.empty()) throw archive_exception_t(folder, problem, 0);
  std::string name = raw;
  for (char& c : name)
    if (c == '\\') c = '/';
  auto refuse = [&](const char* why) { throw archive_exception_t(folder, "entry '" + raw + "' " + why, 0); };
  if (name.empty()) refuse("has no name");
  if (name[0] == '/') refuse("is an absolute path");
  if (name.size() >= 2 && name[1] == ':') refuse("names a drive");
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts and "." are dropped, so "a//./b/" gives "a" and "b". With a trailing slash the
  // loop runs once more on an empty part, which is dropped too.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    // Backslashes are slashes by now, so "a\..\b" is caught as well. The part is refused even
    // where the path would stay inside, as in "a/../b".
    if (part == "..") refuse("leaves the folder");
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) refuse("has no name");
  problem = archive_name_problem(raw, parts.size());
  if (!problem.empty()) throw archive_exception_t(folder, problem, 0);
  return parts;
}

[[noreturn]] void fail_errno(const std::string& folder, const std::string& what) {
  throw archive_exception_t(folder, what + ": " + std::strerror(errno), 0);
}

// Refuses archives whose entries share bytes: one compressed stream under many names unpacks to
// far more than the archive holds.
void check_layout(const std::string& archive_path, zip_uint64_t count, const std::string& folder,
                  const unpack_limits_t& limits) {
  plat::unique_fd_t file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0) fail_errno(folder, "cannot read " + archive_path);
  const int fd = file.get();
  // pread may return less than asked, so the reads go on until the buffer is full. The end of the
  // file or an error yields a short count.
  const zip_reader_t read = [fd](std::uint64_t offset, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
  std::vector<zip_extent_t> extents;
  try {
    extents = zip_extents(read, static_cast<std::uint64_t>(st.st_size), limits.max_entries);
  } catch (const archive_exception_t&) {
    throw;
  } catch (const std::exception& e) {
    throw archive_exception_t(folder, e.what(), 0);
  }
  // The extents are read separately from libzip. If the counts differ, the overlap test would not
  // cover the same entries that libzip is going to unpack.
  if (extents.size() != count) throw archive_exception_t(folder, "the central directory does not match the archive", 0);
  const auto [a, b] = zip_overlap(extents);
  if (a >= 0)
    throw archive_exception_t(folder, "entries " + std::to_string(a) + " and " + std::to_string(b) + " share bytes", 0);
}

std::vector<entry_t> checked_entries(zip_t* zip, const std::string& folder, const std::string& space_path,
                                     const std::string& archive_path, const unpack_limits_t& limits) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  // Tested before the reserve below, so that the archive's own count cannot claim memory for more
  // than max_entries records.
  if (count < 0 || static_cast<zip_uint64_t>(count) > limits.max_entries)
    throw archive_exception_t(folder, "the archive holds " + std::to_string(count) + " entries, more than " +
                                          std::to_string(limits.max_entries), 0);
  check_layout(archive_path, static_cast<zip_uint64_t>(count), folder, limits);
  struct stat archive_stat {};
  if (::stat(archive_path.c_str(), &archive_stat) != 0) fail_errno(folder, "cannot read " + archive_path);
  const std::uint64_t budget =
      limits.max_bytes ? limits.max_bytes : default_unpack_budget(static_cast<std::uint64_t>(archive_stat.st_size));
  // The sets view the entries' paths and their prefixes, so the entries never move: reserved.
  std::vector<entry_t> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::set<std::string_view> files, folders;
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw archive_exception_t(folder, zip_error_strerror(zip_get_error(zip)), 0);
    entry_t& entry = entries.emplace_back();
    entry.index = index;
    const std::string raw = st.name;
    entry.parts = split_name(raw, folder);
    entry.path = joined(entry.parts, entry.parts.size());
    // split_name has refused an empty name, so back() has a character to read.
    entry.folder = raw.back() == '/' || raw.back() == '\\';
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      // The Unix mode is in the upper 16 bits: 0x81A40000 gives 0100644, whose type bits are
      // S_IFREG. A type of 0 says nothing and passes; links, pipes and devices are refused.
      const unsigned type = (attributes >> 16) & S_IFMT;
      if (type == S_IFDIR) entry.folder = true;
      else if (type != 0 && type != S_IFREG) throw archive_exception_t(folder, "entry '" + raw + "' is not a regular file", 0);
    }
    // An unknown size counts as 0, so write fails such an entry as soon as it yields data.
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.has_crc = (st.valid & ZIP_STAT_CRC) != 0;
    entry.crc = st.crc;
    // Views entry.path, which lives as long as the list, and not raw, which ends with this round
    // of the loop.
    const std::string_view path = entry.path;
    if (entry.folder) {
      if (files.count(path)) throw archive_exception_t(folder, "entry '" + raw + "' is both a file and a folder", 0);
      folders.insert(path);
    } else {
      if (!files.insert(path).second) throw archive_exception_t(folder, "entry '" + raw + "' appears twice", 0);
      if (folders.count(path)) throw archive_exception_t(folder, "entry '" + raw + "' is both a file and a folder", 0);
      // Compared by subtraction because the sum itself could wrap: with total 10 below the
      // maximum, a size of 11 is refused before it is added.
      if (entry.size > ~zip_uint64_t(0) - total) throw archive_exception_t(folder, "the archive's sizes overflow", 0);
      total += entry.size;
    }
    // The folders above the entry, each a prefix of its path.
    for (std::size_t n = 0, end = 0; n + 1 < entry.parts.size(); ++n) {
      // For "a/bc/d" end becomes 1 and then 1 + 1 + 2 = 4, which gives the folders "a" and "a/bc".
      end += (n ? 1 : 0) + entry.parts[n].size();
      folders.insert(path.substr(0, end));
    }
    // Implied parent folders count too, so a few entries with deep names cannot make more folders
    // than the limit allows.
    if (files.size() + folders.size() > limits.max_entries)
      throw archive_exception_t(folder, "the archive unpacks to more than " + std::to_string(limits.max_entries) +
                                            " files and folders", 0);
  }
  // A second look is needed because a later entry can turn an earlier file into a folder: "a" is
  // accepted first, then "a/b" adds "a" to the folders.
  for (const std::string_view path : files)
    if (folders.count(path))
      throw archive_exception_t(folder, "entry '" + std::string(path) + "' is both a file and a folder", 0);
  if (total > budget)
    throw archive_exception_t(folder, "the archive unpacks to " + std::to_string(total) + " bytes, more than " +
                                          std::to_string(budget), 0);
  // Blocks are compared, not bytes, so that no product can overflow. The division rounds down:
  // 10000 bytes in 4096-byte blocks count as 2. When statvfs fails the test is skipped, and a full
  // disk shows up as a write error.
  struct statvfs space;
  if (statvfs(space_path.c_str(), &space) == 0 &&
      total / space.f_frsize > static_cast<zip_uint64_t>(space.f_bavail))
    throw archive_exception_t(folder, "the archive holds more data than the folder's disk can take", 0);
  return entries;
}

// One unpack into an open root folder: the folders it made (to remove on failure) and the staging
// folder that holds each verified file under its entry index until all are whole.
class unpacker_t {
public:
  // The archive and the root descriptor are borrowed and must outlive this object, whose
  // destructor still works below the root.
  unpacker_t(zip_t* zip, int root, std::string folder) : zip_(zip), root_(root), folder_(std::move(folder)) {}
  ~unpacker_t() { discard(); }

  // The files are placed in a loop of their own, so none takes its final name before every one is
  // written and verified.
  void run(const std::vector<entry_t>& entries) {
    make_staging();
    for (const entry_t& entry : entries) {
      if (entry.folder) open_parent(entry, entry.parts.size());
      else write(entry);
    }
    for (const entry_t& entry : entries)
      if (!entry.folder) place(entry);
    // From here on discard keeps the folders that were made and removes only the staging folder.
    done_ = true;
    discard();
  }

private:
  // Opens (making it 0700 when needed) the folder of the entry's first depth parts, never
  // following a link.
  plat::unique_fd_t open_parent(const entry_t& entry, std::size_t depth) {
    // The walk starts on a duplicate, because replacing current closes the descriptor it held and
    // root_ must stay open.
    plat::unique_fd_t current(dup(root_));
    if (!current) fail_errno(folder_, "cannot open the folder");
    for (std::size_t i = 0; i < depth; ++i) {
      const char* part = entry.parts[i].c_str();
      // A folder already there is fine, from an earlier entry or from before the unpack. Only
      // those made here are noted, so a failure does not remove folders that were there already.
      if (mkdirat(current.get(), part, 0700) == 0) made_.push_back(joined(entry.parts, i + 1));
      else if (errno != EEXIST) fail_errno(folder_, "cannot make folder " + joined(entry.parts, i + 1));
      // mkdirat reports EEXIST for whatever holds the name, so it is this open that tells a real
      // folder from a file or a link.
      plat::unique_fd_t next(openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) fail_errno(folder_, "cannot open folder " + joined(entry.parts, i + 1));
      current = std::move(next);
    }
    return current;
  }

  void make_staging() {
    static std::mt19937_64 random{std::random_device{}()};
    for (int tries = 0;; ++tries) {
      // Only a name already taken leads to another try; any other error ends the unpack at once.
      std::string name = ".unpack-" + std::to_string(random());
      if (mkdirat(root_, name.c_str(), 0700) == 0) {
        // Noted before the open, so that discard knows which folder to remove if the open fails.
        stage_ = name;
        staging_ = plat::unique_fd_t(openat(root_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!staging_) fail_errno(folder_, "cannot open the staging folder");
        return;
      }
      if (errno != EEXIST || tries > 100) fail_errno(folder_, "cannot make the staging folder");
    }
  }

  // The index is unique and a plain number, so "a/x" and "b/x" do not collide in the flat staging
  // folder.
  static std::string staged_name(const entry_t& entry) { return std::to_string(entry.index); }

  void write(const entry_t& entry) {
    const std::string path = joined(entry.parts, entry.parts.size());
    // The folders come now, so that a file in the way of one fails before anything is placed.
    plat::unique_fd_t parent = open_parent(entry, entry.parts.size() - 1);
    struct stat st {};
    // A file cannot be renamed over a folder, so this is found before anything is placed. A file
    // or link at the name is no obstacle: the rename replaces it.
    if (fstatat(parent.get(), entry.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      throw archive_exception_t(folder_, "entry '" + path + "': a folder of that name is in the way", 0);
    const std::string temp = staged_name(entry);
    plat::unique_fd_t out(openat(staging_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) fail_errno(folder_, "cannot write " + path);
    auto fail = [&](const std::string& why) { throw archive_exception_t(folder_, "entry '" + path + "': " + why, 0); };
    zip_file_t* file = zip_fopen_index(zip_, entry.index, 0);
    if (!file) fail(zip_error_strerror(zip_get_error(zip_)));
    std::vector<char> buffer(65536);
    zip_uint64_t written = 0;
    uLong crc = crc32(0, nullptr, 0);
    std::string failure;
    for (;;) {
      const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
      if (got < 0) {
        failure = zip_error_strerror(zip_file_get_error(file));
        break;
      }
      if (got == 0) break;
      written += static_cast<zip_uint64_t>(got);
      // The budget was checked against the declared sizes, so an entry must not exceed its own.
      // The block that crosses the size is not written.
      if (written > entry.size) {
        failure = "data longer than its size";
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
      // write may take only part of a block, so it goes on from done. The break leaves this inner
      // loop only; the test after it ends the outer one.
      for (zip_int64_t done = 0; done < got;) {
        const ssize_t n = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
        if (n < 0) {
          if (errno == EINTR) continue;
          failure = std::string("cannot write: ") + std::strerror(errno);
          break;
        }
        done += n;
      }
      if (!failure.empty()) break;
    }
    // Failures inside the loop are kept as text instead of thrown, so that the entry is closed on
    // every way out of it.
    zip_fclose(file);
    if (failure.empty() && written != entry.size) failure = "data shorter than its size";
    if (failure.empty() && entry.has_crc && crc != entry.crc) failure = "CRC error";
    if (!failure.empty()) fail(failure);
  }

  void place(const entry_t& entry) {
    // The walk is repeated instead of keeping a descriptor open for each file since write.
    plat::unique_fd_t parent = open_parent(entry, entry.parts.size() - 1);
    // The staging folder lies in the root because a rename cannot cross file systems. An existing
    // file at the target is replaced in one step.
    if (renameat(staging_.get(), staged_name(entry).c_str(), parent.get(), entry.parts.back().c_str()) != 0)
      fail_errno(folder_, "cannot write " + joined(entry.parts, entry.parts.size()));
  }

  // Removes the staging folder with what is left in it; after a failure, also the folders made.
  void discard() {
    // After a success the renames have emptied the staging folder; after a failure it holds plain
    // files only, so there is nothing to descend into.
    if (!stage_.empty()) {
      if (const auto names = plat::folder_names(staging_.get()))
        for (const std::string& name : *names) unlinkat(staging_.get(), name.c_str(), 0);
      staging_.reset();
      unlinkat(root_, stage_.c_str(), AT_REMOVEDIR);
      stage_.clear();
    }
    if (done_) return;
    // Deepest first: a folder goes only when empty.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) unlinkat(root_, it->c_str(), AT_REMOVEDIR);
    made_.clear();
  }

  zip_t* zip_;
  int root_;
  std::string folder_;
  std::string stage_;
  plat::unique_fd_t staging_;
  std::vector<std::string> made_;  // relative paths, in the order made
  bool done_ = false;
};

// "/a/b/" gives "/a", "/a" gives "/", and a bare "x" gives ".".
std::string parent_of(const std::string& path) {
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  const std::size_t slash = bare.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : bare.substr(0, slash);
}

}  // namespace

std::uint64_t default_unpack_budget(std::uint64_t archive_size) {
  constexpr std::uint64_t floor = 64ull << 20, ceiling = 4ull << 30, ratio = 100;
  // Dividing the ceiling keeps the product below from overflowing. An archive of 10 MiB may unpack
  // to 1000 MiB, one of 100 KiB gets the floor of 64 MiB, and one of 50 MiB gets the ceiling of 4
  // GiB.
  if (archive_size > ceiling / ratio) return ceiling;
  return std::max(floor, archive_size * ratio);
}

void archive_t::extract_all(const std::string& folder, const unpack_limits_t& limits) {
  if (!zip_) throw archive_exception_t(folder, "archive not open", 0);
  std::string root_path = folder.empty() ? std::string(".") : folder;
  for (char& c : root_path)
    if (c == '\\') c = '/';
  struct stat st {};
  // Decides two things: a folder not made yet has no disk to ask, so the free space is read at its
  // parent, and only a folder that was new is removed after a failure.
  const bool existed = ::stat(root_path.c_str(), &st) == 0;
  const std::vector<entry_t> entries =
      checked_entries(zip_, folder, existed ? root_path : parent_of(root_path), path_, limits);
  // The folder itself may be new; its parents come from the caller.
  if (::mkdir(root_path.c_str(), 0700) != 0 && errno != EEXIST) fail_errno(folder, "cannot make the folder");
  // Links are followed here, so the target folder itself may be one; only the names below it are
  // held to O_NOFOLLOW.
  plat::unique_fd_t root(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) fail_errno(folder, "cannot open the folder");
  try {
    // The temporary is destroyed before the handler below runs, so its clean-up comes first and
    // rmdir can then find the folder empty.
    unpacker_t(zip_, root.get(), folder).run(entries);
  } catch (...) {
    if (!existed) ::rmdir(root_path.c_str());
    throw;
  }
}

// The archive is opened read-only and gets no entries, so close has nothing to write. If the
// extraction throws, the destructor of archive releases the handle.
void unpack_archive(const std::string& archive_path, const std::string& folder, const unpack_limits_t& limits) {
  archive_t archive;
  archive.open(archive_path, open_ro);
  archive.extract_all(folder, limits);
  archive.close();
}

}  // namespace ox
