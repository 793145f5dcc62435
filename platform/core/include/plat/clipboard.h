// The clipboard, kept per user in the runtime folder so that every process of the user sees the
// same data. One thread of a process has it open at a time. Each format is one file of bytes;
// text is stored as it stands, formats whose data is a handle of another part of the layer (an
// enhanced metafile) go through a converter that part registers.
#pragma once

#include "plat/types.h"

#include <functional>
#include <string>

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_ENHMETAFILE = 14;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Clears every format, including those set by other processes of the user.
BOOL EmptyClipboard();
// Takes ownership of the data: a GlobalAlloc block holding NUL-terminated text for CF_TEXT, the
// handle of a converted format otherwise. The data is released once stored; on failure it stays
// the caller's.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Data owned by the clipboard, valid until the next GetClipboardData of that format or
// EmptyClipboard.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

namespace plat::clipboard {

// How a handle format travels through the store.
struct converter_t {
  // The handle's stored form; false when it cannot be made.
  std::function<bool(HANDLE data, std::string& bytes)> to_bytes;
  // A new handle from stored bytes; null when they do not read back (another process may have
  // written anything into the store).
  std::function<HANDLE(const std::string& bytes)> from_bytes;
  // Releases a handle the clipboard owns.
  std::function<void(HANDLE data)> release;
};

// Makes `format` available to SetClipboardData and GetClipboardData in this process.
void register_converter(UINT format, converter_t converter);

// Stored bytes larger than this are refused on reading and writing.
inline constexpr std::size_t max_format_bytes = std::size_t{64} << 20;

}  // namespace plat::clipboard
