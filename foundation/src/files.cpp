/*
 * File, folder and path helpers, built partly on Windows-style calls and partly on POSIX ones.
 * Beside plain copying, moving, listing and folder lookup, they supply the steps of a careful
 * save: finding the real target behind links, making a uniquely named file beside it, passing on
 * the old file's mode and keeping the old version. The names made for a save carry a checksum, by
 * which is_own_name can later recognise them. Most failures throw, but some functions return a
 * text or a flag instead, so check each one before relying on it.
 */
#include "ox/files.h"

#include "ox/crc32.h"
#include "ox/exception.h"
#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/files.h"
#include "plat/save_file.h"
#include "plat/shell.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ox {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string with_separator(std::string path) {
  if (path.empty() || !is_separator(path.back())) path += '/';
  return path;
}

message_box_fn_t file_name_message_box = nullptr;

// POSIX calls take a backslash as an ordinary character of a name, so paths go through here before
// they reach one directly.
std::string native_of(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

// Device and inode reveal a file replaced by another of equal size and time; the change time also
// moves when just the mode or owner changes.
std::optional<file_stamp_t> stamp_of(const struct stat& st) {
  return file_stamp_t{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size),  static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                      static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

// Falls back to the number, as in "user 1000", when the account has no entry or the lookup fails.
std::string user_text(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return std::string("user ") + found->pw_name;
  return "user " + std::to_string(uid);
}

constexpr char mark_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A mark is two halves of this length, the random part and then its check, twelve characters
// together.
constexpr std::size_t mark_half = 6;

bool is_mark_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Six characters nobody can guess, for the names of a save's own files.
std::string random_part() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive. The array has 62 characters and a terminating zero, so 63 - 2 = 61
  // is the index of the last character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof mark_letters - 2);
  std::string part(mark_half, ' ');
  for (char& c : part) c = mark_letters[pick(generator)];
  return part;
}

// Six characters that check the random part against the name of the file saved: its CRC-32 in
// letters and digits.
std::string mark_check(std::string_view saved_name, std::string_view random) {
  crc32_t crc;
  crc.update(saved_name.data(), saved_name.size());
  // A file name cannot contain a slash, so this byte marks where the name ends and the random part
  // begins.
  crc.update(std::uint8_t('/'));
  crc.update(random.data(), random.size());
  std::uint32_t value = crc.value();
  std::string check(mark_half, ' ');
  // Writes the value in base 62, lowest digit first: 63 gives "BBAAAA". Six digits reach 62^6,
  // about 56.8 billion, which is more than 2^32, so no part of the checksum is lost.
  for (char& c : check) {
    c = mark_letters[value % (sizeof mark_letters - 1)];
    value /= sizeof mark_letters - 1;
  }
  return check;
}

// Looks for forward slashes alone, so the path must have gone through native_of.
std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Tries fresh names until one is made; `make` answers errno (EEXIST: the name is taken).
template <class F>
std::string make_own_name(const std::string& path, const std::string& suffix, F&& make, int& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string random = random_part();
    // For a.xml and the suffix .bak this gives "a.xml.", twelve mark characters and ".bak", in the
    // same folder as the path.
    const std::string name = path + "." + random + mark_check(file_name_of(path), random) + suffix;
    error = make(name);
    if (error == 0) return name;
    // Another name would not help against other errors, such as a missing folder. The caller then
    // gets an empty name and the reason in error.
    if (error != EEXIST) break;
  }
  return {};
}

constexpr UINT mb_ok = 0x0;

}  // namespace

// A file that is missing or already read-only is left alone without an error.
void make_file_read_only(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return;
  if (!SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY))
    throw exception_t("Failed to make file read-only " + path);
}

