// Folder change notifications: one inotify descriptor per handle, drained when a wait looks.
#include "plat/change_notification.h"

#include "plat/base.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/unique_fd.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

namespace plat {
namespace {

// Turns folder changes into a waitable handle on top of inotify. Opening a handle checks the path,
// creates a non-blocking inotify descriptor and watches the folder, or its whole tree. No thread
// reads the events: they queue in the kernel until try_acquire drains them and sets a flag, which
// stays set until FindNextChangeNotification clears it. One mutex guards that flag and the map
// from watch descriptors to folder paths.
constexpr DWORD known_filters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr std::uint32_t name_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

class change_notification_t : public waitable_t {
public:
  change_notification_t(int fd, bool subtree, DWORD filter) : fd_(fd), subtree_(subtree), filter_(filter) {}

  // Folders are always watched for names, so that a subtree follows new folders.
  std::uint32_t mask() const {
    // IN_ONLYDIR makes the add fail if the path has stopped being a folder since it was checked. A
    // creation filter needs no bit of its own, because IN_CREATE is already among the name events.
    std::uint32_t m = name_events | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (filter_ & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) m |= IN_ATTRIB;
    if (filter_ & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) m |= IN_MODIFY | IN_CLOSE_WRITE;
    if (filter_ & FILE_NOTIFY_CHANGE_LAST_ACCESS) m |= IN_ACCESS;
    return m;
  }

  // Under lock_.
  bool watch(const std::string& folder) {
    // inotify returns the same descriptor when a folder is added twice, so the map entry is
    // overwritten rather than duplicated.
    const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), mask());
    if (wd < 0) return false;
    folders_[wd] = folder;
    if (subtree_) {
      std::error_code error;
      // Symbolic links are skipped, so a link back to a parent cannot make the recursion endless.
      // Results for subfolders are ignored; only a failure on the folder itself is returned.
      for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) watch(it->path().string());
    }
    return true;
  }

  bool start(const std::string& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    return watch(folder);
  }

  acquire_t try_acquire() override {
    std::lock_guard<std::mutex> guard(lock_);
    // Reading happens here, not in the background, which is why polled() returns true. A
    // successful wait does not clear the flag.
    drain();
    return signalled_ ? acquire_t::yes : acquire_t::no;
  }
  bool polled() const override { return true; }

  void rearm() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;  // events still queued (made after the last look) signal it again
  }

private:
  void drain() {
    // Aligned because records are read in place through a cast pointer. The size must hold at
    // least one event with the longest file name, or read fails.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      // The descriptor is non-blocking, so an empty queue gives -1 here and ends the loop.
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Records vary in length: a 16-byte header with a len of 32 puts the next one 48 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (matches(*event)) signalled_ = true;
        // A folder created in or moved into the tree gets its own watch, whatever the filter.
        // event->name holds only the last part, so the parent's path comes from the map.
        if (subtree_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len) {
          auto parent = folders_.find(event->wd);
          if (parent != folders_.end()) watch(parent->second + "/" + event->name);
        }
        // The kernel has dropped this watch, so its descriptor no longer stands for a folder.
        if (event->mask & IN_IGNORED) folders_.erase(event->wd);
      }
    }
  }

  bool matches(const inotify_event& event) const {
    // After an overflow events are lost, so a change is assumed.
    if (event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) return true;
    const bool folder = event.mask & IN_ISDIR;
    if (event.mask & name_events) {
      if (filter_ & (folder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) return true;
      if ((event.mask & IN_CREATE) && (filter_ & FILE_NOTIFY_CHANGE_CREATION)) return true;
    }
    if (folder) return false;  // a folder's own attributes and times are reported through its parent only
    // The filter needs no second look: mask() asked for these events only if the filter wanted
    // them.
    return (event.mask & (IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_ACCESS)) != 0;
  }

  unique_fd_t fd_;
  bool subtree_;
  DWORD filter_;
  std::mutex lock_;
  std::map<int, std::string> folders_;
  bool signalled_ = false;
};

}  // namespace
}  // namespace plat

HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watch_subtree, DWORD filter) {
  if (!path || filter == 0 || (filter & ~plat::known_filters) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string folder = plat::native_path(path);
  struct stat s;
  if (::stat(folder.c_str(), &s) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : plat::error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(s.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  auto notification = std::make_shared<plat::change_notification_t>(fd, watch_subtree != FALSE, filter);
  if (!notification->start(folder)) {
    SetLastError(plat::error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return plat::handle_insert(notification);
}

BOOL FindNextChangeNotification(HANDLE notification) {
  auto object = plat::handle_get<plat::change_notification_t>(notification);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->rearm();
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE notification) {
  if (!plat::handle_get<plat::change_notification_t>(notification) || !plat::handle_remove(notification)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
