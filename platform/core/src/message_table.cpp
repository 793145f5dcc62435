// English texts of the Win32 error codes the layer sets, as FormatMessageA hands them out.
#include "plat/base.h"

#include <cstdlib>
#include <cstring>

namespace {

// One error code with its text. The text is a string literal, so a pointer to it stays valid for
// the whole run.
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
    // Codes whose constants live in the other headers of the layer, by number.
    {1, "Incorrect function.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {18, "There are no more files.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {50, "The request is not supported.\r\n"},
    {80, "The file exists.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {111, "The file name is too long.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {131, "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {231, "All pipe instances are busy.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {234, "More data is available.\r\n"},
    {258, "The wait operation timed out.\r\n"},
    {267, "The directory name is invalid.\r\n"},
    {288, "Attempt to release mutex not owned by caller.\r\n"},
    {298, "Too many posts were made to a semaphore.\r\n"},
    {535, "There is a process on other end of the pipe.\r\n"},
    {997, "Overlapped I/O operation is in progress.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1159, "The message can be used only with synchronous operations.\r\n"},
    {1168, "Element not found.\r\n"},
    {1400, "Invalid window handle.\r\n"},
    {1406, "Cannot create a top-level child window.\r\n"},
    {1407, "Cannot find window class.\r\n"},
    {1408, "Invalid window; it belongs to other thread.\r\n"},
    {1410, "Class already exists.\r\n"},
    {1411, "Class does not exist.\r\n"},
    {1412, "Class still has open windows.\r\n"},
    {1413, "Invalid index.\r\n"},
    {1447, "The window does not have scroll bars.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
};

}  // namespace

namespace plat {

// Scans the rows in order and returns the first match, so a second row for the same code would
// never be reached. An unknown code gives null, which FormatMessageA turns into
// ERROR_MR_MID_NOT_FOUND. The caller must not free the result.
const char* system_message(DWORD code) {
  for (const auto& row : message_rows)
    if (row.code == code) return row.text;
  return nullptr;
}

}  // namespace plat

// Returns the length of the text without its terminator, or 0 with the last error set. The
// language is ignored, so the text is English whatever is asked for. A text with inserts, such as
// the one for 193, comes back with its %1 still in place.
DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD message_id, DWORD /*language*/, LPSTR buffer,
                     DWORD size, va_list* /*arguments*/) {
  // Only system messages are kept; inserts are never expanded, so the text is returned as stored.
  const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? plat::system_message(message_id) : nullptr;
  // Reached for an unknown code and also when FORMAT_MESSAGE_FROM_SYSTEM is absent, as no other
  // source is searched.
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD length = static_cast<DWORD>(std::strlen(text));
  // In this mode buffer is really the address of a pointer, which receives the new block. The
  // block comes from LocalAlloc, so the caller must release it with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here size is a minimum, not a limit. "Access is denied." with its CR LF is 19 characters, so
    // size 0 allocates 20 bytes and size 64 allocates 64.
    DWORD bytes = (length + 1 > size ? length + 1 : size);
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    // The extra one copies the terminator. Bytes beyond it stay uninitialised, since LMEM_FIXED
    // does not ask for zeroing.
    std::memcpy(block, text, length + 1);
    *reinterpret_cast<LPSTR*>(buffer) = block;
    return length;
  }
  // The terminator must fit too: the 19-character text above needs size 20, and 19 is refused.
  // Nothing is written to the buffer in that case, so a text is never cut short.
  if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text, length + 1);
  return length;
}
