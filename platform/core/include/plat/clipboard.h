// The clipboard's text, kept per user in the runtime folder so that every process of the user
// sees the same text. One thread of a process has it open at a time.
#pragma once

#include "plat/types.h"

inline constexpr UINT CF_TEXT = 1;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Takes ownership of a GlobalAlloc block holding NUL-terminated text.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block owned by the clipboard, valid until the next GetClipboardData or EmptyClipboard.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
