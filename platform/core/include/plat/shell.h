// Shell folders and the shell's path helpers. Shell folders are the XDG folders: roaming and local
// application data are $XDG_CONFIG_HOME and $XDG_DATA_HOME (defaults ~/.config, ~/.local/share);
// common application data is $OX_COMMON_APPDATA_DIR, else the local application data; the user's
// documents are the documents folder as the desktop names it (below); common documents
// $OX_COMMON_DOCUMENTS_DIR, else the user's.
#pragma once

#include "plat/types.h"

#include <string>

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// The folder without a trailing separator into path (MAX_PATH characters); S_OK, or
// E_INVALIDARG for an unknown folder number, E_FAIL when the folder cannot be created.
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
// Creates every missing folder of a full path. Returns ERROR_SUCCESS, ERROR_ALREADY_EXISTS,
// ERROR_BAD_PATHNAME for a relative path, ERROR_PATH_NOT_FOUND when a file is in the way.
int SHCreateDirectoryExA(HWND owner, LPCSTR path, const SECURITY_ATTRIBUTES* attributes);
BOOL PathFileExistsA(LPCSTR path);

namespace plat {

// The folder of a CSIDL number, or empty for one the layer does not know.
std::string shell_folder_path(int folder);
// The user's config folder ($XDG_CONFIG_HOME or ~/.config).
std::string config_folder();
// The user's documents folder as the desktop names it: $XDG_DOCUMENTS_DIR, else the entry of the
// config folder's user-dirs.dirs (what xdg-user-dir answers), else the home folder. It may not
// exist yet.
std::string documents_folder();

}  // namespace plat
