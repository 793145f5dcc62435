// Fault signals reach the faulting thread's translator with their Windows codes. The faults run
// in child processes (death tests), so a translation that fails only ends the child.
#include "plat/seh.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct translated_t {
  unsigned int code;
};

void throwing_translator(unsigned int code, EXCEPTION_POINTERS* information) {
  if (!information || !information->ExceptionRecord || information->ExceptionRecord->ExceptionCode != code)
    std::_Exit(3);
  throw translated_t{code};
}

// Read at run time, so the compiler can neither see the fault nor fold it away.
volatile std::uintptr_t bad_address = 16;
volatile int zero = 0;
volatile int quotient = 0;

__attribute__((noinline)) void write_to_bad_address() {
  *reinterpret_cast<volatile int*>(bad_address) = 1;
}

__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void divide_by_zero() {
  quotient = 1 / zero;
}

// Runs the fault under a try block; exits 0 with the code on stderr when it was translated.
template <class F>
void expect_translated(F fault, unsigned int expected) {
  try {
    fault();
  } catch (const translated_t& t) {
    std::fprintf(stderr, "translated %08x\n", t.code);
    std::_Exit(t.code == expected ? 0 : 1);
  }
  std::_Exit(2);
}

// The process ended by the fault: killed by it, or ended by a sanitizer's report of it.
bool died_of_fault(int status) {
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

class seh_test : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(seh_codes, each_fault_signal_has_its_windows_code) {
  struct row_t {
    int signal;
    int si_code;
    DWORD code;
  };
  const row_t rows[] = {
      {SIGSEGV, SEGV_MAPERR, EXCEPTION_ACCESS_VIOLATION},
      {SIGSEGV, SEGV_ACCERR, EXCEPTION_ACCESS_VIOLATION},
      {SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
      {SIGBUS, BUS_ADRERR, EXCEPTION_ACCESS_VIOLATION},
      {SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {SIGFPE, FPE_INTOVF, EXCEPTION_INT_OVERFLOW},
      {SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO},
      {SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW},
      {SIGFPE, FPE_FLTUND, EXCEPTION_FLT_UNDERFLOW},
      {SIGFPE, FPE_FLTRES, EXCEPTION_FLT_INEXACT_RESULT},
      {SIGFPE, FPE_FLTINV, EXCEPTION_FLT_INVALID_OPERATION},
      {SIGFPE, FPE_FLTSUB, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
      {SIGILL, ILL_ILLOPC, EXCEPTION_ILLEGAL_INSTRUCTION},
      {SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
      // Sent, not raised by an instruction; and a signal that is no fault.
      {SIGSEGV, SI_USER, 0},
      {SIGFPE, SI_TKILL, 0},
      {SIGTERM, 1, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(plat::seh_exception_code(row.signal, row.si_code), row.code) << row.signal << "/" << row.si_code;
}

TEST_F(seh_test, faults_are_thrown_from_the_faulting_instruction_again_and_again) {
  EXPECT_EXIT(
      {
        if (_set_se_translator(throwing_translator) != nullptr) std::_Exit(4);
        // The first translation must not leave the signal blocked for the second.
        for (int round = 0; round < 2; ++round) {
          try {
            write_to_bad_address();
          } catch (const translated_t& t) {
            if (t.code != EXCEPTION_ACCESS_VIOLATION) std::_Exit(1);
          }
        }
        expect_translated([] { divide_by_zero(); }, EXCEPTION_INT_DIVIDE_BY_ZERO);
      },
      ::testing::ExitedWithCode(0), "translated c0000094");
}

TEST_F(seh_test, threads_without_a_translator_and_sent_signals_keep_the_default_action) {
  EXPECT_EXIT(
      {
        _set_se_translator(throwing_translator);
        std::thread other([] { write_to_bad_address(); });
        other.join();
        std::_Exit(0);
      },
      died_of_fault, "");
  EXPECT_EXIT(
      {
        _set_se_translator(throwing_translator);
        try {
          raise(SIGSEGV);
        } catch (...) {
          std::_Exit(0);
        }
        std::_Exit(0);
      },
      died_of_fault, "");
  EXPECT_EXIT(
      {
        _set_se_translator(throwing_translator);
        _set_se_translator(nullptr);
        write_to_bad_address();
        std::_Exit(0);
      },
      died_of_fault, "");
}

}  // namespace
