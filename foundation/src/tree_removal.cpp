// Removing a folder tree by descriptor: each folder is opened from its parent and its entries are
// unlinked relative to it, so no path grows with the depth and a tree deeper than PATH_MAX goes
// like any other. Links are removed as links, never followed. One folder is open at a time: the
// walk climbs back through "..", checked against the folder it came down from.
#include "ox/files.h"

#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/files.h"
#include "plat/folder_names.h"
#include "plat/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace ox {

namespace {

// A folder on the way down: its name in its parent, its identity, and the entries still to go.
struct tree_level_t {
  std::string name;
  dev_t dev = 0;
  ino_t ino = 0;
  std::vector<std::string> names;
  std::size_t next = 0;
};

class tree_remover_t {
public:
  explicit tree_remover_t(std::string root) : root_(std::move(root)) {}

  // Empties the folder open as `fd`.
  void empty(plat::unique_fd_t fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("cannot read folder", "");
    levels_.push_back({std::string(), st.st_dev, st.st_ino, names_in(fd.get(), ""), 0});
    current_ = std::move(fd);
    while (!levels_.empty()) {
      tree_level_t& level = levels_.back();
      if (level.next < level.names.size()) {
        visit(level.names[level.next++]);
        continue;
      }
      if (levels_.size() == 1) break;
      climb();
    }
  }

private:
  void visit(const std::string& name) {
    struct stat st {};
    if (::fstatat(current_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;
      fail("cannot read", name);
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(current_.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        fail("failed to delete file", name);
      return;
    }
    plat::unique_fd_t child(::openat(current_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!child || ::fstat(child.get(), &opened) != 0) fail("cannot open folder", name);
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
      fail("folder replaced while removing", name, EBUSY);
    std::vector<std::string> names = names_in(child.get(), name);
    levels_.push_back({name, st.st_dev, st.st_ino, std::move(names), 0});
    current_ = std::move(child);
  }

  // Back to the parent, which then removes the emptied folder.
  void climb() {
    tree_level_t done = std::move(levels_.back());
    levels_.pop_back();
    const tree_level_t& parent = levels_.back();
    plat::unique_fd_t up(::openat(current_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!up || ::fstat(up.get(), &st) != 0) fail("cannot open folder", "..");
    // A folder moved out of the tree meanwhile: its ".." is no longer the folder the walk came from.
    if (st.st_dev != parent.dev || st.st_ino != parent.ino)
      fail("folder moved while removing", done.name, EBUSY);
    current_ = std::move(up);
    if (::unlinkat(current_.get(), done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      fail("failed to remove folder", done.name);
  }

  std::vector<std::string> names_in(int fd, const std::string& shown_name) {
    std::optional<std::vector<std::string>> names = plat::folder_names(fd);
    if (!names) fail("cannot list folder", shown_name);
    return std::move(*names);
  }

  // The path of a name in the current folder, for messages; a long one keeps its two ends.
  std::string shown(const std::string& name) const {
    std::string path = root_;
    for (std::size_t i = 1; i < levels_.size(); ++i) path += levels_[i].name + "/";
    path += name;
    constexpr std::size_t keep = 200;
    if (path.size() > 2 * keep + 5) path = path.substr(0, keep) + "/.../" + path.substr(path.size() - keep);
    return path;
  }

  [[noreturn]] void fail(const std::string& what, const std::string& name, int error = errno) {
    SetLastError(plat::error_from_errno(error));
    throw wapi::exception_t(what + " " + shown(name));
  }

  std::string root_;  // ends with '/'
  std::vector<tree_level_t> levels_;
  plat::unique_fd_t current_;
};

}  // namespace

void remove_directory_tree(const std::string& folder, bool remove_itself) {
  const std::string bare = plat::native_path(strip_trailing_backslash(folder).c_str());
  struct stat st {};
  if (::lstat(bare.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    SetLastError(plat::error_from_errno(errno));
    throw wapi::exception_t("cannot read " + bare);
  }
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder is not the folder: never empty its target.
    if (remove_itself) delete_file(bare);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (!remove_itself) return;
    SetLastError(ERROR_DIRECTORY);
    throw wapi::exception_t("failed to remove folder " + bare);
  }
  plat::unique_fd_t root(::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) {
    SetLastError(plat::error_from_errno(errno));
    throw wapi::exception_t("cannot open folder " + bare);
  }
  tree_remover_t(bare + "/").empty(std::move(root));
  if (remove_itself && ::rmdir(bare.c_str()) != 0) {
    SetLastError(plat::error_from_errno(errno));
    throw wapi::exception_t("failed to remove folder " + bare);
  }
}

}  // namespace ox
