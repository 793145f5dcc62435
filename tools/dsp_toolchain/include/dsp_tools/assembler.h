// The assembler for the generated dialect (after preprocessing):
//   .segment /pm NAME;  .segment /dm NAME;  .endseg;
//   .var NAME;  .var NAME[ n ];  .var NAME = v;  .var NAME[ n ] = v, v, ...;
//   .global NAME;  .extern NAME;  NAME:  (a label)
//   anything else up to ";" inside a /pm segment: one 48-bit instruction word, in which every
//   name beginning with "_" is a symbol reference.
// Values are numbers or symbols with an optional "+n"/"-n". Comments are allowed; preprocessor
// directives are not.
#pragma once

#include <string>

#include "dsp_tools/object.h"

namespace dsp_tools {

// Assembles the text; throws error_t naming file and line for anything the dialect rejects:
// statements outside segments (but .global and .extern), unbalanced or nested segments, segment
// names longer than 8 characters, more initial values than words, names defined twice, a .global
// name left undefined, instructions in /dm segments.
object_t assemble(const std::string& text, const std::string& file);

}  // namespace dsp_tools
