// This user's clipboard text, read and written through the layer's clipboard calls.
#pragma once

#include <optional>
#include <string>

namespace plat::x11 {

// Null when the clipboard is open elsewhere or holds no text.
std::optional<std::string> read_clipboard_text();
bool write_clipboard_text(const std::string& text);

}  // namespace plat::x11
