// The assembler preprocessor: comments out, object-like macros in.
#pragma once

#include <string>

namespace dsp_tools {

// The text with LF line ends, every comment ("/* */" and "//") replaced by blanks and the line
// ends it held, so that lines keep their numbers. Throws error_t on an unterminated comment.
std::string comments_remove(const std::string& text, const std::string& file);

// Comments removed; "#define NAME VALUE" lines become empty and replace NAME as a whole word in
// the lines after them (replacements are scanned again, a macro never inside its own expansion).
// Any other directive, a function-like macro, a conflicting redefinition, a control character
// or an unterminated comment is an error_t naming file and line.
std::string preprocess(const std::string& text, const std::string& file);

}  // namespace dsp_tools
