// Folder change notifications over inotify. The handle is waitable: it becomes signalled when a
// change of the kinds in the filter happens in the folder (or below it, for a subtree), and stays
// signalled until FindNextChangeNotification; changes made after the last look are kept and
// signal it again at once.
#pragma once

#include "plat/types.h"

inline constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
inline constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
inline constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
inline constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x008;
inline constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;
inline constexpr DWORD FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020;
inline constexpr DWORD FILE_NOTIFY_CHANGE_CREATION = 0x040;
inline constexpr DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x100;

// INVALID_HANDLE_VALUE on failure: ERROR_INVALID_PARAMETER for an empty or unknown filter,
// ERROR_FILE_NOT_FOUND for a missing folder, ERROR_DIRECTORY for a path that is not a folder.
HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watch_subtree, DWORD filter);
BOOL FindNextChangeNotification(HANDLE notification);
BOOL FindCloseChangeNotification(HANDLE notification);
