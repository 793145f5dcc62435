// The clipboard's text (CF_TEXT).
#pragma once

#include <string>

namespace ox {

// False when the clipboard cannot be opened or the memory cannot be had.
bool set_clipboard_text(const std::string& text);
// False, leaving text unchanged, when the clipboard holds no text or cannot be opened.
bool get_clipboard_text(std::string& text);

}  // namespace ox
