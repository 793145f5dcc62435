#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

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

bool store_path(std::string& path) {
  if (!store_folder(path)) return false;
  path += "/ox-clipboard.txt";
  return true;
}

struct clipboard_state_t {
  std::mutex mutex;
  bool open = false;
  std::thread::id owner;
  HGLOBAL read_block = nullptr;  // handed out by GetClipboardData
};

clipboard_state_t& state() {
  static clipboard_state_t instance;
  return instance;
}

bool opened_by_caller(clipboard_state_t& s) {
  if (s.open && s.owner == std::this_thread::get_id()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void drop_read_block(clipboard_state_t& s) {
  if (s.read_block) GlobalFree(s.read_block);
  s.read_block = nullptr;
}

// Writes a temporary file and renames it, so readers never see half a text.
bool store_text(const char* text, std::size_t length) {
  std::string path;
  if (!store_path(path)) return false;
  std::string temporary = path + "." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) text += n, length -= static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool load_text(std::string& text) {
  std::string path;
  if (!store_path(path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

BOOL OpenClipboard(HWND) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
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
  drop_read_block(s);
  std::string path;
  if (store_path(path)) ::unlink(path.c_str());
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller(s)) return nullptr;
  if (format != CF_TEXT || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* text = static_cast<const char*>(GlobalLock(data));
  if (!text) return nullptr;
  std::size_t length = strnlen(text, GlobalSize(data));
  bool ok = store_text(text, length);
  GlobalUnlock(data);
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  GlobalFree(data);  // the clipboard owns the block now; its text lives in the store
  return data;
}

HANDLE GetClipboardData(UINT format) {
  clipboard_state_t& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller(s)) return nullptr;
  std::string text;
  if (format != CF_TEXT || !load_text(text)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  drop_read_block(s);
  s.read_block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!s.read_block) return nullptr;
  std::memcpy(s.read_block, text.c_str(), text.size() + 1);
  return s.read_block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT) return FALSE;
  std::string path;
  return store_path(path) && ::access(path.c_str(), R_OK) == 0;
}
