// The per-user clipboard store: one file per format in the user's runtime folder.
#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The user's private runtime folder; false when it is missing or not private.
bool store_folder(std::string& folder) {
  try {
    folder = plat::runtime_folder();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// file_of builds names from these parts and is_format_file recognises them, so both must change
// together.
constexpr const char* text_file = "ox-clipboard.txt";
constexpr const char* format_prefix = "ox-clipboard-";
constexpr const char* format_suffix = ".bin";

std::string file_of(UINT format) {
  if (format == CF_TEXT) return text_file;
  return format_prefix + std::to_string(format) + format_suffix;
}

// A stored format's file: "ox-clipboard.txt" or "ox-clipboard-<number>.bin".
bool is_format_file(const char* name) {
  if (std::strcmp(name, text_file) == 0) return true;
  // The prefix has 13 characters and the suffix 4, so a numbered name needs at least 18. Temporary
  // files such as "ox-clipboard-7.bin.1234" fail the suffix test and are not taken for formats.
  const std::size_t prefix = std::strlen(format_prefix), suffix = std::strlen(format_suffix);
  const std::size_t length = std::strlen(name);
  if (length <= prefix + suffix || std::strncmp(name, format_prefix, prefix) != 0 ||
      std::strcmp(name + length - suffix, format_suffix) != 0)
    return false;
  for (std::size_t i = prefix; i < length - suffix; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool store_path(UINT format, std::string& path) {
  if (!store_folder(path)) return false;
  path += '/';
  path += file_of(format);
  return true;
}

// One instance per process, guarded by its mutex. Data handed out for reading belongs to the
// clipboard and stays until the same format is read again or the clipboard is emptied; closing
// does not free it.
struct clipboard_state_t {
  std::mutex mutex;
  bool open = false;
  std::thread::id owner;
  HGLOBAL read_block = nullptr;                  // CF_TEXT handed out by GetClipboardData
  std::map<UINT, HANDLE> read_handles;           // converted formats handed out
  std::map<UINT, plat::clipboard::converter_t> converters;
};

clipboard_state_t& state() {
  static clipboard_state_t instance;
  return instance;
}

// Call with the mutex held. It sets the last error itself, so callers just return.
bool opened_by_caller(clipboard_state_t& s) {
  if (s.open && s.owner == std::this_thread::get_id()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void drop_read_data(clipboard_state_t& s, UINT format) {
  if (format == CF_TEXT) {
    if (s.read_block) GlobalFree(s.read_block);
    s.read_block = nullptr;
    return;
  }
  auto handle = s.read_handles.find(format);
  if (handle == s.read_handles.end()) return;
  auto converter = s.converters.find(format);
  // A converter's release function is optional; without one the handle is only forgotten.
  if (converter != s.converters.end() && converter->second.release) converter->second.release(handle->second);
  s.read_handles.erase(handle);
}

// Each call in the loop erases the entry it is given, which is what ends the loop.
void drop_all_read_data(clipboard_state_t& s) {
  drop_read_data(s, CF_TEXT);
  while (!s.read_handles.empty()) drop_read_data(s, s.read_handles.begin()->first);
}

// Writes a temporary file and renames it, so readers never see half a format.
bool store_bytes(UINT format, const char* bytes, std::size_t length) {
  if (length > plat::clipboard::max_format_bytes) return false;
  std::string path;
  if (!store_path(format, path)) return false;
  // The temporary file sits in the same folder, so the rename stays within one file system and
  // replaces the old file in one step. The process id keeps two processes from writing the same
  // temporary file.
  std::string temporary = path + "." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // write may take only part of the data: if 4096 of 10000 bytes go out, the pointer moves on by
  // 4096 and 5904 remain. A result of 0 counts as failure, so the loop cannot spin.
  while (ok && length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes += n, length -= static_cast<std::size_t>(n);
  }
  // close comes first in the expression so that it runs even after a failed write; its own error
  // also keeps the file from being renamed into place.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool load_bytes(UINT format, std::string& bytes) {
  std::string path;
  if (!store_path(format, path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  bool ok = true;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so an oversized file is given up at most one buffer past the
    // limit. The caller must discard the partial bytes when this returns false.
    if (bytes.size() > plat::clipboard::max_format_bytes) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

void remove_stored_formats() {
  std::string folder;
  if (!store_folder(folder)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Names are collected first and deleted after the listing is closed, so the folder does not
  // change while it is being read.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir))
    if (is_format_file(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const auto& name : names) ::unlink((folder + "/" + name).c_str());
}

}  // namespace

namespace plat::clipboard {

void register_converter(UINT format, converter_t converter) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  // A later registration for the same format replaces the earlier one.
  s.converters[format] = std::move(converter);
}

}  // namespace plat::clipboard

BOOL OpenClipboard(HWND) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  // The same thread may open again and succeeds, but opens are not counted: a single
  // CloseClipboard ends them all.
  if (s.open && s.owner != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.owner = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller(s)) return FALSE;
  s.open = false;
  s.owner = {};
  return TRUE;
}

BOOL EmptyClipboard() {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller(s)) return FALSE;
  drop_all_read_data(s);
  remove_stored_formats();
  return TRUE;
}

// Ownership passes only on success: the data is then stored as bytes and the handle freed or
// released, so the returned value merely signals success. On failure the caller still owns the
// handle.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller(s)) return nullptr;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (format == CF_TEXT) {
    auto* text = static_cast<const char*>(GlobalLock(data));
    if (!text) return nullptr;
    // The block's size bounds the search for the NUL, so unterminated text ends with the block.
    // "abc" in a 16-byte block stores 3 bytes, without the NUL.
    std::size_t length = strnlen(text, GlobalSize(data));
    bool ok = store_bytes(CF_TEXT, text, length);
    GlobalUnlock(data);
    if (!ok) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    GlobalFree(data);  // the clipboard owns the block now; its text lives in the store
    return data;
  }
  auto converter = s.converters.find(format);
  if (converter == s.converters.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string bytes;
  if (!converter->second.to_bytes(data, bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!store_bytes(format, bytes.data(), bytes.size())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (converter->second.release) converter->second.release(data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller(s)) return nullptr;
  auto converter = s.converters.find(format);
  std::string bytes;
  // Text needs no converter; any other format must have one registered in this process, even if
  // its file exists.
  if ((format != CF_TEXT && converter == s.converters.end()) || !load_bytes(format, bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Dropped only once the new bytes are loaded, so a read that fails to load leaves the earlier
  // handle as it was.
  drop_read_data(s, format);
  if (format == CF_TEXT) {
    // One byte more for the NUL that the stored file lacks; c_str() supplies it to the copy.
    s.read_block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    if (!s.read_block) return nullptr;
    std::memcpy(s.read_block, bytes.c_str(), bytes.size() + 1);
    return s.read_block;
  }
  HANDLE data = converter->second.from_bytes(bytes);
  if (!data) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  s.read_handles[format] = data;
  return data;
}

// Looks only at the store, so it needs neither an open clipboard nor the mutex.
BOOL IsClipboardFormatAvailable(UINT format) {
  std::string path;
  return store_path(format, path) && ::access(path.c_str(), R_OK) == 0;
}