void make_file_writeable(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
  if (!SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
    throw exception_t("Failed to make file writeable " + path);
}

// A file that does not exist counts as deleted.
void delete_file(const std::string& path) {
  if (DeleteFileA(path.c_str())) return;
  // Read at once, as later calls may overwrite the last error.
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  struct stat st {};
  const bool found = ::lstat(native_of(path).c_str(), &st) == 0;
  // The read-only attribute is lifted only from the file itself, never through a link; when the
  // deletion still fails the attribute goes back.
  if (error == ERROR_ACCESS_DENIED && found && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR) &&
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    if (DeleteFileA(path.c_str())) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  std::string why;
  // The owner is named just when it is someone else, as that may explain the refusal.
  if (found && st.st_uid != ::geteuid()) why = ": it is a file of " + user_text(st.st_uid);
  throw exception_t("failed to delete file " + path + why);
}

void create_directory_for_file(const std::string& path) {
  // A trailing separator does not count: "a/b/" creates "a/" and not "a/b/". A bare name needs no
  // folder.
  std::string folder, name;
  split_path(path, folder, name);
  if (!folder.empty()) create_directories(folder);
}

// Creates the target's folder first and overwrites an existing target.
void copy_file(const std::string& source, const std::string& target, bool retry_when_read_only) {
  create_directory_for_file(target);
  if (CopyFileA(source.c_str(), target.c_str(), FALSE)) return;
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && retry_when_read_only) {
    make_file_writeable(target);
    // The flag is now false, so a second refusal throws instead of repeating.
    copy_file(source, target, false);
    return;
  }
  throw exception_t("failed to copy file " + source + " to " + target + " : " +
                    wapi::error_text(static_cast<int>(error)));
}

bool rename_file(const std::string& source, const std::string& target, bool replace) {
  // A move onto itself could otherwise reach the replace path, which deletes the target and so the
  // source.
  if (source == target) return true;
  if (MoveFileA(source.c_str(), target.c_str())) return true;
  DWORD error = GetLastError();
  // A move onto an existing target fails with "already exists" here, where Windows' MoveFile
  // reports it as access denied; both take the replace path.
  if ((error == ERROR_ACCESS_DENIED || error == ERROR_ALREADY_EXISTS) && replace) {
    delete_file(target);
    // Passes false for replace, so this happens at most once; the function returns true or throws.
    return rename_file(source, target, false);
  }
  throw exception_t("failed to rename file " + source + " to " + target);
}

// Unlike rename_file, this reports failure through the result and error_text, and it does not
// replace by deleting the target. One trailing separator is dropped from each path, so a folder
// may be given as "a/b/".
bool move_file(const std::string& source, const std::string& target, std::string& error_text) {
  auto strip = [](std::string p) {
    if (!p.empty() && is_separator(p.back())) p.pop_back();
    return p;
  };
  if (MoveFileA(strip(source).c_str(), strip(target).c_str())) {
    error_text.clear();
    return true;
  }
  error_text = wapi::last_error_text();
  return false;
}

