// Text on the progress channel between a child program and the progress window. Inside and outside
// the progress tags, "&" and "<" travel as "&amp;" and "&lt;", so that a device name or message
// holding a tag can neither end a tag early nor start a stray one.
#pragma once

#include <string>

namespace ox {

std::string progress_text_escape(const std::string& text);
// The reverse: "&amp;", "&lt;" and "&gt;" become the characters; any other "&" stays as it is.
std::string progress_text_unescape(const std::string& text);
// Length of the tail of the text that could still grow into one of those entities (0 if none).
std::size_t progress_text_partial_entity(const std::string& text);

}  // namespace ox
