/*
 * Finds the user's folders from the environment, the user-dirs.dirs file and defaults under the
 * home folder, and creates directories on request. shell_folder_path picks the source for a folder
 * number, and SHGetFolderPathA copies its answer into the caller's buffer, first creating the
 * folder when the flag asks for it. Nothing is cached, so a changed environment shows at the next
 * call.
 */
#include "plat/base.h"
#include "plat/files.h"
#include "plat/shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr HRESULT s_ok = 0;
constexpr HRESULT e_fail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT e_invalidarg = static_cast<HRESULT>(0x80070057u);

// An unset variable and an empty one look the same to callers, so both lead to the fallback.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : "";
}

std::string home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
  return "/";
}

// The fallback is appended straight to the home folder and so must begin with '/': /home/a and
// "/.config" give /home/a/.config.
std::string xdg(const char* name, const char* fallback) {
  std::string v = env(name);
  return v.empty() ? home() + fallback : v;
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder an entry of the user's user-dirs.dirs names (the file xdg-user-dir reads): a line
// `NAME="$HOME/<folder>"` or `NAME="/<folder>"`, the last one counting as when the shell sources
// it; empty when there is none or it names a relative path.
std::string user_dirs_entry(const std::string& name) {
  std::ifstream in(config_folder() + "/user-dirs.dirs");
  std::string found;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    // Comparing the '=' as well keeps a longer name with the same beginning from matching.
    if (start == std::string::npos || line.compare(start, name.size() + 1, name + "=") != 0) continue;
    std::string value;
    std::size_t at = start + name.size() + 1;
    const bool quoted = at < line.size() && line[at] == '"';
    for (at += quoted ? 1 : 0; at < line.size(); ++at) {
      const char c = line[at];
      // A quoted value ends at the next quote, a bare one at a blank or '#'. The backslash step
      // below takes the following character literally, so an escaped quote does not end the value.
      if (quoted ? c == '"' : (c == ' ' || c == '\t' || c == '#')) break;
      if (c == '\\' && at + 1 < line.size()) ++at;
      value += line[at];
    }
    if (value.compare(0, 7, "${HOME}") == 0) value.replace(0, 7, "$HOME");
    // Only a whole $HOME is expanded: with home /home/a, "$HOME/Docs" becomes /home/a/Docs, while
    // "$HOMEX/Docs" stays relative and is dropped below.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
      value = home() + value.substr(5);
    // Assigned for each matching line, so a later unusable entry also clears an earlier good one.
    found = !value.empty() && value[0] == '/' ? value : "";
  }
  return found;
}

}  // namespace

std::string config_folder() { return without_trailing_slash(xdg("XDG_CONFIG_HOME", "/.config")); }

std::string documents_folder() {
  std::string path = env("XDG_DOCUMENTS_DIR");
  if (path.empty()) path = user_dirs_entry("XDG_DOCUMENTS_DIR");
  return without_trailing_slash(path.empty() ? home() : path);
}

std::string shell_folder_path(int folder) {
  std::string path;
  // The create flag is no part of the folder number; SHGetFolderPathA acts on it.
  switch (folder & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA: path = config_folder(); break;
    case CSIDL_LOCAL_APPDATA: path = xdg("XDG_DATA_HOME", "/.local/share"); break;
    case CSIDL_COMMON_APPDATA:
      path = env("OX_COMMON_APPDATA_DIR");
      if (path.empty()) path = xdg("XDG_DATA_HOME", "/.local/share");
      break;
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
      path = folder == CSIDL_COMMON_DOCUMENTS ? env("OX_COMMON_DOCUMENTS_DIR") : "";
      if (path.empty()) path = documents_folder();
      break;
    case CSIDL_SYSTEM: path = "/usr/bin"; break;
    default: return "";
  }
  return without_trailing_slash(path);
}

}  // namespace plat

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
  std::string found = plat::shell_folder_path(folder);
  // Emptied first, so the buffer holds an empty string on each failure below.
  if (path) path[0] = 0;
  if (found.empty()) return plat::e_invalidarg;
  if (folder & CSIDL_FLAG_CREATE) {
    int result = SHCreateDirectoryExA(nullptr, found.c_str(), nullptr);
    if (result != static_cast<int>(ERROR_SUCCESS) && result != static_cast<int>(ERROR_ALREADY_EXISTS))
      return plat::e_fail;
  }
  // Equality is refused too, because the terminator needs the last place in a buffer of MAX_PATH.
  if (found.size() >= MAX_PATH) return plat::e_fail;
  if (path) std::memcpy(path, found.c_str(), found.size() + 1);
  return plat::s_ok;
}

// Creates missing parents as well. The path must be absolute once native_path has converted it,
// and the result is both returned and set as the last error.
int SHCreateDirectoryExA(HWND, LPCSTR path, const SECURITY_ATTRIBUTES*) {
  std::string p = plat::native_path(path);
  if (p.empty() || p[0] != '/') {
    SetLastError(ERROR_BAD_PATHNAME);
    return static_cast<int>(ERROR_BAD_PATHNAME);
  }
  struct stat s;
  if (::stat(p.c_str(), &s) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return static_cast<int>(ERROR_ALREADY_EXISTS);
  }
  // Running up to p.size() includes the full path: "/a/b" makes /a at 2 and /a/b at 4.
  for (std::size_t at = 1; at <= p.size(); ++at) {
    if (at < p.size() && p[at] != '/') continue;
    std::string part = p.substr(0, at);
    if (::mkdir(part.c_str(), 0777) == 0) continue;
    int error = errno;
    // A directory already there is fine, including one another process has just made. Anything
    // else in the way ends the walk with ERROR_PATH_NOT_FOUND.
    if (error == EEXIST && ::stat(part.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) continue;
    DWORD code = error == EEXIST || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : plat::error_from_errno(error);
    SetLastError(code);
    return static_cast<int>(code);
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<int>(ERROR_SUCCESS);
}

// stat follows links, so a dangling link counts as missing; directories count as existing.
BOOL PathFileExistsA(LPCSTR path) {
  struct stat s;
  return ::stat(plat::native_path(path).c_str(), &s) == 0 ? TRUE : FALSE;
}