bool file_exists(const std::string& path) {
  // A folder has attributes too, so it also counts as existing.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool path_exists(const std::string& path) { return PathFileExistsA(path.c_str()) != FALSE; }

// Follows links: the stamp is that of the file a link leads to, and nothing is returned when there
// is none.
std::optional<file_stamp_t> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(native_of(path).c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// Stamps the file that is open, even if its path has since been given to another file.
std::optional<file_stamp_t> open_file_stamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// Follows links so that a save can replace the file itself and leave the link in place. The file
// at the end need not exist.
std::string save_target(const std::string& path) {
  std::string at = native_of(path);
  // As many links as the system itself follows in one path.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    // Stops at the first thing that is not a link of the current user, so a link owned by someone
    // else is returned and not followed.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return at;
    // Some file systems report a link's size as 0, so a large buffer is used then. The extra byte
    // lets the check below notice a text that may have been cut.
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return at;
    std::string named(buffer.data(), static_cast<std::size_t>(n));
    // A relative link counts from the folder it lies in: /d/a.xml leading to b.xml gives /d/b.xml.
    if (named.front() != '/') {
      const std::size_t slash = at.find_last_of('/');
      if (slash != std::string::npos) named = at.substr(0, slash + 1) + named;
    }
    at = std::move(named);
  }
  // Links that lead in a circle end up here, after 40 steps.
  return at;
}

// The new file is left empty and closed; the caller gets its name and opens it again.
std::string create_own_file(const std::string& path, const std::string& suffix) {
  int error = 0;
  const std::string name = make_own_name(native_of(path), suffix, [](const std::string& candidate) {
    // O_EXCL makes the call fail with EEXIST if the name is taken, so an existing file is never
    // reused and make_own_name tries another. Until keep_mode_of sets the final mode, other users
    // have no access.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }, error);
  if (name.empty()) throw exception_t("cannot create a file beside " + path + ": " + std::strerror(error));
  return name;
}

std::string create_own_folder(const std::string& path, const std::string& suffix) {
  int error = 0;
  const std::string name = make_own_name(native_of(path), suffix, [](const std::string& candidate) {
    // mkdir fails on an existing name by itself, so it needs no counterpart to O_EXCL.
    return ::mkdir(candidate.c_str(), 0700) == 0 ? 0 : errno;
  }, error);
  if (name.empty()) throw exception_t("cannot create a folder beside " + path + ": " + std::strerror(error));
  return name;
}

// Tells names made by make_own_name from others that merely look alike, by computing the check
// half again.
bool is_own_name(std::string_view name, std::string_view saved_name, std::string_view suffix) {
  const std::size_t mark = saved_name.size() + 1;
  // For a.xml with .bak the mark starts at 6 and the length must be 6 + 12 + 4 = 22. The length is
  // tested first, so the accesses after it stay inside the name.
  if (name.size() != mark + 2 * mark_half + suffix.size() || name.substr(0, saved_name.size()) != saved_name ||
      name[saved_name.size()] != '.' || name.substr(mark + 2 * mark_half) != suffix)
    return false;
  const std::string_view random = name.substr(mark, mark_half);
  return std::all_of(random.begin(), random.end(), is_mark_letter) &&
         name.substr(mark + mark_half, mark_half) == mark_check(saved_name, random);
}

// Gives the new file the owner, group and permissions of the one it will replace.
void keep_mode_of(const std::string& replaced, const std::string& own) {
  struct stat old {};
  // Only a regular file passes its mode on; where there is a link, a folder or nothing, the new
  // file gets the default mode.
  const bool kept = ::lstat(native_of(replaced).c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const int fd = ::open(own.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw exception_t(own + ": cannot set its mode: " + std::strerror(errno));
  // An ordinary user may not give files away, so the group alone is tried next; failing at both is
  // no error.
  if (kept && ::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // The mask keeps the nine permission bits and drops set-user-id, set-group-id and sticky.
  const bool changed = ::fchmod(fd, kept ? old.st_mode & 0777 : plat::new_file_mode()) == 0;
  // Taken before close, which may change errno.
  const std::string text = std::strerror(errno);
  ::close(fd);
  if (!changed) throw exception_t(own + ": cannot set its mode: " + text);
}

namespace {

// A second name for the file: a hard link, or, where the system refuses the link (another user's
// file under protected links, no links here), a copy made where no file was. errno's answer.
int second_name(const std::string& source, const std::string& name) {
  if (::link(source.c_str(), name.c_str()) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  if (CopyFileA(source.c_str(), name.c_str(), TRUE)) return 0;
  // EIO stands for a failed copy; callers then take their text from the last Windows-style error,
  // as errno may not describe it.
  return GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EIO;
}

}  // namespace

// Where a hard link was made, the backup and the path share one content. Replacing the path by a
// rename keeps the old version, but writing into it would change both.
std::string keep_own_backup(const std::string& path) {
  const std::string source = native_of(path);
  int error = 0;
  const std::string name = make_own_name(source, ".bak", [&](const std::string& candidate) {
    return second_name(source, candidate);
  }, error);
  if (name.empty()) throw exception_t("cannot keep " + path + ": " + (error == EIO ? wapi::last_error_text() : std::strerror(error)));
  return name;
}

// Here the caller picks the name, so a taken name is an error and no other is tried.
void keep_second_name(const std::string& path, const std::string& name) {
  const int error = second_name(native_of(path), name);
  if (error != 0) throw exception_t("cannot keep " + path + ": " + (error == EIO ? wapi::last_error_text() : std::strerror(error)));
}

// Renames the backup to its final name, replacing an older backup. Failure does not throw: it is
// returned as a text, empty on success, and the file under its own name is removed.
std::string put_backup_in_place(const std::string& own, const std::string& backup) {
  const std::string target = native_of(backup);
  if (::rename(own.c_str(), target.c_str()) == 0) return {};
  // Saved before unlink can overwrite it.
  const int error = errno;
  ::unlink(own.c_str());
  std::string what = std::strerror(error);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    // If something occupies the name, saying what it is and whose tells the user more than the
    // system's error.
    what = S_ISDIR(st.st_mode) ? "a folder" : S_ISLNK(st.st_mode) ? "a link" : "a file";
    what += " of " + user_text(st.st_uid) + " is in the way";
  }
  return "the previous version is not kept as " + backup + ": " + what;
}

std::string owner_of(const std::string& path) {
  struct stat st {};
  if (::lstat(native_of(path).c_str(), &st) != 0) return {};
  return user_text(st.st_uid);
}

// With raise set, a refusal throws its reason. An empty name returns false even then, so
// check_file_name tests for it first.
bool is_legal_file_name(const std::string& name, bool raise) {
  auto refuse = [&](const char* reason) {
    if (raise) throw exception_t(std::string(reason));
    return false;
  };
  if (name.empty()) return false;
  if (name.find_first_of("\"*/:<>?\\|$") != std::string::npos)
    return refuse("The following characters are illegal in a filename - \" * / : < > ? \\ | $.");
  static const char* const devices[] = {
      "CLOCK$", "AUX",  "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8",   "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  // Compared without regard to case and as a whole name: "nul" is refused, "nul.txt" is not.
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const char* device : devices)
    if (upper == device)
      return refuse(
          "The following device names cannot be used :\n  CLOCK$, AUX, CON, NUL, PRN, COM1, COM2,\n"
          "  COM3, COM4, COM5, COM6, COM7, COM8, COM9,\n  LPT1, LPT2, LPT3, LPT4, LPT5, LPT6, LPT7,\n"
          "  LPT8, LPT9");
  if (name.find_first_not_of('.') == std::string::npos)
    return refuse("The file name may not be only dots.");
  return true;
}

void set_file_name_message_box(message_box_fn_t show) { file_name_message_box = show; }

// Returns whether the name is legal, and shows the reason for a refusal if a message box function
// has been set.
bool check_file_name(const std::string& name, HWND owner) {
  std::string reason;
  if (name.empty()) {
    reason = "The file name may not be empty.";
  } else {
    try {
      if (is_legal_file_name(name, true)) return true;
      return false;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  if (file_name_message_box) {
    char text[512];
    // A long name is cut to fit the buffer, and the reason after it may be lost.
    std::snprintf(text, sizeof text, "\"%s\" is an illegal file name.\n\r\n%s", name.c_str(),
                  reason.c_str());
    file_name_message_box(owner, text, "Illegal file name", mb_ok);
  }
  return false;
}

namespace {

// Appends to the list, which stays as it was when nothing matches. Found names come without their
// folder, so prefix supplies it; folders get a trailing slash.
void find_entries(path_list_t& list, const std::string& pattern_path, const std::string& prefix,
                  bool folders) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern_path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // In a do-while loop continue goes to the condition, so the next entry is still fetched.
    if (folders != folder) continue;
    if (folder && (name == "." || name == "..")) continue;
    list.push_back(prefix + name + (folder ? "/" : ""));
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

}  // namespace

void find_files(path_list_t& list, const std::string& pattern_path, const std::string& prefix) {
  find_entries(list, pattern_path, prefix, false);
}

void find_directories(path_list_t& list, const std::string& pattern_path,
                      const std::string& prefix) {
  find_entries(list, pattern_path, prefix, true);
}

file_list_t::file_list_t(const std::string& pattern, const std::string& folder,
                         bool prefix_with_folder) {
  // Folder and pattern are simply joined, so the folder must end in a separator: "data/" and
  // "*.xml".
  find_files(*this, folder + pattern, prefix_with_folder ? folder : std::string());
}

directory_list_t::directory_list_t(const std::string& pattern, const std::string& folder,
                                   bool prefix_with_folder) {
  find_directories(*this, folder + pattern, prefix_with_folder ? folder : std::string());
}

// Makes one level and accepts a name that exists; create_directories also makes missing parents.
void make_directory(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return;
  throw wapi::exception_t();
}

void create_directories(const std::string& path) {
  int result = SHCreateDirectoryExA(nullptr, path.c_str(), nullptr);
  if (result == static_cast<int>(ERROR_SUCCESS) || result == static_cast<int>(ERROR_FILE_EXISTS) ||
      result == static_cast<int>(ERROR_ALREADY_EXISTS))
    return;
  // The call returns its error instead of setting it, so it is stored before the exception is
  // built.
  SetLastError(static_cast<DWORD>(result));
  throw wapi::exception_t();
}

// The result ends in a separator, so names can be appended directly; it is empty when the folder
// cannot be found.
std::string shell_folder(int csidl) {
  char path[MAX_PATH];
  if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path) != 0) return "";
  return with_separator(path);
}

// Looked up once and then kept for the life of the process, even if the result was empty.
std::string local_app_data_folder() {
  static const std::string folder = shell_folder(CSIDL_LOCAL_APPDATA);
  return folder;
}

std::string common_app_data_folder() {
  static const std::string folder = shell_folder(CSIDL_COMMON_APPDATA);
  return folder;
}

std::string common_documents_folder() {
  static const std::string folder = shell_folder(CSIDL_COMMON_DOCUMENTS);
  return folder;
}

std::string module_folder() {
  static std::string folder;
  if (folder.empty()) {
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) {
      // readlink adds no terminating zero, so the length comes from its result. The folder keeps
      // its trailing slash.
      std::string exe(buffer.data(), static_cast<std::size_t>(n));
      std::string name;
      split_path(exe, folder, name);
    }
  }
  return folder;
}

std::string module_folder_name() {
  std::string folder, name;
  split_path(module_folder(), folder, name);
  return name;
}

// For a program in /opt/app/bin/ this gives "app", and module_folder_name gives "bin".
std::string module_parent_folder_name() {
  std::string folder, name;
  split_path(module_folder(), folder, name);
  std::string parent, parent_name;
  split_path(folder, parent, parent_name);
  return parent_name;
}

std::string product_data_folder() {
  static std::string folder;
  if (folder.empty()) folder = common_app_data_folder() + "Corvale/Varnu/";
  return folder;
}

std::string user_config_folder() { return shell_folder(CSIDL_APPDATA) + "Corvale/Varnu/"; }

std::string temp_path() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(MAX_PATH, buffer);
  // A result above the size means the path did not fit.
  if (n == 0 || n > MAX_PATH) throw exception_t("GetTempPath failed");
  return std::string(buffer, n);
}

// An existing file is kept, so a user's changes are not overwritten; source is relative to the
// program's folder.
void ensure_data_file(const std::string& name, const std::string& source) {
  const std::string target = product_data_folder() + name;
  if (!file_exists(target)) copy_file(module_folder() + source, target, false);
}

// "a/b/c.txt" gives "a/b/" and "c.txt", "a/b/" gives "a/" and "b", and "c.txt" gives an empty
// folder. Working on a copy lets path and folder be the same string.
void split_path(const std::string& path, std::string& folder, std::string& name) {
  std::string rest = path;
  if (!rest.empty() && is_separator(rest.back())) rest.pop_back();
  std::size_t at = rest.find_last_of("\\/");
  if (at == std::string::npos) {
    folder.clear();
    name = rest;
    return;
  }
  folder = rest.substr(0, at + 1);
  name = rest.substr(at + 1);
}

// Removes one separator at most, of either kind; "/" becomes empty.
std::string strip_trailing_backslash(const std::string& path) {
  if (!path.empty() && is_separator(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

current_directory_t::current_directory_t() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  // If the path fails to fit, saved_ stays empty and the destructor changes nothing.
  if (n > 0 && n < sizeof buffer) saved_.assign(buffer, n);
}

current_directory_t::~current_directory_t() {
  if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
}

// The current directory belongs to the whole process, so relative paths in other threads change
// with it.
module_directory_t::module_directory_t() { SetCurrentDirectoryA(module_folder().c_str()); }

}  // namespace ox
