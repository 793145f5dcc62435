// Saving a whole file, the one way every writer of the system saves: readers see the old bytes or
// the new ones, never a mix, and nothing planted beside the target can redirect the save.
//
// The new bytes go to a fresh temporary file beside the target (an unpredictable name, created
// exclusively and close-on-exec, private to the saver while it is written), which takes the
// target's permission bits just before it replaces it and, where allowed, its owner; it is synced
// and then renamed over the target (a link in the target's place is
// replaced as it stands, lending nothing and never written through). A target whose read-only attribute
// is set (the owner's write bit clear) is never replaced, as root too: the save fails with
// ERROR_ACCESS_DENIED. When no temporary file can be made beside an existing, writable target
// (a folder the user may not write to), the target is rewritten in place once the whole content
// is known: its space is reserved first, then it is written from the start, cut to length and
// synced. That keeps the file's identity but is not atomic: a crash or an I/O error during the
// write can leave it damaged, and a reader may see it half-written.
#pragma once

#include "plat/types.h"
#include "plat/unique_fd.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

class file_save_t {
public:
  // The commit fails with ERROR_FILE_EXISTS when the target exists by then (checked atomically).
  static constexpr unsigned no_replace = 1;

  file_save_t() = default;
  // An uncommitted save is discarded: the target stays as it was.
  ~file_save_t();
  file_save_t(const file_save_t&) = delete;
  file_save_t& operator=(const file_save_t&) = delete;

  // Starts saving `path` ('\' is accepted as a separator). False, with the last error set, when
  // the target is read-only or a folder (ERROR_ACCESS_DENIED), exists under no_replace
  // (ERROR_FILE_EXISTS), or nothing can be written for it.
  bool open(const std::string& path, unsigned flags = 0);
  // The saved file's permission bits, in place of the target's (or of the default for a new file).
  void set_mode(unsigned mode);
  // False, with the last error set, when the bytes cannot be written; the save is then spoilt.
  bool write(const void* data, std::size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Syncs the new file and puts it in place. False, with the last error set, on any failure; the
  // target is then as it was, except after an in-place write that failed part-way.
  bool commit();
  void discard() noexcept;

  bool is_open() const { return static_cast<bool>(fd_); }
  const std::string& path() const { return path_; }
  // True when the target is rewritten in place (no temporary file could be made beside it).
  bool in_place() const { return in_place_; }

private:
  bool flush();
  bool fail(int error);

  std::string path_;
  int mode_ = -1;  // set_mode's bits, or -1
  unsigned kept_mode_ = 0;  // the target's bits, or a new file's: the temporary file's at the commit
  std::string temp_;
  unique_fd_t fd_;
  unsigned flags_ = 0;
  bool in_place_ = false;
  bool spoilt_ = false;
  std::string pending_;
};

// Saves `bytes` as the whole content of `path` through file_save_t.
bool save_file(const std::string& path, std::string_view bytes);

// The permission bits a new file gets here: 0666 less the process's file-creation mask, read
// without changing it.
unsigned new_file_mode();

}  // namespace plat
