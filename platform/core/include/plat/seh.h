// Structured-exception translation. A processor fault raised by a thread's own instruction
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL with a kernel si_code) is handed, with its Windows exception
// code, to the translator that thread installed; the translator throws, and the exception unwinds
// from the faulting instruction. Code that may fault inside a try block is built with
// -fnon-call-exceptions. A thread without a translator, a translator that returns, and a signal
// sent by kill or raise keep the handler that was installed before, or the default action.
#pragma once

#include "plat/types.h"

inline constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
inline constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003;
inline constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004;
inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
inline constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
inline constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
inline constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
inline constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
inline constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
inline constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the faulting data address for access violations, else the instruction
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[15];
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ContextRecord;  // the signal's ucontext_t
};

using _se_translator_function = void (*)(unsigned int code, EXCEPTION_POINTERS* information);

// Installs the calling thread's translator (null removes it) and returns the one it replaces.
_se_translator_function _set_se_translator(_se_translator_function translator);

namespace plat {
// The Windows exception code of a fault signal and its si_code; 0 for a signal that no
// instruction raised (si_code not above 0) or that is not one of the four.
DWORD seh_exception_code(int signal, int si_code);
}  // namespace plat
