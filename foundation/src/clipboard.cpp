/*
 * Copies plain text to and from the system clipboard; both functions report failure by returning
 * false, and a successful open is paired with a close.
 */
#include "ox/clipboard.h"

#include "plat/base.h"
#include "plat/clipboard.h"

#include <cstring>

namespace ox {

bool set_clipboard_text(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  bool ok = false;
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 2)) {
    auto* bytes = static_cast<char*>(GlobalLock(block));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    // Once the clipboard accepts the block it owns it, so the block must not be freed here.
    ok = SetClipboardData(CF_TEXT, block) != nullptr;
    if (!ok) GlobalFree(block);  // still ours when the clipboard refused it
  }
  CloseClipboard();
  return ok;
}

bool get_clipboard_text(std::string& text) {
  if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr)) return false;
  bool ok = false;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
      // Copies up to the first zero byte. The block stays the clipboard's, so it is unlocked but
      // not freed; on failure text is unchanged.
      text = bytes;
      ok = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return ok;
}

}  // namespace ox
