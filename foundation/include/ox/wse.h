// Processor exceptions (access violations, divisions by zero and the like) as ordinary exceptions:
// a thread that installs the translator sees them thrown as ox::wse::exception_t from the faulting
// instruction. Code that may fault inside a try block is built with -fnon-call-exceptions.
#pragma once

#include <string>

#include "ox/exception.h"
#include "plat/seh.h"

namespace ox::wse {

class exception_t : public ox::exception_t {
 public:
  // "WSE: " and the code's description.
  explicit exception_t(unsigned int code);
};

// The fixed text of a listed exception code; for any other code the system's message for that
// number without its final line break, or the code in unsigned decimal when there is none.
std::string code_description(unsigned int code);

// Throws exception_t for the code.
[[noreturn]] void translate(unsigned int code, EXCEPTION_POINTERS* information);

// Makes translate the calling thread's translator; returns the one it replaces.
_se_translator_function install_translator();

}  // namespace ox::wse
