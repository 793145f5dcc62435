// English texts of the Win32 error codes the layer sets, as FormatMessageA hands them out.
#include "plat/base.h"

#include <cstdlib>
#include <cstring>

namespace {

struct message_row_t {
  DWORD code;
  const char* text;
};

// Texts end in CR LF as the system's do; callers strip it.
constexpr message_row_t message_rows[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_CLIPBOARD_NOT_OPEN, "Thread does not have a clipboard open.\r\n"},
};

}  // namespace

namespace plat {

const char* system_message(DWORD code) {
  for (const auto& row : message_rows)
    if (row.code == code) return row.text;
  return nullptr;
}

}  // namespace plat

DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD message_id, DWORD /*language*/, LPSTR buffer,
                     DWORD size, va_list* /*arguments*/) {
  // Only system messages are kept; inserts are never expanded, so the text is returned as stored.
  const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? plat::system_message(message_id) : nullptr;
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD length = static_cast<DWORD>(std::strlen(text));
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    DWORD bytes = (length + 1 > size ? length + 1 : size);
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text, length + 1);
    *reinterpret_cast<LPSTR*>(buffer) = block;
    return length;
  }
  if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text, length + 1);
  return length;
}
