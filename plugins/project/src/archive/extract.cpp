// Unpacking: every entry is checked before anything is written, then each file is written under
// a temporary name in its folder, verified against its size and CRC, and renamed into place.
#include "ox/archive.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace ox {

namespace {

struct entry_t {
  zip_uint64_t index = 0;
  std::vector<std::string> parts;  // the relative path, component by component
  bool folder = false;
  zip_uint64_t size = 0;
  bool has_crc = false;
  zip_uint32_t crc = 0;
};

class fd_t {
public:
  explicit fd_t(int fd = -1) : fd_(fd) {}
  ~fd_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_t(fd_t&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  fd_t& operator=(fd_t&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

private:
  int fd_;
};

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
  return path;
}

// The entry's relative path; throws for a name that could leave the folder.
std::vector<std::string> split_name(const std::string& raw, const std::string& folder) {
  std::string name = raw;
  for (char& c : name)
    if (c == '\\') c = '/';
  auto refuse = [&](const char* why) { throw archive_exception_t(folder, "entry '" + raw + "' " + why, 0); };
  if (name.empty()) refuse("has no name");
  if (name[0] == '/') refuse("is an absolute path");
  if (name.size() >= 2 && name[1] == ':') refuse("names a drive");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") refuse("leaves the folder");
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) refuse("has no name");
  return parts;
}

std::vector<entry_t> checked_entries(zip_t* zip, const std::string& folder, const std::string& root_path) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  std::vector<entry_t> entries;
  std::set<std::string> files, folders;
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw archive_exception_t(folder, zip_error_strerror(zip_get_error(zip)), 0);
    entry_t entry;
    entry.index = index;
    const std::string raw = st.name;
    entry.parts = split_name(raw, folder);
    entry.folder = raw.back() == '/' || raw.back() == '\\';
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      const unsigned type = (attributes >> 16) & S_IFMT;
      if (type == S_IFDIR) entry.folder = true;
      else if (type != 0 && type != S_IFREG) throw archive_exception_t(folder, "entry '" + raw + "' is not a regular file", 0);
    }
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.has_crc = (st.valid & ZIP_STAT_CRC) != 0;
    entry.crc = st.crc;
    const std::string path = joined(entry.parts, entry.parts.size());
    if (entry.folder) {
      if (files.count(path)) throw archive_exception_t(folder, "entry '" + raw + "' is both a file and a folder", 0);
      folders.insert(path);
    } else {
      if (!files.insert(path).second) throw archive_exception_t(folder, "entry '" + raw + "' appears twice", 0);
      if (folders.count(path)) throw archive_exception_t(folder, "entry '" + raw + "' is both a file and a folder", 0);
      if (entry.size > ~zip_uint64_t(0) - total) throw archive_exception_t(folder, "the archive's sizes overflow", 0);
      total += entry.size;
    }
    for (std::size_t n = 1; n < entry.parts.size(); ++n) folders.insert(joined(entry.parts, n));
    entries.push_back(std::move(entry));
  }
  for (const std::string& path : files)
    if (folders.count(path)) throw archive_exception_t(folder, "entry '" + path + "' is both a file and a folder", 0);
  struct statvfs space;
  if (statvfs(root_path.c_str(), &space) == 0 &&
      total / space.f_frsize > static_cast<zip_uint64_t>(space.f_bavail))
    throw archive_exception_t(folder, "the archive holds more data than the folder's disk can take", 0);
  return entries;
}

[[noreturn]] void fail_errno(const std::string& folder, const std::string& what) {
  throw archive_exception_t(folder, what + ": " + std::strerror(errno), 0);
}

// Opens (making it when needed) the folder of the entry's path below root, never following a link.
fd_t open_parent(int root, const entry_t& entry, std::size_t depth, const std::string& folder) {
  fd_t current(dup(root));
  if (current.get() < 0) fail_errno(folder, "cannot open the folder");
  for (std::size_t i = 0; i < depth; ++i) {
    const char* part = entry.parts[i].c_str();
    if (mkdirat(current.get(), part, 0777) != 0 && errno != EEXIST)
      fail_errno(folder, "cannot make folder " + joined(entry.parts, i + 1));
    fd_t next(openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) fail_errno(folder, "cannot open folder " + joined(entry.parts, i + 1));
    current = std::move(next);
  }
  return current;
}

void write_entry(zip_t* zip, int root, const entry_t& entry, const std::string& folder) {
  const std::string path = joined(entry.parts, entry.parts.size());
  if (entry.folder) {
    open_parent(root, entry, entry.parts.size(), folder);
    return;
  }
  fd_t parent = open_parent(root, entry, entry.parts.size() - 1, folder);
  static std::mt19937_64 random{std::random_device{}()};
  std::string temp;
  fd_t out;
  for (int tries = 0; out.get() < 0; ++tries) {
    temp = ".unpack-" + std::to_string(random());
    out = fd_t(openat(parent.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0 && (errno != EEXIST || tries > 100)) fail_errno(folder, "cannot write " + path);
  }
  auto fail = [&](const std::string& why) {
    unlinkat(parent.get(), temp.c_str(), 0);
    throw archive_exception_t(folder, "entry '" + path + "': " + why, 0);
  };
  zip_file_t* file = zip_fopen_index(zip, entry.index, 0);
  if (!file) fail(zip_error_strerror(zip_get_error(zip)));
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
    if (written > entry.size) {
      failure = "data longer than its size";
      break;
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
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
  zip_fclose(file);
  if (failure.empty() && written != entry.size) failure = "data shorter than its size";
  if (failure.empty() && entry.has_crc && crc != entry.crc) failure = "CRC error";
  if (!failure.empty()) fail(failure);
  if (renameat(parent.get(), temp.c_str(), parent.get(), entry.parts.back().c_str()) != 0)
    fail(std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace

void archive_t::extract_all(const std::string& folder) {
  if (!zip_) throw archive_exception_t(folder, "archive not open", 0);
  std::string root_path = folder.empty() ? std::string(".") : folder;
  for (char& c : root_path)
    if (c == '\\') c = '/';
  // The folder itself may be new; its parents come from the caller.
  if (::mkdir(root_path.c_str(), 0777) != 0 && errno != EEXIST) fail_errno(folder, "cannot make the folder");
  const std::vector<entry_t> entries = checked_entries(zip_, folder, root_path);
  fd_t root(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) fail_errno(folder, "cannot open the folder");
  for (const entry_t& entry : entries) write_entry(zip_, root.get(), entry, folder);
}

void unpack_archive(const std::string& archive_path, const std::string& folder) {
  archive_t archive;
  archive.open(archive_path, open_ro);
  archive.extract_all(folder);
  archive.close();
}

}  // namespace ox
