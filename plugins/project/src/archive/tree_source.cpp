// The libzip source that reads a listed file by descriptor from a folder held open.
#include "ox/archive_tree_source.h"

#include "ox/archive.h"

#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ox {

namespace {

// Feeds one file of a packed folder to libzip as a data source, opening it only when libzip asks.
// The source is created with a heap object that holds the shared root descriptor, the path parts
// below it and the metadata taken at listing time. From then on libzip drives everything through a
// single callback, which turns each command into a call on that object. Reads, seeks and tells
// need a preceding open, since they share its descriptor and file offset. Failures are stored in
// the object's error, which libzip fetches with a separate command, and the free command deletes
// the object.
struct tree_file_t {
  std::shared_ptr<const plat::unique_fd_t> folder;
  std::vector<std::string> parts;
  // Metadata from the caller's listing, not from the opened file; it answers stat and attribute
  // requests, which therefore work while nothing is open.
  struct stat listed {};
  plat::unique_fd_t fd;
  zip_error_t error{};

  ~tree_file_t() {
    shut();
    zip_error_fini(&error);
  }

  void shut() { fd.reset(); }

  zip_int64_t failed(int code, int system) {
    zip_error_set(&error, code, system);
    return -1;
  }

  // Each folder on the way and the file itself are opened without following a link; a FIFO put in
  // the file's place does not block the open and is refused as not a regular file.
  zip_int64_t open() {
    shut();
    plat::unique_fd_t owned;
    int at = folder->get();
    // Stops before the last part: for {"a", "b", "c.txt"} it opens a, then b inside a, and leaves
    // c.txt to the open below.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      // The new folder is opened before reset closes its parent, so `at` is still valid during the
      // call.
      owned.reset(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!owned) return failed(ZIP_ER_OPEN, errno);
      at = owned.get();
    }
    fd.reset(::openat(at, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed(ZIP_ER_OPEN, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      shut();
      return failed(ZIP_ER_OPEN, EINVAL);
    }
    return 0;
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    // Lengths above SSIZE_MAX are cut because read reports its count as ssize_t; a shorter read is
    // a valid answer, and 0 means end of file.
    const std::size_t wanted = length > SSIZE_MAX ? SSIZE_MAX : static_cast<std::size_t>(length);
    for (;;) {
      const ssize_t n = ::read(fd.get(), data, wanted);
      if (n >= 0) return n;
      if (errno != EINTR) return failed(ZIP_ER_READ, errno);
    }
  }

  zip_int64_t seek(void* data, zip_uint64_t length) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(ZIP_ER_SEEK, errno);
    const off_t now = ::lseek(fd.get(), 0, SEEK_CUR);
    if (now < 0) return failed(ZIP_ER_SEEK, errno);
    // Applies libzip's seek arguments to the current offset and the file's present size; on a bad
    // target it fills `error` itself, so -1 is returned directly.
    const zip_int64_t to = zip_source_seek_compute_offset(
        static_cast<zip_uint64_t>(now), static_cast<zip_uint64_t>(st.st_size), data, length, &error);
    if (to < 0) return -1;
    if (::lseek(fd.get(), static_cast<off_t>(to), SEEK_SET) < 0) return failed(ZIP_ER_SEEK, errno);
    return 0;
  }

  zip_int64_t stat(void* data, zip_uint64_t length) {
    if (length < sizeof(zip_stat_t)) return failed(ZIP_ER_INVAL, 0);
    zip_stat_t* st = static_cast<zip_stat_t*>(data);
    zip_stat_init(st);
    st->mtime = listed.st_mtime;
    st->size = static_cast<zip_uint64_t>(listed.st_size);
    st->valid |= ZIP_STAT_MTIME | ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
  }

  // The Unix mode in the high half and the DOS read-only bit in the low one, as libzip's own
  // file source records them.
  zip_int64_t attributes(void* data, zip_uint64_t length) {
    if (length < sizeof(zip_file_attributes_t)) return failed(ZIP_ER_INVAL, 0);
    zip_file_attributes_t* a = static_cast<zip_file_attributes_t*>(data);
    zip_file_attributes_init(a);
    a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
    a->host_system = ZIP_OPSYS_UNIX;
    // For example, mode 0100644 gives 0x81A40000, and 0100444, without owner write, gives
    // 0x81240001.
    a->external_file_attributes =
        (static_cast<zip_uint32_t>(listed.st_mode) << 16) | ((listed.st_mode & S_IWUSR) ? 0 : 1);
    return sizeof(zip_file_attributes_t);
  }
};

zip_int64_t tree_file_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  tree_file_t* file = static_cast<tree_file_t*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN: return file->open();
    case ZIP_SOURCE_READ: return file->read(data, length);
    case ZIP_SOURCE_CLOSE: file->shut(); return 0;
    case ZIP_SOURCE_SEEK: return file->seek(data, length);
    case ZIP_SOURCE_TELL: {
      const off_t at = ::lseek(file->fd.get(), 0, SEEK_CUR);
      return at < 0 ? file->failed(ZIP_ER_TELL, errno) : static_cast<zip_int64_t>(at);
    }
    case ZIP_SOURCE_STAT: return file->stat(data, length);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: return file->attributes(data, length);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_FREE: delete file; return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list of commands must end with -1, and a command added to the switch has to be added
      // here too.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                            ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_GET_FILE_ATTRIBUTES,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: return file->failed(ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

zip_source_t* tree_file_source(std::shared_ptr<const plat::unique_fd_t> folder, std::vector<std::string> parts,
                               const struct stat& listed, const std::string& shown) {
  // Opening takes parts.back(), so an empty path must be refused here.
  if (parts.empty()) throw archive_exception_t(shown, "no file named", 0);
  auto file = std::make_unique<tree_file_t>();
  file->folder = std::move(folder);
  file->parts = std::move(parts);
  file->listed = listed;
  zip_error_init(&file->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(tree_file_callback, file.get(), &error);
  if (!source) {
    // Copied first, because zip_error_fini may free the text.
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw archive_exception_t(shown, text, 0);
  }
  zip_error_fini(&error);
  // Until this point the unique_ptr frees the object on failure; keeping it longer would delete it
  // twice.
  file.release();  // the source frees it
  return source;
}

}  // namespace ox
