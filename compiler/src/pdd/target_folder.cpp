#include "ox/pdd/target_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ox/exception.h"
#include "ox/pdd/design_names.h"
#include "ox/pdd/other_writers.h"

namespace ox::pdd {

namespace {

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_one_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name.find("..") == std::string::npos &&
         name.find_first_of("/\\") == std::string::npos;
}

// A folder below the root holds the compile's outputs and the tool chain's, which run in it: one
// that another user made, or may write into, could have what is in it read or replaced.
void owner_check(const open_folder_t& folder, const std::string& shown) {
  struct stat entry;
  if (::fstat(folder.fd(), &entry) != 0) return;  // an open folder can always be looked at
  const std::string text = escaped_for_message(shown);
  if (entry.st_uid != ::geteuid())
    throw exception_t("'%s' belongs to another user (uid %u): the compile writes its outputs only into folders that "
                      "are yours and closed to other users",
                      text.c_str(), static_cast<unsigned>(entry.st_uid));
  if (others_may_write(entry))
    throw exception_t("'%s' may be changed by other users: the compile writes its outputs only into folders that "
                      "are yours and closed to other users",
                      text.c_str());
}

}  // namespace

std::string open_folder_t::path_of(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
}

targets_folder_t::targets_folder_t(open_folder_t root, std::string shown_root, std::string absolute_root,
                                   std::vector<std::string> below)
    : root_(std::make_shared<open_folder_t>(std::move(root))), shown_root_(std::move(shown_root)),
      below_(std::move(below)) {
  path_ = absolute_root;
  if (path_.empty() || path_.back() != '/') path_ += '/';
  for (const std::string& name : below_) path_ += name + "/";
}

open_folder_t targets_folder_t::walk(const std::string& unit, bool create, std::error_code& error) const {
  error.clear();
  if (!root_ || !root_->is_open()) throw exception_t("no output folder was checked for this compile");
  std::vector<std::string> names = below_;
  if (!unit.empty()) names.push_back(unit);

  std::string shown = shown_root_;
  open_folder_t folder;
  int at = root_->fd();
  for (const std::string& name : names) {
    shown += (shown.empty() || shown.back() == '/' ? "" : "/") + name;
    int fd = ::openat(at, name.c_str(), folder_flags);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return open_folder_t();
      // Closed to writing by others whatever the umask or the parent's group (a set-group-ID
      // parent would lend its group).
      if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) {
        error.assign(errno, std::generic_category());
        return open_folder_t();
      }
      fd = ::openat(at, name.c_str(), folder_flags);
    }
    if (fd < 0) {
      const int failure = errno;
      struct stat entry;
      if (::fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
        const std::string text = escaped_for_message(shown);
        throw exception_t("'%s' is a link: the compile writes its outputs only into folders, never through a link",
                          text.c_str());
      }
      // Not a folder: the caller reports it when it makes the folder.
      if (!create) return open_folder_t();
      error.assign(failure, std::generic_category());
      return open_folder_t();
    }
    folder = open_folder_t(fd);
    owner_check(folder, shown);
    at = folder.fd();
  }
  if (!folder.is_open()) {
    // "path_targets" is the root itself: a folder of its own, so the root outlives it.
    const int fd = ::openat(root_->fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error.assign(errno, std::generic_category());
    else folder = open_folder_t(fd);
  }
  return folder;
}

void targets_folder_t::links_check(const std::string& unit) const {
  std::error_code ignored;
  walk(is_one_folder_name(unit) ? unit : std::string(), false, ignored);
}

open_folder_t targets_folder_t::unit_open(const std::string& unit, std::error_code& error) const {
  if (!is_one_folder_name(unit)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return open_folder_t();
  }
  return walk(unit, true, error);
}

}  // namespace ox::pdd
