// Fault signals become the faulting thread's translator call. The handlers are process-wide and
// installed once, the first time any thread installs a translator; the translator itself is per
// thread. The handler runs without blocking its own signal (SA_NODEFER), because a translator
// leaves it by throwing and the signal mask is then never restored by a return.
#include "plat/seh.h"

#include "mapping_guard.h"
#include "signal_chain.h"

#include <signal.h>

#include <cstring>
#include <mutex>

namespace {

thread_local _se_translator_function thread_translator __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previous_actions[sizeof fault_signals / sizeof fault_signals[0]];
std::once_flag handlers_installed;

struct sigaction* previous_action_of(int signal) {
  for (std::size_t i = 0; i < sizeof fault_signals / sizeof fault_signals[0]; ++i)
    if (fault_signals[i] == signal) return &previous_actions[i];
  return nullptr;
}

void pass_on(int signal, siginfo_t* info, void* context) {
  static const struct sigaction none {};
  const struct sigaction* previous = previous_action_of(signal);
  plat::pass_signal_on(previous ? *previous : none, signal, info, context);
}

void fault_handler(int signal, siginfo_t* info, void* context) {
  // A peer shrank a shared file under a guarded mapping: not a fault of this program.
  if (signal == SIGBUS && plat::mapping_guard::recover(info)) return;
  const _se_translator_function translator = thread_translator;
  const DWORD code = info ? plat::seh_exception_code(signal, info->si_code) : 0;
  if (translator && code != 0) {
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.ExceptionCode = code;
    record.ExceptionAddress = info->si_addr;
    EXCEPTION_POINTERS pointers{&record, context};
    translator(code, &pointers);  // throws, normally
  }
  pass_on(signal, info, context);
}

void handlers_install() {
  for (std::size_t i = 0; i < sizeof fault_signals / sizeof fault_signals[0]; ++i) {
    struct sigaction action {};
    action.sa_sigaction = fault_handler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(fault_signals[i], &action, &previous_actions[i]);
  }
}

}  // namespace

namespace plat {

DWORD seh_exception_code(int signal, int si_code) {
  if (si_code <= 0) return 0;
  switch (signal) {
    case SIGSEGV:
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_ACCESS_VIOLATION;
    case SIGFPE:
      switch (si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                             : EXCEPTION_ILLEGAL_INSTRUCTION;
    default:
      return 0;
  }
}

}  // namespace plat

_se_translator_function _set_se_translator(_se_translator_function translator) {
  std::call_once(handlers_installed, handlers_install);
  const _se_translator_function previous = thread_translator;
  thread_translator = translator;
  return previous;
}
