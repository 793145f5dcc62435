/*
 * Copies text between a std::string and the clipboard's CF_TEXT memory block, holding the
 * clipboard open only within each call.
 */
#include "x11_clipboard_text.h"

#include "plat/base.h"
#include "plat/clipboard.h"

#include <cstring>

namespace plat::x11 {

std::optional<std::string> read_clipboard_text() {
  if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (auto* p = static_cast<const char*>(GlobalLock(h))) {
      // Copied up to the first NUL while the lock still keeps p valid.
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

bool write_clipboard_text(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  bool ok = false;
  // One extra byte for the terminator that ends CF_TEXT: "abc" takes 4.
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    ok = SetClipboardData(CF_TEXT, block) != nullptr;
  }
  CloseClipboard();
  return ok;
}

}  // namespace plat::x11
