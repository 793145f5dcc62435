// Where a compile writes. "path_targets" is held as a root folder opened once when the
// environment is checked (the working folder, or the allowed folder it lies in) and the folder
// names below it. Every folder below the root is reached by its descriptor without following
// links and must be the user's, closed to everyone else; the compile's own writes, reads and
// deletes go through the descriptor of the folder they are in, and the tool chain runs in the
// unit's folder by its descriptor, so a link planted or swapped in below the root never leads
// them elsewhere, and no one else can change what is in the folders meanwhile.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "plat/unique_fd.h"

namespace ox::pdd {

// A folder held open by its descriptor (O_PATH): what is done in it stays there, whatever its
// path comes to name.
class open_folder_t {
 public:
  open_folder_t() = default;
  explicit open_folder_t(int fd) : fd_(fd) {}

  bool is_open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  // A path for the path-based calls that names the entry `name` of this very folder
  // ("/proc/self/fd/<n>/<name>"); with an empty name the folder, ending in "/". Given to a child
  // process as its working folder, it starts the child in this folder (CreateProcessA).
  std::string path_of(const std::string& name) const;

 private:
  plat::unique_fd_t fd_;
};

class targets_folder_t {
 public:
  targets_folder_t() = default;
  // root: the folder that was checked, opened; shown_root: how messages name it ("" for the
  // working folder); absolute_root: its absolute path; below: the folder names from it down to
  // "path_targets".
  targets_folder_t(open_folder_t root, std::string shown_root, std::string absolute_root, std::vector<std::string> below);

  // "path_targets" as an absolute path ending in "/", for the tool chain and the link file.
  const std::string& path() const { return path_; }

  // Throws "'<folder>' is a link: ..." naming the first link among the folders that exist from
  // below the root down to the unit's folder (unit empty: down to "path_targets"), and
  // "'<folder>' belongs to another user (uid <n>): ..." or "'<folder>' may be changed by other
  // users: ..." (others_may_write) for one that is not the user's alone. A unit name that is no
  // single folder name is not looked at here: the outputs report it.
  void links_check(const std::string& unit = std::string()) const;

  // Opens the unit's folder, making the folders that are missing (closed to writing by group and
  // others). A link or a folder not the user's in the way throws as links_check does; any other
  // failure sets `error` and returns a closed folder.
  open_folder_t unit_open(const std::string& unit, std::error_code& error) const;

 private:
  // Walks the folders below the root to the unit's; without `create`, stops at a missing one and
  // returns a closed folder.
  open_folder_t walk(const std::string& unit, bool create, std::error_code& error) const;

  std::shared_ptr<open_folder_t> root_;  // shared: a copy of the checked folder is the same folder
  std::string shown_root_;
  std::string path_;
  std::vector<std::string> below_;
};

}  // namespace ox::pdd
