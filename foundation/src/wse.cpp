/*
 * Turns structured exception codes into C++ exceptions with readable text. Once install_translator
 * has registered translate, a raised code goes through it into exception_t, whose message comes
 * from code_description. That function looks in the fixed table first, then asks the system, and
 * falls back to the bare number.
 */
#include "ox/wse.h"

#include "plat/base.h"

namespace ox::wse {

namespace {

struct description_t {
  DWORD code;
  const char* text;
};

// Searched from the top, so the first row with a code wins. Codes without a row, such as
// EXCEPTION_STACK_OVERFLOW, are left to the system's message lookup.
constexpr description_t descriptions[] = {
    {EXCEPTION_DATATYPE_MISALIGNMENT,
     "The thread attempted to read or write data that is misaligned on hardware that does not provide "
     "alignment. For example, 16-bit values must be aligned on 2-byte boundaries, 32-bit values on 4-byte "
     "boundaries, and so on"},
    {EXCEPTION_BREAKPOINT, "A breakpoint was encountered"},
    {EXCEPTION_SINGLE_STEP,
     "A trace trap or other single-instruction mechanism signaled that one instruction has been executed"},
    {EXCEPTION_ACCESS_VIOLATION,
     "The thread attempted to read from or write to a virtual address for which it does not have the "
     "appropriate access"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION,
     "The thread attempted to continue execution after a noncontinuable exception occurred"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED,
     "The thread attempted to access an array element that is out of bounds, and the underlying hardware "
     "supports bounds checking"},
    {EXCEPTION_FLT_DENORMAL_OPERAND,
     "One of the operands in a floating-point operation is denormal. A denormal value is one that is too "
     "small to represent as a standard floating-point value"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO,
     "The thread attempted to divide a floating-point value by a floating-point divisor of zero"},
    {EXCEPTION_FLT_INEXACT_RESULT,
     "The result of a floating-point operation cannot be represented exactly as a decimal fraction"},
    {EXCEPTION_FLT_INVALID_OPERATION,
     "This exception represents any floating-point exception not included in this list"},
    {EXCEPTION_FLT_OVERFLOW,
     "The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding "
     "type"},
    {EXCEPTION_FLT_STACK_CHECK,
     "The stack overflowed or underflowed as the result of a floating-point operation"},
    {EXCEPTION_FLT_UNDERFLOW,
     "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO,
     "The thread attempted to divide an integer value by an integer divisor of zero"},
    {EXCEPTION_INT_OVERFLOW,
     "The result of an integer operation caused a carry out of the most significant bit of the result"},
    {EXCEPTION_PRIV_INSTRUCTION,
     "The thread attempted to execute an instruction whose operation is not allowed in the current machine "
     "mode"},
};

}  // namespace

// Gives some text for any code, so callers needn't handle an empty result.
std::string code_description(unsigned int code) {
  for (const auto& row : descriptions)
    if (row.code == code) return row.text;

  char buffer[512];
  // IGNORE_INSERTS leaves markers such as %1 in the text as they are, because no arguments are
  // passed to fill them. The text lands in the local buffer, so there is nothing to free.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
  // The number is decimal: 0xE0000001 becomes "3758096385".
  if (length == 0) return std::to_string(code);
  std::string text(buffer, length);
  // The system's texts end in CR LF.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// An integer division by zero, for example, reads "WSE: The thread attempted to divide an integer
// value by an integer divisor of zero".
exception_t::exception_t(unsigned int code) : ox::exception_t("WSE: " + code_description(code)) {}

// Leaves by throwing and never returns to its caller. Only the code is used; the exception
// pointers are ignored, so the message holds no address or register.
void translate(unsigned int code, EXCEPTION_POINTERS*) {
  throw exception_t(code);
}

// Passes on the result of _set_se_translator, by its contract the translator installed before,
// which a caller needs to put the old one back.
_se_translator_function install_translator() {
  return _set_se_translator(translate);
}

}  // namespace ox::wse
